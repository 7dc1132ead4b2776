// The command line and the start of a second instance, with real processes.
#include "desktop/tv_commandline.h"
#include "desktop/tv_setup.h"
#include "platform/folders.h"
#include "support/other_user_listener.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(CommandLine, ArgumentsTable) {
  const struct {
    QStringList args; // after the program
    QString url, addLink;
    bool uninstall;
  } cases[] = {
      {{}, "", "", false},
      {{"http://a.nl"}, "http://a.nl", "", false},
      {{"HTTPS://Example.ORG/X"}, "HTTPS://Example.ORG/X", "", false},
      {{"File:///tmp/x.html"}, "File:///tmp/x.html", "", false},
      {{"ftp://a.nl", "mailto:x@y.nl", "httpx://a"}, "", "", false},
      {{"https://one", "http://two"}, "https://one", "", false},
      {{"/ADDLINK", "/tmp/My File.txt"}, "", "/tmp/My File.txt", false},
      {{"/addlink", "/tmp/a", "https://x.nl"}, "https://x.nl", "/tmp/a", false},
      {{"/addlink", ""}, "", "", false}, // an empty path is still the pair's
      {{"/addlink", "/uninstall"}, "", "/uninstall", true},
      {{"x", "/addlink"}, "", "", false}, // last argument: passed over
      {{"/AddLink/", "y"}, "", "", false},
      {{"/UnInstall", "https://x.nl"}, "https://x.nl", "", true},
  };
  for (const auto &c : cases) {
    const QStringList args = QStringList{"/opt/tavik/https://prog"} + c.args;
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(GetURLFromCommandLine(args), c.url) << what;
    EXPECT_EQ(ParseAddLinkArgument(args), c.addLink) << what;
    EXPECT_EQ(IsUninstallRequested(args), c.uninstall) << what;
  }
}

// Fixtures for the paths a file manager hands over: an HTML file, one with
// spaces in its name, a folder, beside a name that is missing.
class FileArguments {
public:
  FileArguments() {
    QDir(dir.path()).mkpath("map");
    for (const char *name : {"gewoon.html", "naam met spatie.html"}) {
      QFile f(Path(name));
      if (f.open(QIODevice::WriteOnly)) f.write("<p>x</p>");
    }
  }
  QString Path(const QString &name) const { return dir.filePath(name); }
  QString Address(const QString &name) const {
    return QUrl::fromLocalFile(QFileInfo(Path(name)).canonicalFilePath()).toString(QUrl::FullyEncoded);
  }
  QString Folder() const { return dir.path(); }

private:
  QTemporaryDir dir;
};

