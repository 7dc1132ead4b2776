// The session watcher: harmless without a bus; on a private bus with a
// stand-in logind and screen saver, the lock and suspend signals of this
// session (and only those, and only from the owners of the names) come out
// as SessionLocked and Suspending, and the sleep inhibitor is held until the
// suspend has been handled.
#include "platform/session_watcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <vector>

using tvplatform::SessionWatcher;

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kOurSession = QStringLiteral("/org/freedesktop/login1/session/_31");

// Runs the Qt event loop in slices of 10 ms with a 2 ms sleep between them until the predicate
// holds. It returns false once `ms` have passed with the predicate still false, and true as soon
// as the predicate holds, even if that is on the first check.
template <typename P> bool WaitFor(P done, int ms = 5000) {
  const QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

// Lets whatever is still under way arrive, for the checks that nothing came.
void Settle() {
  // The predicate never holds, so this always pumps events for the full 200 ms, and the false
  // result is ignored.
  WaitFor([] { return false; }, 200);
}

// True once every copy of a pipe's write end is closed.
bool WriterClosed(int readEnd) {
  // A zero timeout makes poll return at once. Checking for POLLHUP tells "all writers gone" apart
  // from "data waiting", since both make poll return 1.
  pollfd p{readEnd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// Tallies of each signal's emissions. Tests reset them with `counts = {}` so that each check sees
// only what its own input caused.
struct Counts {
  int locked = 0;
  int suspending = 0;
};

// The lambdas capture `counts` by reference and have no context object, so they stay connected as
// long as the watcher lives.
void Count(SessionWatcher &watcher, Counts &counts) {
  QObject::connect(&watcher, &SessionWatcher::SessionLocked, [&counts] { ++counts.locked; });
  QObject::connect(&watcher, &SessionWatcher::Suspending, [&counts] { ++counts.suspending; });
}

} // namespace

// logind's manager, as far as the watcher uses it.
class FakeLogind : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
  // Only the read ends are closed here. Every write end was handed to the caller through Inhibit.
  ~FakeLogind() override {
    for (int fd : readEnds)
      ::close(fd);
  }

  // When set, GetSessionByPID answers with a D-Bus error instead of a path.
  bool byPidFails = false;
  // Session id to object path, as answered by GetSession. Any id not in the map gets
  // NoSuchSession.
  QMap<QString, QString> sessionsById;
  std::vector<uint> pidsAsked;
  QStringList idsAsked;
  // The four Inhibit arguments of each call, in call order.
  std::vector<QStringList> inhibits;
  std::vector<int> readEnds; // one pipe per inhibitor handed out

public Q_SLOTS:
  // With byPidFails, sendErrorReply makes QtDBus send the error and discard the empty return
  // value. Otherwise any pid maps to kOurSession.
  QDBusObjectPath GetSessionByPID(uint pid) {
    pidsAsked.push_back(pid);
    if (byPidFails) {
      sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"), QStringLiteral("no session"));
      return {};
    }
    return QDBusObjectPath(kOurSession);
  }

  QDBusObjectPath GetSession(const QString &id) {
    idsAsked << id;
    if (!sessionsById.contains(id)) {
      sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                     QStringLiteral("no such session"));
      return {};
    }
    return QDBusObjectPath(sessionsById.value(id));
  }

  // Each call makes a new pipe. The write end goes to the caller as the inhibitor, and the read
  // end stays here, so WriterClosed shows whether the caller still holds its copy. O_CLOEXEC keeps
  // processes started later from inheriting the write end, which would keep it open. If pipe2
  // fails, an invalid descriptor is returned.
  QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                  const QString &mode) {
    inhibits.push_back({what, who, why, mode});
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    readEnds.push_back(fds[0]);
    QDBusUnixFileDescriptor writeEnd(fds[1]); // takes a copy
    ::close(fds[1]);
    // The original write end is already closed. POLLHUP on the read end therefore depends only on
    // the copies that left with this reply.
    return writeEnd;
  }
};

