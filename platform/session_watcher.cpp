#include "platform/session_watcher.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QPointer>

#include <fcntl.h>
#include <unistd.h>

namespace tvplatform {

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");

QDBusConnection DefaultSessionBus() {
  // With no address libdbus would try to start a bus of its own; a desktop
  // without a session bus has no screen saver to watch either.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus")))
      return QDBusConnection(QStringLiteral("tavik-no-session-bus"));
  }
  return QDBusConnection::sessionBus();
}

// Runs OnReply with the finished call on this thread, then lets the call go.
template <typename F> void WhenAnswered(QObject *owner, const QDBusPendingCall &call, F onReply) {
  auto *watcher = new QDBusPendingCallWatcher(call, owner);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                   [onReply = std::move(onReply)](QDBusPendingCallWatcher *w) {
                     w->deleteLater();
                     onReply(*w);
                   });
}

} // namespace

SessionWatcher::SessionWatcher(QObject *parent)
    : SessionWatcher(QDBusConnection::systemBus(), DefaultSessionBus(), parent) {}

SessionWatcher::SessionWatcher(const QDBusConnection &systemBus, const QDBusConnection &sessionBus,
                               QObject *parent)
    : ISessionEvents(parent), system_(systemBus), session_(sessionBus) {
  WatchLogind();
  WatchScreenSaver();
}

SessionWatcher::~SessionWatcher() {
  CloseSleepDelay();
}

void SessionWatcher::WatchLogind() {
  if (!system_.isConnected()) return;
  watchesSleep_ = system_.connect(kLogind, kLogindPath, kManager, QStringLiteral("PrepareForSleep"), this,
                                  SLOT(OnPrepareForSleep(bool)));
  if (!watchesSleep_) return;
  TakeSleepDelay();
  FindSession();
}

void SessionWatcher::WatchScreenSaver() {
  if (!session_.isConnected()) return;
  // Screen savers publish the interface under more than one object path; any
  // of them will do, as long as it comes from the owner of the name.
  watchesScreenSaver_ =
      session_.connect(kScreenSaver, QString(), kScreenSaver, QStringLiteral("ActiveChanged"), this,
                       SLOT(OnScreenSaverActiveChanged(bool)));
}

void SessionWatcher::FindSession() {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager, QStringLiteral("GetSessionByPID"));
  call << static_cast<uint>(::getpid());
  WhenAnswered(this, system_.asyncCall(call), [this](const QDBusPendingCall &answer) {
    const QDBusPendingReply<QDBusObjectPath> reply(answer);
    if (!reply.isError()) {
      WatchSession(reply.value().path());
      return;
    }
    // A program started by the user's service manager belongs to no session
    // of its own; then the session it was started from, or the user's
    // graphical session ("auto").
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    FindSessionById(id.isEmpty() ? QStringLiteral("auto") : id);
  });
}

void SessionWatcher::FindSessionById(const QString &id) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager, QStringLiteral("GetSession"));
  call << id;
  WhenAnswered(this, system_.asyncCall(call), [this](const QDBusPendingCall &answer) {
    const QDBusPendingReply<QDBusObjectPath> reply(answer);
    if (!reply.isError()) WatchSession(reply.value().path());
  });
}

void SessionWatcher::WatchSession(const QString &path) {
  if (!path.startsWith(QLatin1Char('/'))) return;
  if (system_.connect(kLogind, path, kSessionInterface, QStringLiteral("Lock"), this, SLOT(OnSessionLock())))
    sessionPath_ = path;
}

void SessionWatcher::TakeSleepDelay() {
  if (!watchesSleep_ || HoldsSleepDelay() || sleepDelayRequested_) return;
  if (!(system_.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager, QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("Tavik") << QStringLiteral("lock the vault")
       << QStringLiteral("delay");
  sleepDelayRequested_ = true;
  WhenAnswered(this, system_.asyncCall(call), [this](const QDBusPendingCall &answer) {
    sleepDelayRequested_ = false;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply(answer);
    // Refused (no logind, or not allowed): suspends just do not wait for us.
    if (reply.isError() || !reply.value().isValid()) return;
    // Taken too late for a suspend already under way: holding it would only
    // hold that suspend up; the resume takes a new one.
    if (sleeping_ || HoldsSleepDelay()) return;
    // A descriptor of our own, so that releasing it does not depend on when
    // the reply's copy goes away.
    sleepDelayFd_ = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
  });
}

void SessionWatcher::CloseSleepDelay() {
  if (sleepDelayFd_ >= 0) ::close(sleepDelayFd_);
  sleepDelayFd_ = -1;
}

void SessionWatcher::ReleaseSleepDelay() {
  if (sleeping_) CloseSleepDelay();
}

void SessionWatcher::OnSessionLock() {
  emit SessionLocked();
}

void SessionWatcher::OnScreenSaverActiveChanged(bool active) {
  if (active) emit SessionLocked();
}

void SessionWatcher::OnPrepareForSleep(bool start) {
  if (!start) {
    sleeping_ = false;
    TakeSleepDelay();
    return;
  }
  sleeping_ = true;
  // A handler may run a modal dialog (and so the event loop) or end the
  // program before it returns.
  const QPointer<SessionWatcher> alive(this);
  emit Suspending();
  if (alive) ReleaseSleepDelay();
}

} // namespace tvplatform
