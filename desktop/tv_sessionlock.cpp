#include "desktop/tv_sessionlock.h"

#include "platform/session_watcher.h"

TSessionLock::TSessionLock(tvplatform::ISessionEvents &AEvents, TSessionLockTarget ATarget, QObject *AParent)
    : QObject(AParent), FTarget(std::move(ATarget)) {
  // Direct: the watcher holds a suspend back only until its handlers return.
  connect(&AEvents, &tvplatform::ISessionEvents::SessionLocked, this, &TSessionLock::LockIfUnlocked,
          Qt::DirectConnection);
  connect(&AEvents, &tvplatform::ISessionEvents::Suspending, this, &TSessionLock::LockIfUnlocked,
          Qt::DirectConnection);
}

void TSessionLock::LockIfUnlocked() {
  if (FTarget.Unlocked && FTarget.Unlocked() && FTarget.LockVault) FTarget.LockVault();
}