// A bus of the test's own, with a connection for the watcher, one for the
// stand-in services and one that owns no name.
class PrivateBus : public ::testing::Test {
protected:
  // Starts a dbus-daemon of its own on a socket in the temporary directory. Its policy lets any
  // connection send, receive and own any name, so the services connection can claim the logind and
  // screen saver names.
  void SetUp() override {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(m_dir.isValid());
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(
        QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
            .arg(m_dir.filePath(QStringLiteral("bus")))
            .toUtf8());
    config.close();
    // --nofork keeps the daemon a child of this QProcess, so terminate() in TearDown reaches it.
    // --print-address writes the bus address as one line on stdout.
    m_daemon.setProgram(daemon);
    m_daemon.setArguments({QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    m_daemon.start();
    ASSERT_TRUE(m_daemon.waitForStarted(5000));
    QByteArray address;
    // The address may arrive in pieces, so output is collected until a newline appears.
    ASSERT_TRUE(WaitFor([&] {
      m_daemon.waitForReadyRead(50);
      address += m_daemon.readAllStandardOutput();
      return address.contains('\n');
    }));
    const QString bus = QString::fromUtf8(address.trimmed());
    // connectToBus returns the existing connection when a name is already in use. The per-test
    // serial makes sure every test connects anew to its own daemon.
    static int serial = 0;
    const QString tag = QString::number(++serial);
    // The order fixes the indexes that Watcher(), Services() and Rogue() look up: 0, 1 and 2.
    for (const char *role : {"watcher", "services", "rogue"})
      m_names << QStringLiteral("tv-%1-%2").arg(QLatin1String(role), tag);
    for (const QString &name : m_names)
      ASSERT_TRUE(QDBusConnection::connectToBus(bus, name).isConnected());
    // The inhibitor comes back as a Unix file descriptor, so the watcher's connection has to be
    // able to carry one.
    ASSERT_TRUE(Watcher().connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
  }

  // The watcher and the logind object go first, while their connections are still open. Then the
  // connections close, and the daemon is stopped last.
  void TearDown() override {
    m_watcher.reset();
    m_logind.reset();
    for (const QString &name : m_names)
      QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
      m_daemon.terminate();
      m_daemon.waitForFinished(5000);
    }
  }

  QDBusConnection Watcher() const { return QDBusConnection(m_names.value(0)); }
  QDBusConnection Services() const { return QDBusConnection(m_names.value(1)); }
  QDBusConnection Rogue() const { return QDBusConnection(m_names.value(2)); }

  // The object is registered before the name is claimed, so any call to the logind name finds it.
  // From then on, signals sent from Services() come from the owner of that name.
  void StartLogind() {
    m_logind = std::make_unique<FakeLogind>();
    ASSERT_TRUE(Services().registerObject(kLogindPath, m_logind.get(), QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(Services().registerService(kLogind));
  }

  // If a watcher already exists, the new one is constructed first, and the old one is destroyed
  // when the unique_ptr is reassigned.
  SessionWatcher &StartWatcher() {
    // The same bus stands in for the system bus and the session bus.
    m_watcher = std::make_unique<SessionWatcher>(Watcher(), Watcher());
    return *m_watcher;
  }

  // Sends a signal and waits until the bus has routed it.
  static void Emit(QDBusConnection from, const QString &path, const QString &interface, const QString &name,
                   const QVariantList &args = {}) {
    // The signal still needs the receiver's event loop to arrive after the round trip, so callers
    // still wait with WaitFor.
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(args);
    ASSERT_TRUE(from.send(signal));
    from.interface()->serviceOwner(QStringLiteral("org.freedesktop.DBus")); // a round trip
  }

  QTemporaryDir m_dir;
  QProcess m_daemon;
  QStringList m_names;
  std::unique_ptr<FakeLogind> m_logind;
  std::unique_ptr<SessionWatcher> m_watcher;
};

// With a default-constructed watcher and with a connection to a socket that doesn't exist, the
// watcher must report itself inactive. Its slots, called directly, must still turn inputs into
// signals.
TEST(SessionWatcherNoBus, IsInactiveAndStillPassesTheSignalsOn) {
  {
    SessionWatcher defaultBuses; // whatever this machine has: must not fail
  }
  SessionWatcher watcher(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tv-bus"),
                                                       QStringLiteral("tv-none")),
                         QDBusConnection(QStringLiteral("tv-none")));
  QDBusConnection::disconnectFromBus(QStringLiteral("tv-none"));
  EXPECT_FALSE(watcher.IsActive());
  EXPECT_FALSE(watcher.HoldsSleepDelay());
  EXPECT_TRUE(watcher.SessionPath().isEmpty());
  Settle();

  Counts counts;
  Count(watcher, counts);
  // Expected counts are per call, since counts are cleared before each case. Only an active screen
  // saver, a lock, or the start of a sleep produces a signal.
  const struct {
    void (*input)(SessionWatcher &);
    int locked, suspending;
  } cases[] = {
      {[](SessionWatcher &w) { w.OnScreenSaverActiveChanged(false); }, 0, 0},
      {[](SessionWatcher &w) { w.OnScreenSaverActiveChanged(true); }, 1, 0},
      {[](SessionWatcher &w) { w.OnSessionLock(); }, 1, 0},
      {[](SessionWatcher &w) { w.OnPrepareForSleep(false); }, 0, 0},
      {[](SessionWatcher &w) { w.OnPrepareForSleep(true); }, 0, 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    counts = {};
    cases[i].input(watcher);
    EXPECT_EQ(counts.locked, cases[i].locked) << i;
    EXPECT_EQ(counts.suspending, cases[i].suspending) << i;
  }
  EXPECT_FALSE(watcher.HoldsSleepDelay());
}

// The watcher starts before anyone owns the screen saver name, so it must follow an owner that
// appears later. The false signal and the rogue's true signal must not lock. Only the owner's true
// signal locks.
TEST_F(PrivateBus, ScreenSaverActivationLocksTheSession) {
  // The screen saver may start after the program.
  SessionWatcher &watcher = StartWatcher();
  EXPECT_TRUE(watcher.IsActive());
  Counts counts;
  Count(watcher, counts);
  ASSERT_TRUE(Services().registerService(kScreenSaver));
  const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");

  Emit(Services(), path, kScreenSaver, QStringLiteral("ActiveChanged"), {false});
  Emit(Rogue(), path, kScreenSaver, QStringLiteral("ActiveChanged"), {true});
  Emit(Services(), path, kScreenSaver, QStringLiteral("ActiveChanged"), {true});
  // After the first lock, Settle gives a second emission time to arrive, so the exact count of 1
  // is meaningful.
  ASSERT_TRUE(WaitFor([&] { return counts.locked > 0; }));
  Settle();
  EXPECT_EQ(counts.locked, 1);
  EXPECT_EQ(counts.suspending, 0);
}

TEST_F(PrivateBus, LockOfThisSessionOnlyLocks) {
  const QString display = QStringLiteral("/org/freedesktop/login1/session/c2");
  const QString byId = QStringLiteral("/org/freedesktop/login1/session/_37");
  const struct {
    bool byPidFails;
    const char *sessionIdEnv; // null: unset
    QString expected;         // empty: no session found
  } cases[] = {
      {false, nullptr, kOurSession},
      {true, "7", byId},        // the session named by the environment
      {true, nullptr, display}, // the user's graphical session
      {true, "9", QString()},   // unknown: no session, the suspend still watched
  };
  // The cases change XDG_SESSION_ID for the whole process, so the old value is restored after the
  // loop.
  const std::optional<QByteArray> savedId =
      qEnvironmentVariableIsSet("XDG_SESSION_ID") ? std::optional(qgetenv("XDG_SESSION_ID")) : std::nullopt;
  StartLogind();
  m_logind->sessionsById = {{QStringLiteral("7"), byId}, {QStringLiteral("auto"), display}};

  // Lookup order, as the cases expect it: first by pid. Then, if that fails, the id in
  // XDG_SESSION_ID. Only when that variable is unset, the id "auto". In case 3, id "9" is unknown,
  // and the result stays empty even though "auto" is known.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto &c = cases[i];
    m_logind->byPidFails = c.byPidFails;
    m_logind->pidsAsked.clear();
    m_logind->idsAsked.clear();
    if (c.sessionIdEnv)
      qputenv("XDG_SESSION_ID", c.sessionIdEnv);
    else
      qunsetenv("XDG_SESSION_ID");
    SessionWatcher &watcher = StartWatcher();
    Counts counts;
    Count(watcher, counts);
    // In the no-session case no path ever appears, so a GetSession call stands for "the lookup has
    // run".
    ASSERT_TRUE(WaitFor([&] {
      return !watcher.SessionPath().isEmpty() || (!m_logind->idsAsked.isEmpty() && c.expected.isEmpty());
    }));
    Settle();
    EXPECT_EQ(watcher.SessionPath(), c.expected);
    // pidsAsked is cleared for each case, so every watcher asks by pid exactly once, with this
    // process's pid.
    EXPECT_EQ(m_logind->pidsAsked, std::vector<uint>{static_cast<uint>(::getpid())});
    EXPECT_TRUE(watcher.IsActive());

    const QString session = QStringLiteral("org.freedesktop.login1.Session");
    // A Lock for session _99, a rogue's Lock, and an Unlock must all leave the count at 0. Only
    // the owner's Lock of our own path counts.
    Emit(Services(), QStringLiteral("/org/freedesktop/login1/session/_99"), session, QStringLiteral("Lock"));
    if (!c.expected.isEmpty()) {
      Emit(Rogue(), c.expected, session, QStringLiteral("Lock"));
      Emit(Services(), c.expected, session, QStringLiteral("Unlock"));
      Emit(Services(), c.expected, session, QStringLiteral("Lock"));
      ASSERT_TRUE(WaitFor([&] { return counts.locked > 0; }));
    }
    Settle();
    EXPECT_EQ(counts.locked, c.expected.isEmpty() ? 0 : 1);
    EXPECT_EQ(counts.suspending, 0);
  }
  if (savedId)
    qputenv("XDG_SESSION_ID", *savedId);
  else
    qunsetenv("XDG_SESSION_ID");
}

// The watcher must take a "delay" sleep inhibitor at start. It must hold it while Suspending is
// handled, release it afterwards, and take a new one at resume.
TEST_F(PrivateBus, SuspendWaitsForTheHandlerAndTheResumeTakesANewDelay) {
  StartLogind();
  SessionWatcher &watcher = StartWatcher();
  ASSERT_TRUE(WaitFor([&] { return watcher.HoldsSleepDelay(); }));
  ASSERT_EQ(m_logind->inhibits.size(), 1u);
  EXPECT_EQ(m_logind->inhibits[0], (QStringList{QStringLiteral("sleep"), QStringLiteral("Tavik"),
                                                QStringLiteral("lock the vault"), QStringLiteral("delay")}));
  ASSERT_TRUE(WaitFor([&] { return !WriterClosed(m_logind->readEnds[0]); }));

  // First suspend: released once the handler has returned. Second: the
  // handler lets it go itself, before it would wait for the user.
  struct Seen {
    // openAfterRelease is only checked in cycles that release inside the handler.
    bool held = false, open = false, openAfterRelease = true;
  };
  std::vector<Seen> seen;
  bool releaseEarly = false;
  QObject::connect(&watcher, &SessionWatcher::Suspending, [&] {
    // The newest pipe belongs to the inhibitor held at this moment.
    const int readEnd = m_logind->readEnds.back();
    Seen s{watcher.HoldsSleepDelay(), !WriterClosed(readEnd)};
    if (releaseEarly) {
      watcher.ReleaseSleepDelay();
      // For this to be false, ReleaseSleepDelay must both clear the flag and close the descriptor
      // before it returns.
      s.openAfterRelease = !WriterClosed(readEnd) || watcher.HoldsSleepDelay();
    }
    seen.push_back(s);
  });
  int locked = 0;
  QObject::connect(&watcher, &SessionWatcher::SessionLocked, [&] { ++locked; });

  // Cycle 0 releases after the handler returns, and cycle 1 releases inside it. Each resume takes
  // one more inhibitor: 1 at start, then 2, then 3.
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    releaseEarly = cycle == 1;
    ASSERT_TRUE(WaitFor([&] { return watcher.HoldsSleepDelay(); }));
    const int readEnd = m_logind->readEnds.back();
    Emit(Services(), kLogindPath, kManager, QStringLiteral("PrepareForSleep"), {true});
    ASSERT_TRUE(WaitFor([&] { return seen.size() == static_cast<size_t>(cycle + 1); }));
    EXPECT_TRUE(seen.back().held);
    EXPECT_TRUE(seen.back().open);
    if (releaseEarly) {
      EXPECT_FALSE(seen.back().openAfterRelease);
    }
    EXPECT_FALSE(watcher.HoldsSleepDelay());
    EXPECT_TRUE(WaitFor([&] { return WriterClosed(readEnd); }));

    // A second "sleep" signal before the resume finds nothing to release.
    Emit(Services(), kLogindPath, kManager, QStringLiteral("PrepareForSleep"), {true});
    ASSERT_TRUE(WaitFor([&] { return seen.size() == static_cast<size_t>(cycle + 2); }));
    // The repeated sleep still emits Suspending. Dropping its entry keeps seen at cycle + 1
    // entries.
    seen.pop_back();

    Emit(Services(), kLogindPath, kManager, QStringLiteral("PrepareForSleep"), {false});
    ASSERT_TRUE(WaitFor([&] { return watcher.HoldsSleepDelay(); }));
    EXPECT_EQ(m_logind->inhibits.size(), static_cast<size_t>(cycle + 2));
  }
  // The handler waits for the user in an event loop of its own (the
  // passphrase dialog), and the machine resumes meanwhile: the delay taken
  // at the resume is kept when the handler finally returns.
  bool resumedInside = false;
  releaseEarly = false;
  // This connects a second handler. The first handler still runs first and pushes seen to 3. In
  // this one, the resume arrives while WaitFor pumps events, and it takes inhibitor 4.
  QObject::connect(&watcher, &SessionWatcher::Suspending, [&] {
    watcher.ReleaseSleepDelay();
    Emit(Services(), kLogindPath, kManager, QStringLiteral("PrepareForSleep"), {false});
    resumedInside = WaitFor([&] { return watcher.HoldsSleepDelay(); });
  });
  Emit(Services(), kLogindPath, kManager, QStringLiteral("PrepareForSleep"), {true});
  ASSERT_TRUE(WaitFor([&] { return seen.size() == 3u; }));
  EXPECT_TRUE(resumedInside);
  EXPECT_TRUE(watcher.HoldsSleepDelay());
  ASSERT_EQ(m_logind->inhibits.size(), 4u);
  Settle();
  // The delay taken inside the handler must survive the handler's return, so the newest pipe stays
  // open.
  EXPECT_FALSE(WriterClosed(m_logind->readEnds.back()));

  // From anyone but logind, no suspend.
  Emit(Rogue(), kLogindPath, kManager, QStringLiteral("PrepareForSleep"), {true});
  Settle();
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_TRUE(watcher.HoldsSleepDelay());
  EXPECT_EQ(locked, 0);
}

#include "test_session_watcher.moc"
