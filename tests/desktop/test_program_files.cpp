// The real program started on each damaged file: it must end with a message
// that names the file and the reason, or start without the damaged part, and
// leave every file as it was. Keys reach it through its VNC screen.
#include "desktop/tv_databaseatrest.h"
#include "desktop/vnc_client.h"
#include "platform/registry.h"
#include "store/tv_database.h"
#include "support/other_user_listener.h"
#include "support/test_support.h"
#include "vault/tv_crypto.h"
#include "vault/tv_fileformat.h"
#include "vault/tv_vault.h"
#include "vault/vault_test_util.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kPassphrase = QStringLiteral("Geheim wachtwoord 1");

void Write(const QString &path, const QByteArray &data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(data);
}

// Every file below Dir with its bytes (folders as "<dir>").
std::map<QString, QByteArray> Snapshot(const QString &dir) {
  std::map<QString, QByteArray> out;
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo fi(it.next());
    out[fi.filePath()] = fi.isDir() ? QByteArray("<dir>") : tvtest::ReadFileBytes(fi.filePath());
  }
  return out;
}

// One start of the program in a home of its own.
class TProgram {
public:
  explicit TProgram(const QString &home, const QString &sessionBus = QString())
      : FHome(home), FBus(sessionBus) {}
  ~TProgram() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }
  QString ConfigDir() const { return FHome + "/.config/tavik"; }
  // The program's own run-time folder (the instance lock, the hand-over socket).
  QString RunDir() const { return FRuntime.filePath("tavik"); }
  // Set in the program's environment at the next start.
  void SetEnv(const QString &name, const QString &value) { FEnv.insert(name, value); }
  // The folder the next start runs in.
  void SetWorkingDirectory(const QString &dir) { FProcess.setWorkingDirectory(dir); }

  void Start(const QStringList &args = {}) {
    const uint16_t port = FPort.Port();
    ASSERT_NE(port, 0) << "no port for the screen";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", FHome);
    env.insert("XDG_CONFIG_HOME", FHome + "/.config");
    env.insert("XDG_CACHE_HOME", FHome + "/.cache");
    env.insert("XDG_DATA_HOME", FHome + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", FRuntime.path());
    env.insert("QT_QPA_PLATFORM", QString("vnc:port=%1:size=640x480").arg(port));
    if (!FBus.isEmpty()) env.insert("DBUS_SESSION_BUS_ADDRESS", FBus);
    env.insert(FEnv);
    FProcess.setProcessEnvironment(env);
    FProcess.setStandardErrorFile(FRuntime.filePath("stderr.txt"));
    FProcess.setStandardOutputFile(QProcess::nullDevice());
    FProcess.start(QDir(qEnvironmentVariable("TAVIK_BIN_DIR")).filePath("tavik"), args);
    ASSERT_TRUE(FProcess.waitForStarted());
    ASSERT_TRUE(FScreen.Connect(port, 30000)) << "no VNC screen";
  }
  // What the last later start wrote on standard error.
  QString OtherErrors() const {
    return QString::fromLocal8Bit(tvtest::ReadFileBytes(FRuntime.filePath("other-stderr.txt")));
  }
  // What the program wrote on standard error so far.
  QString Errors() const {
    return QString::fromLocal8Bit(tvtest::ReadFileBytes(FRuntime.filePath("stderr.txt")));
  }
  bool WaitForError(const QString &text, int ms = 30000) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (Errors().contains(text)) return true;
      if (FProcess.state() == QProcess::NotRunning) return Errors().contains(text);
      QThread::msleep(50);
    }
    return false;
  }
  // Waits for a window to be drawn, then lets it take the focus.
  bool WaitForWindow() {
    const bool drawn = FScreen.WaitForDrawing(60000);
    QThread::msleep(300);
    return drawn;
  }
  void Unlock() {
    FScreen.Type(kPassphrase);
    FScreen.Key(tvtest::TVncClient::Return);
  }
  void PressReturn() { FScreen.Key(tvtest::TVncClient::Return); }
  void Type(const QString &text) { FScreen.Type(text); }
  void Key(uint32_t keysym, int times = 1) {
    for (int i = 0; i < times; ++i)
      FScreen.Key(keysym);
  }
  void Click(uint16_t x, uint16_t y) { FScreen.Click(x, y); }
  // The exit code, or -1 when it didn't end in time or was killed.
  int WaitForExit(int ms = 60000) {
    if (FProcess.state() != QProcess::NotRunning && !FProcess.waitForFinished(ms)) return -1;
    if (FProcess.exitStatus() != QProcess::NormalExit) {
      ADD_FAILURE() << "the program crashed: " << Errors().toStdString();
      return -1;
    }
    return FProcess.exitCode();
  }
  // Closes the message box that ends the program and returns the exit code.
  // The box is shown right after its text went to standard error, but other
  // drawing may come first, so Return is pressed until the program ends.
  int CloseMessageAndWaitForExit() {
    for (int i = 0; i < 60; ++i) {
      PressReturn();
      if (FProcess.waitForFinished(500)) break;
    }
    return WaitForExit(1000);
  }
  // A later start in this one's session (with ExtraEnv set too): it hands
  // Args over and ends. Its exit code, or -1 when it didn't end in time.
  int StartAnother(const QStringList &args, const std::map<QString, QString> &extraEnv = {}) {
    QProcess other;
    QProcessEnvironment env = FProcess.processEnvironment();
    for (const auto &[name, value] : extraEnv)
      env.insert(name, value);
    other.setProcessEnvironment(env);
    other.setStandardOutputFile(QProcess::nullDevice());
    other.setStandardErrorFile(FRuntime.filePath("other-stderr.txt"));
    other.start(FProcess.program(), args);
    if (!other.waitForFinished(30000)) {
      other.kill();
      other.waitForFinished(5000);
      return -1;
    }
    return other.exitStatus() == QProcess::NormalExit ? other.exitCode() : -1;
  }
  void Terminate() { Signal(SIGTERM); }
  void Signal(int sig) { ::kill(pid_t(FProcess.processId()), sig); }
  bool Running() const { return FProcess.state() != QProcess::NotRunning; }
  pid_t Pid() const { return pid_t(FProcess.processId()); }

private:
  QString FHome, FBus;
  QProcessEnvironment FEnv;
  QTemporaryDir FRuntime;
  QProcess FProcess;
  tvtest::TReservedPort FPort;
  tvtest::TVncClient FScreen;
};

