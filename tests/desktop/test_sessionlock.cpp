/*
 * Checks that a session lock locks an open vault when the session locks, the screen saver starts
 * or the machine prepares to sleep. Each test builds a TVaultState whose Target() gives the lock
 * two callbacks: one reports whether the vault is open, the other locks it and counts the lock. A
 * lock is built over an event source and that target, events are emitted, and the count is
 * checked. The events come from a fake source or from the bus watcher's slots called directly. The
 * tests also cover events fired while a lock is running and events fired after the lock is
 * destroyed.
 */
#include "desktop/tv_sessionlock.h"

#include "platform/session_watcher.h"
#include "support/platform_doubles.h"

#include <QDBusConnection>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A vault as the menu window holds it: open or locked, and how often it
// was locked.
struct TVaultState {
  // Starts true, so a fresh state is an open vault that the first event should lock.
  bool unlocked = true;
  int locks = 0;
  std::function<void()> whileLocking; // runs inside LockVault, the dialog's time
  // Both lambdas capture this, so the state must outlive any lock built from the returned target.
  TSessionLockTarget Target() {
    return {[this] { return unlocked; },
            [this] {
              ++locks;
              unlocked = false;
              // The hook runs after unlocked is already false, so any event it emits meets a vault
              // that reports itself locked.
              if (whileLocking) whileLocking();
            }};
  }
};

TEST(SessionLock, LockAndSuspendLockAnOpenVaultBeforeTheEventReturns) {
  struct Case {
    const char *name;
    void (tvtest::TFakeSessionEvents::*event)();
    bool unlocked;
    int locks;
  } cases[] = {
      {"session locked, vault open", &tvtest::TFakeSessionEvents::Lock, true, 1},
      {"suspend, vault open", &tvtest::TFakeSessionEvents::Suspend, true, 1},
      {"session locked, vault locked", &tvtest::TFakeSessionEvents::Lock, false, 0},
      {"suspend, vault locked", &tvtest::TFakeSessionEvents::Suspend, false, 0},
  };
  // A fresh event source, vault and lock for each case, so counts never carry over between rows.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tvtest::TFakeSessionEvents events;
    TVaultState vault;
    vault.unlocked = c.unlocked;
    TSessionLock lock(events, vault.Target());
    (events.*c.event)();
    // Checked right after the emit: a suspend goes on once it returns.
    EXPECT_EQ(vault.locks, c.locks);
    // The vault ends locked in all four rows, whether the event locked it or it was locked before.
    EXPECT_FALSE(vault.unlocked);
    EXPECT_EQ(events.Releases, 0);
  }
}

TEST(SessionLock, EventsWhileThePassphraseDialogIsOpenDoNothing) {
  tvtest::TFakeSessionEvents events;
  TVaultState vault;
  // Emits both events from inside the first lock, as if the passphrase dialog were still up; the
  // count must stay at one.
  vault.whileLocking = [&events] {
    events.Lock();
    events.Suspend();
  };
  TSessionLock lock(events, vault.Target());
  events.Suspend();
  EXPECT_EQ(vault.locks, 1);

  // Unlocked again: the next lock counts.
  vault.whileLocking = nullptr;
  // Reopening the vault makes the next Lock event count again, taking the count from 1 to 2.
  vault.unlocked = true;
  events.Lock();
  EXPECT_EQ(vault.locks, 2);
}

TEST(SessionLock, StopsReactingWhenGone) {
  tvtest::TFakeSessionEvents events;
  TVaultState vault;
  auto lock = std::make_unique<TSessionLock>(events, vault.Target());
  // Destroying the lock must detach it from the source: later events leave the count at 0 and the
  // vault open.
  lock.reset();
  events.Lock();
  events.Suspend();
  EXPECT_EQ(vault.locks, 0);
  EXPECT_TRUE(vault.unlocked);
}

TEST(SessionLock, TheBusWatchersSignalsLockTheVault) {
  // No bus: the watcher's slots stand in for the signals it receives.
  const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tv-bus"),
                                                             QStringLiteral("tv-none"));
  // The address names no bus, so the connection is not connected and the watcher gets no real
  // signals.
  tvplatform::SessionWatcher watcher(none, none);
  const std::function<void()> inputs[] = {[&watcher] { watcher.OnSessionLock(); },
                                          [&watcher] { watcher.OnScreenSaverActiveChanged(true); },
                                          [&watcher] { watcher.OnPrepareForSleep(true); }};
  for (const auto &input : inputs) {
    TVaultState vault;
    // Each pass builds a new lock on the same watcher, and the previous one is destroyed at the
    // end of its pass. A count of exactly one per input shows that each slot is forwarded once.
    TSessionLock lock(watcher, vault.Target());
    input();
    EXPECT_EQ(vault.locks, 1);
  }
}

} // namespace
