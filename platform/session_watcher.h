// The desktop session's lock and the system's suspend, as seen from D-Bus:
// logind's Lock signal for this session and its PrepareForSleep signal on
// the system bus, and the screen saver's ActiveChanged on the session bus.
// The program locks the vault on both (desktop/tv_sessionlock.h). The end of
// the session arrives as SIGTERM/SIGHUP instead (termination_signals.h).
//
// A suspend waits for the vault to be locked: while the watcher runs it holds
// a logind "delay" inhibitor for sleep, keeps it until the handlers of
// Suspending have returned (or ReleaseSleepDelay is called), and takes a new
// one after the resume.
//
// Without a reachable bus the watcher does nothing and IsActive is false.
// The slots that receive the bus signals are public, so tests can drive the
// watcher (and whatever is connected to it) without a bus.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace tvplatform {

// The two session events the program reacts to, apart from the bus that
// brings them, so that the reaction can be driven by a test double.
class ISessionEvents : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;
  // Lets a suspend in progress go on before the handlers of Suspending
  // return: for a handler that has locked the vault and now waits for the
  // user (the passphrase dialog). Does nothing when no suspend is waiting.
  virtual void ReleaseSleepDelay() = 0;

Q_SIGNALS:
  // This session was locked, or its screen saver started.
  void SessionLocked();
  // The system is about to sleep. Connected handlers run before the sleep
  // inhibitor is released, so they must be direct connections.
  void Suspending();
};

class SessionWatcher : public ISessionEvents {
  Q_OBJECT

public:
  // Watches the machine's system bus and the user's session bus.
  explicit SessionWatcher(QObject *parent = nullptr);
  // Watches the given connections (the system bus's role, the session bus's
  // role); a disconnected one is left alone.
  SessionWatcher(const QDBusConnection &systemBus, const QDBusConnection &sessionBus,
                 QObject *parent = nullptr);
  ~SessionWatcher() override;

  // True when at least one of the two buses is being watched.
  bool IsActive() const { return watchesSleep_ || watchesScreenSaver_; }
  // logind's object of this session once it is known (the lookup answers
  // later); empty while unknown or when the process belongs to no session.
  QString SessionPath() const { return sessionPath_; }
  // True while the sleep inhibitor is held.
  bool HoldsSleepDelay() const { return sleepDelayFd_ >= 0; }

  void ReleaseSleepDelay() override;

public Q_SLOTS:
  // logind: org.freedesktop.login1.Session.Lock of this session.
  void OnSessionLock();
  // logind: org.freedesktop.login1.Manager.PrepareForSleep(start).
  void OnPrepareForSleep(bool start);
  // org.freedesktop.ScreenSaver.ActiveChanged(active).
  void OnScreenSaverActiveChanged(bool active);

private:
  void WatchLogind();
  void WatchScreenSaver();
  void FindSession();
  void FindSessionById(const QString &id);
  void WatchSession(const QString &path);
  void TakeSleepDelay();
  void CloseSleepDelay();

  QDBusConnection system_;
  QDBusConnection session_;
  bool watchesSleep_ = false;
  bool watchesScreenSaver_ = false;
  QString sessionPath_;
  // The inhibitor's descriptor (logind waits while it is open); -1 when none.
  int sleepDelayFd_ = -1;
  bool sleepDelayRequested_ = false;
  // Between PrepareForSleep(true) and PrepareForSleep(false).
  bool sleeping_ = false;
};

} // namespace tvplatform