// A tmpfs over a folder (root only), removed at the end.
class TSmallDisk {
public:
  TSmallDisk(const QString &dir, const char *options) : FDir(QFile::encodeName(dir)) {
    QDir().mkpath(dir);
    FMounted = ::mount("tmpfs", FDir.constData(), "tmpfs", 0, options) == 0;
  }
  ~TSmallDisk() {
    if (FMounted) ::umount2(FDir.constData(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }
  bool MakeReadOnly() {
    return ::mount("tmpfs", FDir.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  bool MakeWritable() { return ::mount("tmpfs", FDir.constData(), "tmpfs", MS_REMOUNT, nullptr) == 0; }

private:
  QByteArray FDir;
  bool FMounted = false;
};

class ProgramFiles : public ::testing::Test {
protected:
  void SetUp() override {
    Home = Dir.filePath("home");
    Config = Home + "/.config/tavik";
    ASSERT_TRUE(QDir().mkpath(Config));
  }

  // A vault with a cheap key derivation (the reader takes the costs from the
  // header), tavik.ini naming it and an encrypted database with one setting.
  void MakeFiles() { MakeFiles(Config + "/tavik.vault"); }
  void MakeFiles(const QString &vaultPath) {
    ASSERT_TRUE(QDir().mkpath(Config));
    {
      TVault v;
      tvtest::MakeCheap(v);
      v.NewVault(kPassphrase, vaultPath);
    }
    Write(Config + "/tavik.ini", ("[Vault]\nPath=" + vaultPath + "\n").toUtf8());
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home + "/.config"));
    {
      TTavikDB db;
      db.SetMeta("probe", "kept");
    }
    const QByteArray utf8 = kPassphrase.toUtf8();
    EncryptDatabaseAtRest(Config + "/tavik.db", std::vector<uint8_t>(utf8.begin(), utf8.end()));
    qputenv("XDG_CONFIG_HOME", saved);
  }
  QString Db() const { return Config + "/tavik.db"; }
  // Waits up to 30 s for the running program to have decrypted the database.
  bool WaitForPlainDatabase() const {
    for (int i = 0; i < 600; ++i) {
      if (Read(Db()).startsWith("SQLite format 3")) return true;
      QThread::msleep(50);
    }
    return false;
  }
  QByteArray Read(const QString &p) const { return tvtest::ReadFileBytes(p); }

  // The files that a start which ends at the database must leave as they were:
  // every one that was there before, apart from the registry and the instance
  // lock (it names the socket of the start that holds it) that each start
  // writes.
  static bool WrittenByEveryStart(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    return name.startsWith("registry.ini") || name == "instance.lock";
  }
  void ExpectUnchanged(const std::map<QString, QByteArray> &before) {
    const auto after = Snapshot(Config);
    for (const auto &[path, bytes] : before) {
      if (WrittenByEveryStart(path)) continue;
      auto it = after.find(path);
      ASSERT_NE(it, after.end()) << path.toStdString() << " is gone";
      EXPECT_EQ(it->second, bytes) << path.toStdString() << " changed";
    }
    for (const auto &[path, bytes] : after)
      if (!before.count(path) && !WrittenByEveryStart(path))
        ADD_FAILURE() << path.toStdString() << " was added";
  }

  QTemporaryDir Dir{QDir::home().filePath("program-XXXXXX")};
  QString Home, Config;
};

// Each damaged database: the program ends with exit code 1 and a message that
// names the file and the reason, and no file changes.
TEST_F(ProgramFiles, DamagedDatabaseEndsTheStartWithAMessage) {
  MakeFiles();
  const QByteArray good = Read(Db());
  const auto flipped = [&good](qsizetype at) {
    QByteArray b = good;
    b[at] = char(b[at] ^ 0x10);
    return b;
  };
  const QString corrupted = "Decryption failed: wrong passphrase or corrupted data";
  const struct {
    const char *name;
    std::function<void()> damage;
    QString reason;
  } cases[] = {
      {"flipped byte", [&] { Write(Db(), flipped(good.size() / 2)); }, corrupted},
      // The MAC doesn't cover the nonce: it decrypts to something that is no database.
      {"flipped nonce byte", [&] { Write(Db(), flipped(35)); }, corrupted},
      {"flipped tag byte", [&] { Write(Db(), flipped(good.size() - 1)); }, corrupted},
      {"one byte short", [&] { Write(Db(), good.left(good.size() - 1)); }, corrupted},
      {"truncated", [&] { Write(Db(), good.left(good.size() / 2)); }, corrupted},
      {"header only", [&] { Write(Db(), good.left(50)); }, "File data too small"},
      {"five bytes", [&] { Write(Db(), "12345"); }, "file is not a database"},
      {"a folder",
       [&] {
         QFile::remove(Db());
         QDir().mkdir(Db());
       },
       "unable to open database file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (QFileInfo(Db()).isDir()) QDir(Db()).removeRecursively();
    c.damage();
    const auto before = Snapshot(Config);
    TProgram program(Home);
    program.Start();
    ASSERT_TRUE(program.WaitForWindow()) << "no passphrase dialog: " << program.Errors().toStdString();
    program.Unlock();
    const QString message = "De database '" + Db() + "' kan niet worden geopend: " + c.reason;
    ASSERT_TRUE(program.WaitForError(message)) << program.Errors().toStdString();
    EXPECT_EQ(program.CloseMessageAndWaitForExit(), 1);
    ExpectUnchanged(before);
  }
}

// A stop (as at log-out) while the first passphrase dialog or the message
// about the database waits ends the program at once, every file as it was.
TEST_F(ProgramFiles, StopSignalEndsTheWaitingDialogOrMessage) {
  MakeFiles();
  const QByteArray good = Read(Db());
  const struct {
    const char *name;
    int sig;
    bool damagedDatabase;
    int exitCode;
  } cases[] = {
      {"SIGTERM at the dialog", SIGTERM, false, 0},
      {"SIGHUP at the dialog", SIGHUP, false, 0},
      {"SIGINT at the dialog", SIGINT, false, 0},
      {"SIGTERM at the database message", SIGTERM, true, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray db = good;
    if (c.damagedDatabase) db[db.size() / 2] = char(db[db.size() / 2] ^ 0x10);
    Write(Db(), db);
    const auto before = Snapshot(Config);
    TProgram program(Home);
    program.Start();
    ASSERT_TRUE(program.WaitForWindow()) << program.Errors().toStdString();
    if (c.damagedDatabase) {
      program.Unlock();
      ASSERT_TRUE(program.WaitForError("kan niet worden geopend")) << program.Errors().toStdString();
      ASSERT_TRUE(program.WaitForWindow());
    }
    program.Signal(c.sig);
    EXPECT_EQ(program.WaitForExit(10000), c.exitCode) << program.Errors().toStdString();
    ExpectUnchanged(before);
  }
}

// A slot that throws on the window's thread, once the program runs: the user
// is told in Dutch, and the program ends as a stop signal ends it, in order:
// no crash, the database encrypted again and the hand-over socket removed.
TEST_F(ProgramFiles, ExceptionFromASlotEndsTheProgramInOrder) {
  MakeFiles();
  TProgram program(Home);
  program.SetEnv("TAVIK_TEST_THROW_AFTER_MS", "4000");
  program.Start();
  ASSERT_TRUE(program.WaitForWindow()) << program.Errors().toStdString();
  program.Unlock();
  ASSERT_TRUE(WaitForPlainDatabase()) << program.Errors().toStdString();
  ASSERT_TRUE(QFileInfo::exists(program.RunDir() + "/handover"));
  ASSERT_TRUE(program.WaitForError("Er is een onverwachte fout opgetreden: proef. Tavik wordt afgesloten."))
      << program.Errors().toStdString();
  EXPECT_TRUE(program.Running()); // the message waits for the user
  EXPECT_EQ(program.CloseMessageAndWaitForExit(), 1) << program.Errors().toStdString();
  EXPECT_TRUE(IsDatabaseEncrypted(Db()));
  EXPECT_FALSE(QFileInfo::exists(Db() + "-wal"));
  EXPECT_FALSE(QFileInfo::exists(program.RunDir() + "/handover"));
  const QByteArray utf8 = kPassphrase.toUtf8();
  EXPECT_TRUE(DecryptDatabaseAtRest(Db(), std::vector<uint8_t>(utf8.begin(), utf8.end())));
  EXPECT_TRUE(Read(Db()).startsWith("SQLite format 3"));
}

// A rules file that can't be read: the program starts without rules, and its
// orderly end encrypts the database again.
TEST_F(ProgramFiles, UnreadableRulesFileStartsWithoutRules) {
  MakeFiles();
  ASSERT_TRUE(QDir().mkdir(Config + "/consent_rules.json"));
  Write(Config + "/tavik.vault.tmp", "left by a killed save");
  const QByteArray ini = Read(Config + "/tavik.ini");
  TProgram program(Home);
  program.Start();
  ASSERT_TRUE(program.WaitForWindow()) << program.Errors().toStdString();
  program.Unlock();
  // Running: the database is decrypted and the stale temporary is gone.
  ASSERT_TRUE(WaitForPlainDatabase()) << program.Errors().toStdString();
  EXPECT_FALSE(QFileInfo::exists(Config + "/tavik.vault.tmp"));
  QThread::msleep(1000);
  program.Terminate();
  EXPECT_EQ(program.WaitForExit(), 0) << program.Errors().toStdString();
  EXPECT_TRUE(IsDatabaseEncrypted(Db()));
  const QByteArray utf8 = kPassphrase.toUtf8();
  EXPECT_TRUE(DecryptDatabaseAtRest(Db(), std::vector<uint8_t>(utf8.begin(), utf8.end())));
  EXPECT_TRUE(Read(Db()).startsWith("SQLite format 3"));
  EXPECT_TRUE(QFileInfo(Config + "/consent_rules.json").isDir());
  EXPECT_EQ(Read(Config + "/tavik.ini"), ini); // the same vault path: not rewritten
}

// A read-only folder and a full disk: the registration can't be written (on
// the full disk that is reported; the registry passes over a hive it can't
// even lock, as in the read-only folder), then the database can't be written
// in its plain form, so the start ends with the system's reason and every
// file as it was.
TEST_F(ProgramFiles, ReadOnlyFolderAndFullDisk) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const struct {
    const char *name;
    bool readOnly;
    QString reason;
    bool registrationReported;
  } cases[] = {
      {"read-only folder", true, "Alleen-lezen bestandssysteem", false},
      {"full disk", false, "Geen ruimte meer op het apparaat", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TSmallDisk disk(Config, "size=4m,mode=0700");
    if (!disk.Mounted()) GTEST_SKIP() << "this machine doesn't allow a tmpfs mount";
    MakeFiles();
    {
      // Registered at an earlier start, so this start rewrites the entry.
      const QString key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavik";
      tvplatform::FileRegistry registry(Config + "/registry.ini");
      ASSERT_TRUE(registry.OpenKey(key, true));
      registry.WriteString(key, "DisplayName", "Tavik Password Manager");
    }
    if (c.readOnly) {
      ASSERT_TRUE(disk.MakeReadOnly());
    } else {
      // Fill what is left, so the first write of any size fails.
      QFile fill(Config + "/fill");
      ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
      const QByteArray chunk(4096, 'x');
      while (fill.write(chunk) == chunk.size() && fill.flush()) {
      }
    }
    const auto before = Snapshot(Config);
    TProgram program(Home);
    program.Start();
    // The first window: the warning about the registration when it was
    // reported (its text goes to standard error before the box is shown),
    // otherwise the passphrase dialog.
    ASSERT_TRUE(program.WaitForWindow()) << program.Errors().toStdString();
    const bool warned = program.Errors().contains("De registratie van Tavik kon niet worden bijgewerkt");
    EXPECT_TRUE(warned || !c.registrationReported) << program.Errors().toStdString();
    if (warned) {
      program.PressReturn();
      ASSERT_TRUE(program.WaitForWindow()) << "no passphrase dialog";
    }
    program.Unlock();
    ASSERT_TRUE(program.WaitForError("De database '" + Db() + "' kan niet worden geopend: "))
        << program.Errors().toStdString();
    EXPECT_TRUE(program.Errors().contains(c.reason)) << program.Errors().toStdString();
    EXPECT_EQ(program.CloseMessageAndWaitForExit(), 1);
    ExpectUnchanged(before);
  }
}

// Reads Db (a plain database) in a connection of its own: the rows of the
// menu whose path is one of Paths, and the integrity check's answer.
struct TDatabaseCheck {
  int Found = -1;
  QString Integrity;
};
TDatabaseCheck CheckDatabase(const QString &db, const QStringList &paths) {
  TDatabaseCheck out;
  sqlite3 *h = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &q, nullptr) == SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW)
      out.Integrity = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)));
    sqlite3_finalize(q);
    out.Found = 0;
    for (const QString &p : paths) {
      q = nullptr;
      const QByteArray utf8 = p.toUtf8();
      if (sqlite3_prepare_v2(h, "SELECT COUNT(*) FROM menu_nodes WHERE path = ?", -1, &q, nullptr) ==
              SQLITE_OK &&
          sqlite3_bind_text(q, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
          sqlite3_step(q) == SQLITE_ROW)
        out.Found += sqlite3_column_int(q, 0);
      sqlite3_finalize(q);
    }
  } else {
    out.Integrity = QString::fromUtf8(sqlite3_errmsg(h));
  }
  sqlite3_close(h);
  return out;
}