TEST(CommandLine, APathOfAFileIsItsFileAddress) {
  FileArguments files;
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(files.Folder()));
  const struct {
    QStringList args;
    QString url;
  } cases[] = {
      {{files.Path("gewoon.html")}, files.Address("gewoon.html")},
      {{files.Path("naam met spatie.html")}, files.Address("naam met spatie.html")},
      {{"naam met spatie.html"}, files.Address("naam met spatie.html")}, // relative
      {{"./map/../gewoon.html"}, files.Address("gewoon.html")},
      {{files.Path("map")}, ""},
      {{"map"}, ""},
      {{files.Path("ontbreekt.html")}, ""},
      {{"ontbreekt.html", files.Path("gewoon.html")}, files.Address("gewoon.html")},
      {{files.Path("gewoon.html"), "https://x.nl"}, files.Address("gewoon.html")}, // the first one
      {{"/addlink", files.Path("gewoon.html")}, ""},                               // the menu's path
      {{""}, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(GetURLFromCommandLine(QStringList{"tavik"} + c.args), c.url) << c.args.join(' ').toStdString();
  EXPECT_EQ(files.Address("naam met spatie.html").count(' '), 0);
  QDir::setCurrent(cwd);
}

QString Bin(const QString &name) {
  return QDir(qEnvironmentVariable("TAVIK_BIN_DIR")).filePath(name);
}

// Every file and folder below the home folder with its size and change time.
std::map<QString, QString> Snapshot() {
  std::map<QString, QString> out;
  QDirIterator it(QDir::homePath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo fi(it.next());
    out[fi.filePath()] = QString("%1 %2").arg(fi.size()).arg(fi.lastModified().toMSecsSinceEpoch());
  }
  return out;
}

class Peer {
public:
  explicit Peer(const char *mode) {
    process_.start(Bin("instance_peer"), {mode});
    EXPECT_TRUE(process_.waitForStarted());
    QString line;
    while (!(line = NextLine(20000)).isEmpty() && line != "ready")
      preamble_ << line;
    EXPECT_EQ(line, "ready");
  }
  // What it printed before "ready".
  QStringList Preamble() const { return preamble_; }
  ~Peer() {
    process_.kill();
    process_.waitForFinished();
  }
  QString NextLine(int ms = 5000) {
    while (!process_.canReadLine())
      if (!process_.waitForReadyRead(ms)) return QString();
    return QString::fromUtf8(process_.readLine()).trimmed();
  }
  void Write(const char *line) {
    process_.write(line);
    process_.waitForBytesWritten(2000);
  }
  void Kill() {
    ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
    process_.waitForFinished();
  }

private:
  QProcess process_;
  QStringList preamble_;
};

// The program and the stand-in that starts the same way (the only one in a
// build without the program).
QStringList Starters() {
  QStringList out;
  if (QFileInfo(Bin("tavik")).isExecutable()) out << "tavik";
  out << "instance_peer";
  return out;
}

int Start(const QString &starter, const QStringList &args, const QString &folder = QString()) {
  QProcess p;
  if (!folder.isEmpty()) p.setWorkingDirectory(folder);
  p.start(Bin(starter), starter == "tavik" ? args : QStringList{"start"} + args);
  if (!p.waitForFinished(15000)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

QString Event(const char *tag, const QString &text) {
  return QString("%1 %2").arg(tag, QString::fromLatin1(text.toUtf8().toHex())).trimmed();
}

TEST(SecondInstance, HandsOverAndLeavesTheHomeFolderAlone) {
  Peer first("first");
  const struct {
    QStringList args;
    QString event;
  } cases[] = {
      {{"/addlink", "/tmp/a b/\u00FCml \U0001F600.txt", "https://x.nl"},
       Event("TADD", "/tmp/a b/\u00FCml \U0001F600.txt")},
      {{"HTTPS://Example.org/Path?q=1"}, Event("TAVI", "HTTPS://Example.org/Path?q=1")},
      {{}, Event("RESTORE", "")},
      {{"ftp://example.org/"}, Event("RESTORE", "")},
  };
  for (const QString &starter : Starters()) {
    for (const auto &c : cases) {
      const auto before = Snapshot();
      EXPECT_EQ(Start(starter, c.args), 0) << starter.toStdString();
      EXPECT_EQ(first.NextLine(), c.event) << starter.toStdString() << " " << c.args.join(' ').toStdString();
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

// A file manager's plain path: the start that gets it makes it absolute and
// hands over its file address; a folder or a missing file is a restore.
TEST(SecondInstance, HandsOverThePathOfAFileAsItsAddress) {
  FileArguments files;
  Peer first("first");
  const struct {
    QString arg;
    QString event;
  } cases[] = {
      {files.Path("gewoon.html"), Event("TAVI", files.Address("gewoon.html"))},
      {files.Path("naam met spatie.html"), Event("TAVI", files.Address("naam met spatie.html"))},
      {"naam met spatie.html", Event("TAVI", files.Address("naam met spatie.html"))},
      {files.Path("map"), Event("RESTORE", "")},
      {files.Path("ontbreekt.html"), Event("RESTORE", "")},
  };
  for (const QString &starter : Starters())
    for (const auto &c : cases) {
      EXPECT_EQ(Start(starter, {c.arg}, files.Folder()), 0) << starter.toStdString();
      EXPECT_EQ(first.NextLine(), c.event) << starter.toStdString() << " " << c.arg.toStdString();
    }
}

TEST(SecondInstance, EndsSilentlyWhileTheFirstIsStillStarting) {
  Peer first("starting");
  for (const QString &starter : Starters())
    EXPECT_EQ(Start(starter, {"https://lost.nl"}), 0);
  EXPECT_EQ(first.NextLine(300), QString());
}

// A second start while the first is still in its passphrase dialog: the
// address is taken at once and opened when the vault is.
TEST(SecondInstance, AddressHandedOverDuringTheUnlockIsKept) {
  Peer first("unlocking");
  EXPECT_EQ(Start("instance_peer", {"https://kept.nl/a"}), 0);
  EXPECT_EQ(Start("instance_peer", {"/addlink", "/tmp/kept.txt"}), 0);
  EXPECT_EQ(first.NextLine(300), QString());
  first.Write("open\n");
  EXPECT_EQ(first.NextLine(), Event("TAVI", "https://kept.nl/a"));
  EXPECT_EQ(first.NextLine(), Event("TADD", "/tmp/kept.txt"));
}

// The lock is taken a moment before the socket listens; a second start in
// between waits for it.
TEST(SecondInstance, WaitsForAFirstInstanceThatIsAboutToListen) {
  Peer first("late");
  EXPECT_EQ(Start("instance_peer", {"https://late.nl/"}), 0);
  EXPECT_EQ(first.NextLine(), Event("TAVI", "https://late.nl/"));
}

TEST(SecondInstance, StaleSocketOfAKilledInstance) {
  auto first = std::make_unique<Peer>("first");
  const QString socket = InstanceMutex.SocketPath();
  first->Kill();
  ASSERT_TRUE(QFileInfo::exists(socket)); // left behind
  first.reset();
  Peer next("first"); // takes the lock and replaces the socket
  EXPECT_EQ(Start("instance_peer", {"http://after.nl"}), 0);
  EXPECT_EQ(next.NextLine(), Event("TAVI", "http://after.nl"));
}

// A run-time folder that is no private folder of ours: the lock moves to the
// config folder, and a second start still hands over instead of running as
// a first instance beside the running one.
TEST(SecondInstance, BrokenRuntimeFolderStillHandsOver) {
  QTemporaryDir elsewhere;
  const std::vector<tvtest::TBrokenPlace> cases = tvtest::BrokenPlaces(elsewhere.path());
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.NeedsRoot && ::geteuid() != 0) continue;
    QTemporaryDir base;
    ASSERT_TRUE(c.Make(base.path() + "/tavik"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base.path()));
    {
      Peer first("first");
      EXPECT_EQ(Start("instance_peer", {"https://one.nl/"}), 0);
      EXPECT_EQ(first.NextLine(), Event("TAVI", "https://one.nl/"));
    }
    qputenv("XDG_RUNTIME_DIR", saved);
  }
}

// Two starts for the same home that see different run-time folders (one from
// su, ssh or cron): there is one lock, in the config folder, and the first
// names its socket in it, so the second hands over instead of running beside
// the first. The run-time folder holds the socket alone.
TEST(SecondInstance, HandsOverWhateverRunTimeFolderItSees) {
  QTemporaryDir one, other;
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  const auto set = [](const QByteArray &value) {
    if (value.isNull())
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", value);
  };
  const QByteArray unset; // null: the variable is removed
  const QByteArray a = QFile::encodeName(one.path()), b = QFile::encodeName(other.path());
  const struct {
    const char *name;
    QByteArray first, second;
  } cases[] = {
      {"same folder", a, a},
      {"second without one", a, unset},
      {"second relative", a, "relative/run"},
      {"second another folder", a, b},
      {"first without one", unset, b},
  };
  const QString lockFile = tvplatform::AppDataDir() + "/instance.lock";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    set(c.first);
    Peer first("first");
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(lockFile).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    if (!c.first.isNull()) {
      EXPECT_EQ(QDir(one.path() + "/tavik")
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                QStringList{"handover"});
    }
    set(c.second);
    for (const QString &starter : Starters()) {
      const auto before = Snapshot();
      EXPECT_EQ(Start(starter, {"https://second.nl/"}), 0) << starter.toStdString();
      EXPECT_EQ(first.NextLine(), Event("TAVI", "https://second.nl/")) << starter.toStdString();
      EXPECT_EQ(Snapshot(), before) << starter.toStdString();
    }
  }
  set(saved);
}

// Something else at the socket's place while the first instance runs: the
// second start says so instead of losing its argument silently.
TEST(SecondInstance, SaysSoWhenTheSocketsPlaceIsTaken) {
  Peer first("first");
  const QString socket = InstanceMutex.SocketPath();
  ASSERT_TRUE(QFile::remove(socket));
  ASSERT_TRUE(QDir().mkdir(socket));
  QProcess second;
  second.start(Bin("instance_peer"), {"start", "https://lost.nl/"});
  ASSERT_TRUE(second.waitForFinished(15000));
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(socket));
  QDir().rmdir(socket);
}

// The running instance starts itself once more holding the lock: a start in
// between finds it held (and hands over, or says it can't yet) instead of
// becoming a first instance, and a program started afterwards holds no lock
// once the instance is gone.
TEST(SecondInstance, TheLockStaysHeldWhileTheProgramStartsItselfAgain) {
  auto first = std::make_unique<Peer>("restart");
  const QStringList preamble = first->Preamble();
  ASSERT_EQ(preamble.size(), 2) << preamble.join('|').toStdString();
  EXPECT_EQ(preamble[0], "between 0");
  ASSERT_TRUE(preamble[1].startsWith("child "));
  const pid_t child = pid_t(preamble[1].mid(6).toInt());
  EXPECT_EQ(Start("instance_peer", {"https://after.nl/"}), 0);
  EXPECT_EQ(first->NextLine(), Event("TAVI", "https://after.nl/"));
  first->Kill();
  first.reset();
  ASSERT_EQ(::kill(child, 0), 0); // the child still runs
  Peer next("first");
  EXPECT_EQ(Start("instance_peer", {"https://next.nl/"}), 0);
  EXPECT_EQ(next.NextLine(), Event("TAVI", "https://next.nl/"));
  ::kill(child, SIGKILL);
}

// Another user's listener at the path the lock file names: the second start
// refuses, says so and gives it nothing, not even the path it was to add.
TEST(SecondInstance, HandsNothingToAnotherUsersListener) {
  if (::geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root";
  Peer first("first");
  tvtest::TOtherUsersListener stranger;
  ASSERT_TRUE(stranger.Listening());
  QFile lock(tvplatform::AppDataDir() + "/instance.lock");
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
  lock.write(QFile::encodeName(stranger.Path()));
  lock.close();
  QProcess second;
  second.start(Bin("instance_peer"), {"start", "/addlink", "/docs/geheim-plan.txt"});
  ASSERT_TRUE(second.waitForFinished(15000));
  EXPECT_EQ(second.exitCode(), 1);
  const QString errors = QString::fromUtf8(second.readAllStandardError());
  EXPECT_TRUE(errors.contains("een andere gebruiker")) << errors.toStdString();
  EXPECT_TRUE(errors.contains(stranger.Path())) << errors.toStdString();
  EXPECT_EQ(stranger.Stop(), QList<QByteArray>{QByteArray()}); // reached, and given nothing
  EXPECT_EQ(first.NextLine(300), QString());
}

} // namespace
