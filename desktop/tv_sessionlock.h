// Locks the vault when the desktop session is locked or the system is about
// to suspend, so that an unattended or sleeping machine holds no open vault.
#pragma once

#include <QObject>

#include <functional>

namespace tvplatform {
class ISessionEvents;
}

// What the session events act on: the menu window's vault.
struct TSessionLockTarget {
  // True while the vault is open; a lock or suspend while it is locked (the
  // passphrase dialog open) does nothing.
  std::function<bool()> Unlocked;
  // Locks the vault and asks for the passphrase again.
  std::function<void()> LockVault;
};

// Reacts to AEvents for as long as it exists. The lock runs inside the
// event's own call: a suspend waits for it.
class TSessionLock final : public QObject {
public:
  TSessionLock(tvplatform::ISessionEvents &AEvents, TSessionLockTarget ATarget, QObject *AParent = nullptr);

private:
  void LockIfUnlocked();

  TSessionLockTarget FTarget;
};