// The disk fills while the program runs: at the stop (as at the end of the
// session) its log can't be copied into the database, so the database stays
// plain beside its whole log. The program says so on standard error and ends
// without waiting for anyone, and the next start tells the user, once: the
// note fits on the full disk. Once there is room again, that start opens the
// database and its exit encrypts one that holds every item and passes its
// integrity check.
TEST_F(ProgramFiles, FullDiskAtExitKeepsTheDatabaseAndItsLog) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TSmallDisk disk(Config, "size=8m,mode=0700");
  if (!disk.Mounted()) GTEST_SKIP() << "this machine doesn't allow a tmpfs mount";
  MakeFiles();
  // Long document paths, each a big write to the database's log.
  QStringList paths;
  for (int i = 0; i < 4; ++i)
    paths << "/" + QString("abcdefghi/").repeated(8000) + QString("doc%1.txt").arg(i);
  const QString wal = Db() + "-wal";

  TProgram program(Home);
  program.Start();
  ASSERT_TRUE(program.WaitForWindow()) << program.Errors().toStdString();
  program.Unlock();
  ASSERT_TRUE(WaitForPlainDatabase()) << program.Errors().toStdString();
  for (int i = 0; i < 3; ++i) {
    const qint64 before = QFileInfo(wal).size();
    ASSERT_EQ(program.StartAnother({"/addlink", paths[i]}), 0)
        << program.OtherErrors().toStdString() << program.Errors().toStdString() << program.Running();
    for (int w = 0; w < 600 && QFileInfo(wal).size() == before; ++w)
      QThread::msleep(50);
    ASSERT_GT(QFileInfo(wal).size(), before) << "item " << i << " not stored";
  }
  {
    // To the last byte: pages first, then single bytes.
    QFile fill(Config + "/fill");
    ASSERT_TRUE(fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray chunk(4096, 'x');
    while (fill.write(chunk) == chunk.size()) {
    }
    while (fill.write("x", 1) == 1) {
    }
  }
  const qint64 logSize = QFileInfo(wal).size();
  program.Terminate();
  const QString failure = "De database '" + Db() + "' kon niet worden versleuteld: ";
  ASSERT_TRUE(program.WaitForError(failure)) << program.Errors().toStdString();
  EXPECT_TRUE(program.Errors().contains("Geen ruimte meer op het apparaat"))
      << program.Errors().toStdString();
  EXPECT_EQ(program.WaitForExit(10000), 1) << "it waits for someone to close a message";
  EXPECT_TRUE(Read(Db()).startsWith("SQLite format 3"));
  EXPECT_GE(QFileInfo(wal).size(), logSize);

  // Room again: the next start says what the last close left, then opens the
  // plain database with its log.
  ASSERT_TRUE(QFile::remove(Config + "/fill"));
  TProgram next(Home);
  next.Start();
  ASSERT_TRUE(next.WaitForError("Bij het vorige afsluiten van Tavik ging iets mis"))
      << next.Errors().toStdString();
  EXPECT_TRUE(next.Errors().contains(failure) && next.Errors().contains("Geen ruimte meer op het apparaat"))
      << next.Errors().toStdString();
  ASSERT_TRUE(next.WaitForWindow()) << next.Errors().toStdString();
  next.PressReturn(); // the message
  ASSERT_TRUE(next.WaitForWindow()) << next.Errors().toStdString();
  next.Unlock();
  ASSERT_EQ(next.StartAnother({"/addlink", paths[3]}), 0) << next.OtherErrors().toStdString();
  int found = 0;
  for (int w = 0; w < 600 && (found = CheckDatabase(Db(), {paths[3]}).Found) != 1; ++w)
    QThread::msleep(50);
  ASSERT_EQ(found, 1) << next.Errors().toStdString();
  next.Terminate();
  EXPECT_EQ(next.WaitForExit(), 0) << next.Errors().toStdString();
  ASSERT_TRUE(IsDatabaseEncrypted(Db()));
  EXPECT_FALSE(QFileInfo::exists(wal));
  EXPECT_EQ(next.Errors().count("Bij het vorige afsluiten"), 1);
  EXPECT_FALSE(QFileInfo::exists(Config + "/tavik.lastclose")) << "told again at the next start";
  const QString copy = Dir.filePath("decrypted.db");
  ASSERT_TRUE(QFile::copy(Db(), copy));
  const QByteArray utf8 = kPassphrase.toUtf8();
  ASSERT_TRUE(DecryptDatabaseAtRest(copy, std::vector<uint8_t>(utf8.begin(), utf8.end())));
  const TDatabaseCheck check = CheckDatabase(copy, paths);
  EXPECT_EQ(check.Integrity, "ok");
  EXPECT_EQ(check.Found, 4);
}

// The settings window's move of the vault (settings_peer, the window's own
// code) killed while it writes the copy at the new place, outside the
// program's folder: the program's next start removes that whole copy of the
// vault before its passphrase dialog, and opens the vault where tavik.ini
// says.
TEST_F(ProgramFiles, AStartAfterAKillDuringAVaultMoveRemovesTheCopy) {
  MakeFiles();
  const QString vaultPath = Config + "/tavik.vault";
  {
    TVault v;
    v.Open(kPassphrase, vaultPath);
    // Large enough for its copy to take a while.
    for (int i = 0; i < 400; ++i)
      v.AddEntry(QString("Site %1").arg(i), QString("https://site%1.nl/").arg(i), "u", "p",
                 QString(i % 10 == 0 ? 2000 : 20, 'n'), "");
    v.Save();
  }
  const QString target = Home + "/kluis/mijn.vault", copy = target + ".tmp";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", Home);
  env.insert("XDG_CONFIG_HOME", Home + "/.config");
  bool caught = false;
  for (int round = 0; round < 20 && !caught; ++round) {
    QProcess peer;
    peer.setProcessEnvironment(env);
    peer.setStandardOutputFile(QProcess::nullDevice());
    peer.start(QDir(qEnvironmentVariable("TAVIK_BIN_DIR")).filePath("settings_peer"),
               {kPassphrase, vaultPath, target});
    ASSERT_TRUE(peer.waitForStarted());
    const QByteArray native = QFile::encodeName(copy);
    struct stat st {};
    for (int polls = 0; polls < 20000000 && ::lstat(native.constData(), &st) != 0; ++polls) {
    }
    peer.kill();
    ASSERT_TRUE(peer.waitForFinished(10000));
    caught = QFileInfo::exists(copy); // not when it was renamed into place just before the kill
  }
  ASSERT_TRUE(caught) << "no kill landed inside the copy";

  TProgram program(Home);
  program.Start();
  ASSERT_TRUE(program.WaitForWindow()) << program.Errors().toStdString();
  EXPECT_FALSE(QFileInfo::exists(copy));
  program.Unlock();
  ASSERT_TRUE(WaitForPlainDatabase()) << program.Errors().toStdString();
  program.Terminate();
  EXPECT_EQ(program.WaitForExit(), 0) << program.Errors().toStdString();
}

// Where Needle lies in the writable memory of process Pid: one line per copy
// with the mapping it is in. False (with a reason) when the memory can't be read.
bool FindInWritableMemory(pid_t pid, const std::vector<QByteArray> &needles, QStringList &found,
                          QString &why) {
  QFile maps(QString("/proc/%1/maps").arg(pid));
  QFile mem(QString("/proc/%1/mem").arg(pid));
  if (!maps.open(QIODevice::ReadOnly) || !mem.open(QIODevice::ReadOnly)) {
    why = mem.errorString();
    return false;
  }
  for (const QByteArray &line : maps.readAll().split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() < 2 || f[1].size() < 2 || f[1][1] != 'w') continue;
    const QList<QByteArray> range = f[0].split('-');
    bool ok1 = false, ok2 = false;
    const quint64 from = range.value(0).toULongLong(&ok1, 16), to = range.value(1).toULongLong(&ok2, 16);
    if (!ok1 || !ok2 || to <= from) continue;
    const QString name = f.size() > 5 ? QString::fromLocal8Bit(f.mid(5).join(' ')) : QString("[anonymous]");
    if (name == "[vvar]" || name == "[vsyscall]") continue;
    for (quint64 at = from; at < to;) {
      const quint64 chunk = std::min<quint64>(to - at, 16u << 20);
      if (!mem.seek(qint64(at))) break;
      const QByteArray bytes = mem.read(qint64(chunk) + 64); // a little overlap for copies across chunks
      if (bytes.isEmpty()) break;
      for (size_t n = 0; n < needles.size(); ++n)
        for (qsizetype i = bytes.indexOf(needles[n]); i >= 0 && quint64(i) < chunk;
             i = bytes.indexOf(needles[n], i + 1))
          found << QString("form %1 at %2 in %3").arg(n).arg(at + quint64(i), 0, 16).arg(name);
      at += chunk;
    }
  }
  return true;
}

// The engine's page processes started for process Pid: renderers below its
// helper process (the zygote's children), found through /proc.
std::vector<pid_t> PageProcessesOf(pid_t pid) {
  std::map<pid_t, pid_t> parent;
  for (const QString &name : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const pid_t p = name.toInt(&ok);
    if (!ok) continue;
    // "pid (comm) state ppid ...": the name may hold spaces, so read after ')'.
    const QByteArray stat = tvtest::ReadFileBytes(QString("/proc/%1/stat").arg(p));
    const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (f.size() > 1) parent[p] = pid_t(f[1].toInt());
  }
  std::vector<pid_t> out;
  for (const auto &[p, pp] : parent) {
    bool below = false;
    for (pid_t up = pp; up > 1 && !below; up = parent.count(up) ? parent[up] : 0)
      below = up == pid;
    if (below && tvtest::ReadFileBytes(QString("/proc/%1/cmdline").arg(p)).contains("--type=renderer"))
      out.push_back(p);
  }
  return out;
}

QByteArray Utf16(const QString &s) {
  return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

// A session bus of the test's own, on which the test plays the screen saver.
class TPrivateBus {
public:
  TPrivateBus() {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) return;
    QFile config(FDir.filePath("bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) return;
    config.write(QString(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy>
</busconfig>)")
                     .arg(FDir.filePath("bus"))
                     .toUtf8());
    config.close();
    FDaemon.start(daemon,
                  {"--config-file=" + config.fileName(), "--nofork", "--nopidfile", "--print-address"});
    if (!FDaemon.waitForStarted(5000)) return;
    QByteArray address;
    for (int i = 0; i < 100 && !address.contains('\n'); ++i) {
      FDaemon.waitForReadyRead(50);
      address += FDaemon.readAllStandardOutput();
    }
    Address = QString::fromUtf8(address.trimmed());
  }
  ~TPrivateBus() {
    QDBusConnection::disconnectFromBus("tv-screensaver");
    FDaemon.kill();
    FDaemon.waitForFinished(5000);
  }
  // The screen saver starts, as when the user locks the session.
  bool ActivateScreenSaver() {
    QDBusConnection bus = QDBusConnection::connectToBus(Address, "tv-screensaver");
    if (!bus.isConnected() || !bus.registerService("org.freedesktop.ScreenSaver")) return false;
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/ScreenSaver",
                                                     "org.freedesktop.ScreenSaver", "ActiveChanged");
    signal << true;
    return bus.send(signal);
  }
  QString Address;

private:
  QTemporaryDir FDir;
  QProcess FDaemon;
};

// After an unlock and a lock (the screen saver starting), the passphrase is
// nowhere in the program's writable memory, in UTF-8 or UTF-16: not in the
// dialog, the vault, the copy kept for the database, nor a stack.
TEST_F(ProgramFiles, NoPassphraseInMemoryAfterUnlockAndLock) {
  TPrivateBus bus;
  if (bus.Address.isEmpty()) GTEST_SKIP() << "no dbus-daemon for a session bus of the test's own";
  MakeFiles();
  TProgram program(Home, bus.Address);
  program.Start();
  ASSERT_TRUE(program.WaitForWindow()) << program.Errors().toStdString();
  program.Unlock();
  ASSERT_TRUE(WaitForPlainDatabase()) << program.Errors().toStdString();
  QThread::msleep(2000); // the windows are up
  ASSERT_TRUE(bus.ActivateScreenSaver());
  ASSERT_TRUE(program.WaitForWindow()) << "no passphrase dialog after the lock";
  QThread::msleep(1000);

  QStringList found;
  QString why;
  if (!FindInWritableMemory(program.Pid(), {kPassphrase.toUtf8(), Utf16(kPassphrase)}, found, why))
    GTEST_SKIP() << "the program's memory can't be read here (" << why.toStdString()
                 << "); reading a non-dumpable process needs CAP_SYS_PTRACE";
  EXPECT_TRUE(found.isEmpty()) << found.join("\n").toStdString();
  // The scan itself finds what the program does hold: the vault's path.
  found.clear();
  ASSERT_TRUE(FindInWritableMemory(program.Pid(), {Utf16(Config + "/tavik.vault")}, found, why));
  EXPECT_FALSE(found.isEmpty());
}

// One page for every request, served on 127.0.0.1 from a thread of its own
// (the test waits without an event loop); records the request lines.
class TPageServer {
public:
  explicit TPageServer(QByteArray html) : FHtml(std::move(html)) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(FFd, 8) != 0 ||
        ::getsockname(FFd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      return;
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TPageServer() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
    if (FFd >= 0) ::close(FFd);
  }
  uint16_t Port() const { return FPort; }
  bool WaitForRequest(const QByteArray &line, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
      {
        std::lock_guard<std::mutex> lock(FMutex);
        for (const QByteArray &r : FRequests)
          if (r.startsWith(line)) return true;
      }
      QThread::msleep(50);
    }
    return false;
  }

private:
  void Serve() {
    while (!FStop) {
      pollfd pfd{FFd, POLLIN, 0};
      if (::poll(&pfd, 1, 100) <= 0) continue;
      const int c = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      QByteArray request;
      char buf[4096];
      while (!request.contains("\r\n\r\n")) {
        pollfd cfd{c, POLLIN, 0};
        if (::poll(&cfd, 1, 2000) <= 0) break;
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, n);
      }
      {
        std::lock_guard<std::mutex> lock(FMutex);
        FRequests << request.left(request.indexOf("\r\n"));
      }
      const QByteArray answer =
          "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
          QByteArray::number(FHtml.size()) + "\r\nConnection: close\r\n\r\n" + FHtml;
      (void)::send(c, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  QByteArray FHtml;
  int FFd = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::mutex FMutex;
  QList<QByteArray> FRequests;
  std::thread FThread;
};

// A login page whose user field fills most of the page, so a click in the
// middle of the screen lands in it; the page sends nothing itself, and a
// moment after its submit it asks for /submitted, by which time the program
// has taken the submitted login.
QByteArray LoginPage() {
  return "<!DOCTYPE html><html><head><title>Inloggen</title><style>html,body{margin:0;height:100%}"
         "input{display:block;width:100%;box-sizing:border-box;font-size:30px}#user{height:95vh}</style></"
         "head>"
         "<body><form id=f><input id=user name=username type=text><input id=pw name=password type=password>"
         "<button type=submit>Inloggen</button></form><script>"
         "document.getElementById('f').addEventListener('submit',function(e){e.preventDefault();"
         "setTimeout(function(){fetch('/submitted');},1000);});"
         "</script></body></html>";
}

// Starts the program on the login page, unlocks, and once the page is in,
// clicks into its user field (the program fills the saved login, if any).
void OpenLoginAndClickUserField(TProgram &program, TPageServer &server, const QString &site) {
  program.Start({site + "/login"});
  ASSERT_TRUE(program.WaitForWindow()) << program.Errors().toStdString();
  program.Unlock();
  ASSERT_TRUE(server.WaitForRequest("GET /login ", 30000)) << "the login page was not opened";
  QThread::msleep(3000); // drawn, and the page scripts are in
  program.Click(320, 260);
  QThread::msleep(1500); // the fill
}

// The same, then Return (the page's submit, which the program saves).
void OpenLoginAndSubmit(TProgram &program, TPageServer &server, const QString &site) {
  OpenLoginAndClickUserField(program, server, site);
  if (::testing::Test::HasFatalFailure()) return;
  program.PressReturn();
  ASSERT_TRUE(server.WaitForRequest("GET /submitted ", 30000)) << "no login was submitted";
}

// Waits up to 30 s for the vault file to differ from Saved (a save).
bool WaitForVaultWrite(const QString &path, const QByteArray &saved) {
  for (int i = 0; i < 300; ++i) {
    if (tvtest::ReadFileBytes(path) != saved) return true;
    QThread::msleep(100);
  }
  return false;
}

// Locks the session (the screen saver) and then reads the program's
// writable memory and its page processes' for Needles: one line per copy.
// Drawing is all the test sees of the lock, and on a busy machine the save
// of the login and the lock may still be under way: the memory is read again
// for a few seconds, and what is still there then survived the lock. False
// when the memory can't be read (Why says why).
bool LeftAfterLock(TProgram &program, TPrivateBus &bus, const std::vector<QByteArray> &needles,
                   QStringList &found, QString &why) {
  EXPECT_FALSE(PageProcessesOf(program.Pid()).empty()) << "no page process found for the login page";
  EXPECT_TRUE(bus.ActivateScreenSaver());
  EXPECT_TRUE(program.WaitForWindow()) << "no passphrase dialog after the lock";
  QThread::msleep(2000);
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (attempt > 0) QThread::msleep(1000);
    found.clear();
    if (!FindInWritableMemory(program.Pid(), needles, found, why)) return false;
    for (const pid_t page : PageProcessesOf(program.Pid())) {
      QStringList inPage;
      if (!FindInWritableMemory(page, needles, inPage, why)) continue; // ended meanwhile
      for (const QString &line : inPage)
        found << QString("page process %1: %2").arg(page).arg(line);
    }
    if (found.isEmpty()) break;
  }
  return true;
}

// The whole way of a password through the program: after the unlock the
// program opens a login page and the user clicks into its user field (the
// program fills a saved login), presses Return (the page's submit, which the
// program saves into the vault), and the session is locked. Three ways: a
// saved login filled and submitted as it is, a new login typed in full, and
// a filled login whose user name and password the user types over (which
// makes a new login too). Neither the passphrase nor the password is left in
// the program's writable memory, in UTF-8 or UTF-16: not in the page
// messages, the fill, the browser window nor the save, nor in the engine's
// page processes. After the next unlock the browser opens pages again, and
// the vault holds the login as it was submitted.
TEST_F(ProgramFiles, NoPasswordInMemoryAfterLock) {
  const QString filled = QStringLiteral("Vul-mij-in-7319!");
  const QString typed = QStringLiteral("Getypt-wachtwoord-5521!");
  const struct {
    const char *name;
    bool saved; // a login for the site is in the vault and is filled
    bool types; // the user types a user name and password over the fields
  } cases[] = {{"filled and submitted", true, false},
               {"typed", false, true},
               {"typed over a filled login", true, true}};
  int n = 0;
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    Home = Dir.filePath(QString("login%1").arg(n++));
    Config = Home + "/.config/tavik";
    TPrivateBus bus;
    if (bus.Address.isEmpty()) GTEST_SKIP() << "no dbus-daemon for a session bus of the test's own";
    // The user field fills most of the page, so a click in the middle of the
    // screen lands in it; the page sends nothing itself.
    TPageServer server(LoginPage());
    ASSERT_NE(server.Port(), 0);
    const QString site = QString("http://127.0.0.1:%1").arg(server.Port());
    MakeFiles();
    if (tc.saved) {
      TVault v;
      v.Open(kPassphrase, Config + "/tavik.vault");
      v.AddEntry("Oud", site, "anna", filled, "", "");
      v.Save();
    }
    const QByteArray saved = Read(Config + "/tavik.vault");

    TProgram program(Home, bus.Address);
    OpenLoginAndClickUserField(program, server, site);
    if (HasFatalFailure()) return;
    if (tc.types) {
      using Vnc = tvtest::TVncClient;
      program.Key(Vnc::BackSpace, 8); // a filled user name goes
      program.Type("bert");
      program.Key(Vnc::Tab);
      QThread::msleep(1000);           // the program answers the focus
      program.Key(Vnc::BackSpace, 30); // and a filled password goes
      program.Type(typed);
    }
    program.PressReturn();
    ASSERT_TRUE(server.WaitForRequest("GET /submitted ", 30000)) << "no login was submitted";
    // The submitted login is saved: the vault file is written again.
    ASSERT_TRUE(WaitForVaultWrite(Config + "/tavik.vault", saved))
        << "no login was saved: " << program.Errors().toStdString();
    QThread::msleep(500);

    const QString password = tc.types ? typed : filled;
    QStringList found;
    QString why;
    const std::vector<QByteArray> needles{kPassphrase.toUtf8(), Utf16(kPassphrase), password.toUtf8(),
                                          Utf16(password)};
    if (!LeftAfterLock(program, bus, needles, found, why))
      GTEST_SKIP() << "the program's memory can't be read here (" << why.toStdString()
                   << "); reading a non-dumpable process needs CAP_SYS_PTRACE";
    EXPECT_TRUE(found.isEmpty()) << "forms 0, 1: the passphrase; 2, 3: the password\n"
                                 << found.join("\n").toStdString();

    program.Unlock();
    program.WaitForWindow();
    EXPECT_EQ(program.StartAnother({site + "/after"}), 0);
    EXPECT_TRUE(server.WaitForRequest("GET /after ", 30000)) << "no page opened after the unlock";
    program.Terminate();
    program.WaitForExit();

    // A filled login is saved under the name it had; a typed one is new.
    TVault v;
    v.Open(kPassphrase, Config + "/tavik.vault");
    const QString user = tc.types ? "bert" : "anna";
    int matching = 0;
    for (int i = 0; i < v.EntryCount(); ++i) {
      const TCredentialEntry e = v.GetEntry(i);
      if (e.Username != user || v.DecryptSessionPw(e.Password) != password) continue;
      ++matching;
      EXPECT_EQ(e.Name == "Oud", !tc.types) << e.Name.toStdString();
    }
    EXPECT_EQ(matching, 1);
    EXPECT_EQ(v.EntryCount(), tc.saved && tc.types ? 2 : 1);
  }
}

// Two saved logins for one site: the page's load opens the credential
// picker, and the screen saver starts while it waits. The lock ends the
// picker unanswered: after it neither saved password is in the program's
// memory (the picker is shown the user names alone), keys typed after the
// unlock answer nothing, and the program lives on and ends cleanly.
TEST_F(ProgramFiles, PickerOpenAtALockEndsWithNoPasswordLeft) {
  TPrivateBus bus;
  if (bus.Address.isEmpty()) GTEST_SKIP() << "no dbus-daemon for a session bus of the test's own";
  TPageServer server(LoginPage());
  ASSERT_NE(server.Port(), 0);
  const QString site = QString("http://127.0.0.1:%1").arg(server.Port());
  const QString first = QStringLiteral("Eerste-geheim-4417!"), second = QStringLiteral("Tweede-geheim-8823!");
  MakeFiles();
  {
    TVault v;
    v.Open(kPassphrase, Config + "/tavik.vault");
    v.AddEntry("Anna", site, "anna", first, "", "");
    v.AddEntry("Bert", site, "bert", second, "", "");
    v.Save();
  }
  const QByteArray saved = Read(Config + "/tavik.vault");

  TProgram program(Home, bus.Address);
  program.Start({site + "/login"});
  ASSERT_TRUE(program.WaitForWindow()) << program.Errors().toStdString();
  program.Unlock();
  ASSERT_TRUE(server.WaitForRequest("GET /login ", 30000)) << "the login page was not opened";
  QThread::msleep(3000); // the picker is up

  QStringList found;
  QString why;
  if (!LeftAfterLock(program, bus, {first.toUtf8(), Utf16(first), second.toUtf8(), Utf16(second)}, found,
                     why))
    GTEST_SKIP() << "the program's memory can't be read here (" << why.toStdString()
                 << "); reading a non-dumpable process needs CAP_SYS_PTRACE";
  EXPECT_TRUE(found.isEmpty()) << "forms 0, 1: the first password; 2, 3: the second\n"
                               << found.join("\n").toStdString();

  // The unlock, then the keys that would have answered the picker.
  program.Unlock();
  QThread::msleep(1500);
  program.PressReturn();
  program.Key(0xff1b); // Escape
  QThread::msleep(1000);
  ASSERT_TRUE(program.Running()) << program.Errors().toStdString();
  program.Terminate();
  EXPECT_EQ(program.WaitForExit(), 0) << program.Errors().toStdString();
  EXPECT_TRUE(IsDatabaseEncrypted(Db()));
  EXPECT_EQ(Read(Config + "/tavik.vault"), saved) << "an answer after the lock changed the vault";
}

// The vault's own folder turns read-only after the unlock (a tmpfs, so it
// holds for root too), and the background save of a submitted login fails:
// the vault stays changed. A lock (the screen saver) or a stop then can't
// save either: the program says so and keeps the vault open with the login,
// and the same step once more saves it after the folder is writable again.
TEST_F(ProgramFiles, FailedSaveAtLockOrStopKeepsTheVault) {
  if (::geteuid() != 0) GTEST_SKIP() << "a read-only folder that holds for root needs a tmpfs mount";
  TPrivateBus bus;
  if (bus.Address.isEmpty()) GTEST_SKIP() << "no dbus-daemon for a session bus of the test's own";
  const struct {
    const char *name;
    bool byLock;
  } cases[] = {{"screen saver", true}, {"stop signal", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TPageServer server(LoginPage()); // of its own: it records the requests
    ASSERT_NE(server.Port(), 0);
    const QString site = QString("http://127.0.0.1:%1").arg(server.Port());
    QDir(Config).removeRecursively();
    const QString folder = Home + "/vault", vaultPath = folder + "/tavik.vault";
    TSmallDisk disk(folder, "size=4m,mode=0700");
    if (!disk.Mounted()) GTEST_SKIP() << "this machine doesn't allow a tmpfs mount";
    MakeFiles(vaultPath);
    {
      TVault v;
      v.Open(kPassphrase, vaultPath);
      v.AddEntry("Oud", site, "anna", "Vul-mij-in-7319!", "", "");
      v.Save();
    }
    const QByteArray saved = Read(vaultPath);
    ASSERT_TRUE(disk.MakeReadOnly());
    TProgram program(Home, bus.Address);
    OpenLoginAndSubmit(program, server, site);
    if (HasFatalFailure()) return;
    const auto step = [&] {
      if (c.byLock)
        EXPECT_TRUE(bus.ActivateScreenSaver());
      else
        program.Terminate();
    };
    step();
    ASSERT_TRUE(program.WaitForError("Alleen-lezen bestandssysteem")) << program.Errors().toStdString();
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(Read(vaultPath), saved);

    ASSERT_TRUE(disk.MakeWritable());
    step();
    if (c.byLock) {
      for (int i = 0; i < 600 && Read(vaultPath) == saved; ++i)
        QThread::msleep(50);
      program.Terminate(); // at the passphrase dialog of the lock
    }
    EXPECT_EQ(program.WaitForExit(), 0) << program.Errors().toStdString();
    TVault v;
    v.Open(kPassphrase, vaultPath);
    ASSERT_EQ(v.EntryCount(), 1);
    EXPECT_EQ(v.GetEntry(0).Name, "Oud") << program.Errors().toStdString();
    EXPECT_TRUE(IsDatabaseEncrypted(Db()));
  }
}

// A stop (the session's end) while a page's own alert, confirm or prompt is
// open in the browser window: the dialog's loop ends first, the page is freed
// only after it, and the orderly close runs as always: the program ends with
// 0 and the database encrypted. Freed memory is filled, so that a page freed
// under its dialog crashes the program.
TEST_F(ProgramFiles, StopWithAPageDialogOpenEndsInOrder) {
  const struct {
    const char *kind;
    const char *call;
  } cases[] = {
      {"alert", "alert('Even wachten')"},
      {"confirm", "confirm('Doorgaan?')"},
      {"prompt", "prompt('Uw naam?','standaard')"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    // The page says it is about to ask, then asks; the answer would say so.
    TPageServer server("<html><head><title>Vraag</title></head><body>vraag<script>"
                       "fetch('/asking').then(function(){" +
                       QByteArray(c.call) + ";fetch('/answered');});</script></body></html>");
    ASSERT_NE(server.Port(), 0);
    ASSERT_TRUE(QDir(Config).removeRecursively());
    MakeFiles();
    const QByteArray perturb = qgetenv("MALLOC_PERTURB_");
    qputenv("MALLOC_PERTURB_", "165");
    TProgram program(Home);
    program.Start({QString("http://127.0.0.1:%1/page").arg(server.Port())});
    qputenv("MALLOC_PERTURB_", perturb);
    ASSERT_TRUE(program.WaitForWindow()) << program.Errors().toStdString();
    program.Unlock();
    ASSERT_TRUE(server.WaitForRequest("GET /asking ", 60000)) << program.Errors().toStdString();
    // The page waits in its dialog.
    ASSERT_FALSE(server.WaitForRequest("GET /answered ", 2000)) << "the page went on without an answer";
    program.Terminate();
    EXPECT_EQ(program.WaitForExit(30000), 0) << program.Errors().toStdString();
    EXPECT_TRUE(IsDatabaseEncrypted(Db()));
  }
}

} // namespace

namespace {

// A settings file one byte over its cap, naming a vault elsewhere: the start
// ends with the file's message before any passphrase dialog, creates no
// vault and changes no file (it would otherwise offer a new vault at the
// default place and create it there).
TEST_F(ProgramFiles, UnreadableSettingsFileEndsTheStartBeforeAnyDialog) {
  const QString elsewhere = Dir.filePath("elders/mijn.vault");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(elsewhere).absolutePath()));
  MakeFiles(elsewhere);
  QByteArray ini = "[Vault]\nPath=" + elsewhere.toUtf8() + "\n";
  ini.append(QByteArray((1 << 20) + 1 - ini.size(), ';'));
  Write(Config + "/tavik.ini", ini);
  const auto before = Snapshot(Config);
  TProgram program(Home);
  program.Start();
  const QString message = "Kan '" + Config + "/tavik.ini' niet lezen; het bestand wordt niet vervangen";
  ASSERT_TRUE(program.WaitForError(message)) << program.Errors().toStdString();
  EXPECT_EQ(program.CloseMessageAndWaitForExit(), 1);
  EXPECT_FALSE(QFileInfo::exists(Config + "/tavik.vault"));
  ExpectUnchanged(before);
  EXPECT_FALSE(QFileInfo::exists(Config + "/registry.ini"));
}

// A UDP port on 127.0.0.1 that counts what arrives.
class TUdpListener {
public:
  TUdpListener() {
    FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (FFd >= 0 && ::bind(FFd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(FFd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
      FPort = ntohs(a.sin_port);
  }
  ~TUdpListener() {
    if (FFd >= 0) ::close(FFd);
  }
  uint16_t Port() const { return FPort; }
  // The datagrams that arrived since the last call.
  int Arrived() {
    char buf[2048];
    int n = 0;
    while (FFd >= 0 && ::recv(FFd, buf, sizeof buf, 0) >= 0)
      ++n;
    return n;
  }

private:
  int FFd = -1;
  uint16_t FPort = 0;
};

// A file manager hands the program the plain path of a local HTML file: at
// the first start a path relative to the folder the program starts in (a
// name with spaces), in a later start's hand-over an absolute one. Each file
// is one link that fills the page: the user's click in the middle of the
// screen opens the link's web address, which the test's server sees. Each
// also draws the picture beside it and would send its pixels to a UDP port
// (STUN, TURN, QUIC): nothing arrives there.
TEST_F(ProgramFiles, APathAFileManagerHandsOverOpensTheFile) {
  TPageServer server("<html><body>web</body></html>");
  ASSERT_NE(server.Port(), 0);
  TUdpListener udp;
  ASSERT_NE(udp.Port(), 0);
  MakeFiles();
  const QString docs = Dir.filePath("documenten");
  ASSERT_TRUE(QDir().mkpath(docs));
  Write(docs + "/foto.png",
        QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4"
                               "z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC"));
  const auto linkTo = [&](const char *path) {
    return QString(
               "<html><body style='margin:0'><a href='http://127.0.0.1:%1%2' style='display:block;"
               "position:fixed;left:0;top:0;width:100%;height:100%'>verder</a><script>"
               "var i=new Image();i.onload=function(){var c=document.createElement('canvas');"
               "c.getContext('2d').drawImage(i,0,0);var d=c.toDataURL().slice(-40).replace(/[^a-z0-9]/gi,'');"
               "var pc=new RTCPeerConnection({iceServers:[{urls:'stun:127.0.0.1:%3'},"
               "{urls:'turn:127.0.0.1:%3?transport=udp',username:d,credential:d}]});"
               "pc.createDataChannel('x');pc.createOffer().then(function(o){return "
               "pc.setLocalDescription(o);});"
               "try{new WebTransport('https://127.0.0.1:%3/'+d);}catch(e){}};i.src='foto.png';"
               "</script></body></html>")
        .arg(server.Port())
        .arg(path)
        .arg(udp.Port())
        .toUtf8();
  };
  Write(docs + "/naam met spatie.html", linkTo("/eerste"));
  Write(docs + "/tweede bestand.html", linkTo("/tweede"));

  TProgram program(Home);
  program.SetWorkingDirectory(docs);
  program.Start({"naam met spatie.html"});
  ASSERT_TRUE(program.WaitForWindow()) << program.Errors().toStdString();
  program.Unlock();
  const struct {
    const char *request;
    std::function<void()> open;
  } rows[] = {
      {"GET /eerste ", [] {}}, // opened at the unlock
      {"GET /tweede ", [&] { EXPECT_EQ(program.StartAnother({docs + "/tweede bestand.html"}), 0); }},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.request);
    row.open();
    // Clicked until the link has loaded and takes the click.
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
      QThread::msleep(1000);
      program.Click(320, 260);
      opened = server.WaitForRequest(row.request, 1000);
    }
    EXPECT_TRUE(opened) << "the file was not opened: " << program.Errors().toStdString();
  }
  QThread::msleep(1000);
  EXPECT_EQ(udp.Arrived(), 0) << "the local page sent what it read";
}

} // namespace

namespace {

QByteArray ProcFile(pid_t pid, const char *name) {
  return tvtest::ReadFileBytes(QString("/proc/%1/%2").arg(pid).arg(name));
}

// The running program has its own name and the wiping allocator, and a start
// that only hands over is loaded once: it decides the instance question
// before any start of itself once more.
TEST_F(ProgramFiles, KeepsItsNameAndAHandOverLoadsOnce) {
  MakeFiles();
  TProgram program(Home);
  program.Start();
  ASSERT_TRUE(program.WaitForWindow()) << program.Errors().toStdString();
  EXPECT_EQ(ProcFile(program.Pid(), "comm").trimmed(), "tavik");
  // Started once more with the wiping allocator: the environment it was
  // started with (the allocator may have cut the settings short in place).
  const QList<QByteArray> environment = ProcFile(program.Pid(), "environ").split('\0');
  EXPECT_TRUE(environment.contains("TAVIK_SAVED_GLIBC_TUNABLES=-"));
  EXPECT_TRUE(std::any_of(environment.begin(), environment.end(), [](const QByteArray &e) {
    return e.startsWith("GLIBC_TUNABLES=glibc.malloc.tcache_count=0");
  }));
  QProcess pgrep;
  pgrep.start("pgrep", {"-x", "tavik"});
  ASSERT_TRUE(pgrep.waitForFinished(10000));
  EXPECT_TRUE(QString::fromLatin1(pgrep.readAllStandardOutput())
                  .split('\n')
                  .contains(QString::number(program.Pid())));
  // The dynamic loader says each time it hands control to a loaded program.
  EXPECT_EQ(program.StartAnother({"https://een.nl/"}, {{"LD_DEBUG", "files"}}), 0);
  EXPECT_EQ(program.OtherErrors().count("transferring control:"), 1)
      << program.OtherErrors().right(2000).toStdString();
  program.Terminate();
  EXPECT_EQ(program.WaitForExit(30000), 0) << program.Errors().toStdString();
}

// Another user's listener at the path the lock file names: the second start
// of the real program refuses with a message and gives it nothing, not even
// the path it was to add.
TEST_F(ProgramFiles, HandsNothingToAnotherUsersListener) {
  if (::geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root";
  MakeFiles();
  TProgram program(Home);
  program.Start();
  ASSERT_TRUE(program.WaitForWindow()) << program.Errors().toStdString();
  tvtest::TOtherUsersListener stranger;
  ASSERT_TRUE(stranger.Listening());
  Write(Config + "/instance.lock", QFile::encodeName(stranger.Path()));
  TProgram second(Home);
  second.Start({"/addlink", "/docs/geheim-plan.txt"});
  const QString message = "Tavik draait al, maar op '" + stranger.Path() +
                          "' luistert een programma van een andere gebruiker; daaraan is niets doorgegeven.";
  ASSERT_TRUE(second.WaitForError(message)) << second.Errors().toStdString();
  ASSERT_TRUE(second.WaitForWindow());
  EXPECT_EQ(second.CloseMessageAndWaitForExit(), 1);
  EXPECT_EQ(stranger.Stop(), QList<QByteArray>{QByteArray()}); // reached, and given nothing
  program.Terminate();
  EXPECT_EQ(program.WaitForExit(30000), 0) << program.Errors().toStdString();
}

// A run-time folder so deep that the socket's path is longer than a socket
// address takes: the socket goes into the config folder, and a later start
// hands over to it.
TEST_F(ProgramFiles, DeepRunTimeFolderStillHandsOver) {
  MakeFiles();
  QTemporaryDir base;
  const QString deep = base.path() + "/" + QString(130 - base.path().size() - 1, 'r');
  ASSERT_EQ(deep.size(), 130);
  ASSERT_TRUE(QDir().mkpath(deep));
  TProgram program(Home);
  program.SetEnv("XDG_RUNTIME_DIR", deep);
  program.Start();
  ASSERT_TRUE(program.WaitForWindow()) << program.Errors().toStdString();
  const QString socket = Config + "/run/handover";
  ASSERT_EQ(tvtest::ReadFileBytes(Config + "/instance.lock"), QFile::encodeName(socket));
  EXPECT_EQ(program.StartAnother({"/addlink", "/docs/plan.txt"}), 0);
  EXPECT_EQ(program.OtherErrors(), QString());
  EXPECT_FALSE(program.Errors().contains("doorgeven")) << program.Errors().toStdString();
  program.Terminate();
  EXPECT_EQ(program.WaitForExit(30000), 0) << program.Errors().toStdString();
}

// A socket that can't be made (its folder is on a read-only disk): the
// program says so, in a message, and starts without hand-overs.
TEST_F(ProgramFiles, ASocketThatCannotBeMadeIsReported) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  MakeFiles();
  TProgram program(Home);
  TSmallDisk disk(program.RunDir(), "size=64k,mode=0700");
  if (!disk.Mounted()) GTEST_SKIP() << "this machine doesn't allow a tmpfs mount";
  ASSERT_TRUE(disk.MakeReadOnly());
  program.Start();
  const QString message =
      "Een volgende start van Tavik kan zijn adres of bestand niet aan deze doorgeven: de "
      "verbinding op '" +
      program.RunDir() + "/handover' kon niet worden gemaakt";
  ASSERT_TRUE(program.WaitForError(message)) << program.Errors().toStdString();
  ASSERT_TRUE(program.WaitForWindow());
  program.PressReturn(); // the message; the passphrase dialog follows
  ASSERT_TRUE(program.WaitForWindow());
  EXPECT_TRUE(program.Running());
  program.Terminate();
  EXPECT_EQ(program.WaitForExit(30000), 0) << program.Errors().toStdString();
}

} // namespace
