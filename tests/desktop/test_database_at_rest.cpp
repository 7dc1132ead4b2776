// The database file at rest: the encrypted/plain test, the round trip through
// a real store, and failures that must leave the file as it was.
#include "desktop/tv_databaseatrest.h"

#include "desktop/tv_closenotice.h"
#include "platform/folders.h"
#include "store/tv_database.h"
#include "support/test_support.h"
#include "vault/tv_crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Write(const QString &path, const QByteArray &data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

const std::vector<uint8_t> kPass = tvtest::Bytes("passphrase");

} // namespace

TEST(DatabaseAtRest, EncryptedMeansSixBytesThatAreNotSQLite) {
  QTemporaryDir d;
  const QString p = d.filePath("db");
  struct Case {
    QByteArray content;
    bool encrypted;
  } cases[] = {
      {"", false},       {"12345", false}, {"SQLite format 3", false},
      {"SQLite", false}, {"SQLitX", true}, {QByteArray("\x02\x00garbage", 9), true},
  };
  EXPECT_FALSE(IsDatabaseEncrypted(d.filePath("missing")));
  for (const Case &c : cases) {
    Write(p, c.content);
    EXPECT_EQ(IsDatabaseEncrypted(p), c.encrypted) << c.content.toStdString();
  }
}

TEST(DatabaseAtRest, RoundTripThroughARealStore) {
  const QString path = GetDatabasePath(); // the test's own application-data folder
  QFile::remove(path);
  {
    TTavikDB db;
    db.SetMeta("fontSize", "11");
  }
  ASSERT_TRUE(QFile::exists(path));
  EXPECT_FALSE(IsDatabaseEncrypted(path));
  const QByteArray plain = tvtest::ReadFileBytes(path);

  EncryptDatabaseAtRest(path, kPass);
  const QByteArray enc = tvtest::ReadFileBytes(path);
  ASSERT_GE(enc.size(), 74);
  EXPECT_EQ(enc.left(2), QByteArray("\x02\x00", 2));
  EXPECT_TRUE(IsDatabaseEncrypted(path));
  EXPECT_FALSE(QFile::exists(path + "-wal"));
  EXPECT_FALSE(QFile::exists(path + ".tmp"));

  // A wrong passphrase raises and leaves the container untouched.
  EXPECT_THROW(DecryptDatabaseAtRest(path, tvtest::Bytes("wrong")), EDecryptionError);
  EXPECT_EQ(tvtest::ReadFileBytes(path), enc);

  DecryptDatabaseAtRest(path, kPass);
  EXPECT_EQ(tvtest::ReadFileBytes(path), plain);
  DecryptDatabaseAtRest(path, kPass); // plain now: nothing happens
  EXPECT_EQ(tvtest::ReadFileBytes(path), plain);
  {
    TTavikDB db;
    EXPECT_EQ(db.GetMeta("fontSize", "9"), "11");
  }
}

TEST(DatabaseAtRest, MissingFileIsLeftAlone) {
  QTemporaryDir d;
  const QString p = d.filePath("none.db");
  EncryptDatabaseAtRest(p, kPass);
  DecryptDatabaseAtRest(p, kPass);
  EXPECT_FALSE(QFile::exists(p));
}

TEST(DatabaseAtRest, ReadFailuresNameTheFileAndTheSystemsReason) {
  QTemporaryDir d;
  const QString folder = d.filePath("db");
  ASSERT_TRUE(QDir().mkdir(folder));
  const QString inFolder = folder + "/tavik.db";
  Write(inFolder, "encrypted?");
  ASSERT_EQ(::chmod(QFile::encodeName(inFolder).constData(), 0), 0);
  const bool root = ::geteuid() == 0; // root reads it anyway
  const struct {
    QString path;
    std::string reason;
  } cases[] = {
      {folder, "Is een map"},
      {inFolder, root ? "" : "Toegang geweigerd"},
  };
  for (const auto &c : cases) {
    if (c.reason.empty()) continue;
    try {
      EncryptDatabaseAtRest(c.path, kPass);
      ADD_FAILURE() << c.path.toStdString();
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()), "Kan '" + c.path.toStdString() + "' niet lezen: " + c.reason);
    }
  }
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

// A read-only folder: the decrypted file can't be written; the reason is the
// folder's permission, and the container stays as it was.
TEST(DatabaseAtRest, ReadOnlyFolderKeepsTheContainerAndSaysWhy) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  QTemporaryDir d;
  const QString path = d.filePath("tavik.db");
  Write(path, QByteArray("SQLite format 3", 16));
  EncryptDatabaseAtRest(path, kPass);
  const QByteArray enc = tvtest::ReadFileBytes(path);
  ASSERT_EQ(::chmod(QFile::encodeName(d.path()).constData(), 0500), 0);
  try {
    DecryptDatabaseAtRest(path, kPass);
    ADD_FAILURE();
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find("Toegang geweigerd"), std::string::npos) << e.what();
  }
  ::chmod(QFile::encodeName(d.path()).constData(), 0700);
  EXPECT_EQ(tvtest::ReadFileBytes(path), enc);
}

// Damage at rest, the nonce included (the MAC doesn't cover it): each raises
// and leaves the file byte for byte as it was, and a container is never
// encrypted a second time.
TEST(DatabaseAtRest, DamagedContainerIsLeftAsItWas) {
  QTemporaryDir d;
  const QString path = d.filePath("tavik.db");
  Write(path, QByteArray("SQLite format 3", 16) + QByteArray(100, 'x'));
  EncryptDatabaseAtRest(path, kPass);
  const QByteArray good = tvtest::ReadFileBytes(path);
  ASSERT_EQ(good.size(), 74 + 116);
  const auto flipped = [&](qsizetype at) {
    QByteArray b = good;
    b[at] = char(b[at] ^ 0x01);
    return b;
  };
  const struct {
    const char *name;
    QByteArray content;
  } cases[] = {
      {"salt", flipped(2)},
      {"first nonce byte", flipped(30)},
      {"last nonce byte", flipped(41)},
      {"body", flipped(42 + 60)},
      {"tag", flipped(good.size() - 1)},
      {"one byte short", good.left(good.size() - 1)},
      {"header and tag only", good.left(74)},
      {"below a container", good.left(73)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Write(path, c.content);
    EXPECT_THROW(DecryptDatabaseAtRest(path, kPass), EDecryptionError);
    EXPECT_EQ(tvtest::ReadFileBytes(path), c.content);
  }
  Write(path, good);
  EXPECT_THROW(EncryptDatabaseAtRest(path, kPass), std::runtime_error);
  EXPECT_EQ(tvtest::ReadFileBytes(path), good);
}

namespace {

bool RunContainerRef(const QStringList &args) {
  QProcess p;
  p.start("/usr/bin/python3", QStringList{tvtest::SourceDir() + "/tests/vault/container_ref.py"} + args);
  if (!p.waitForFinished(300000)) return false;
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// The file is encrypted and decrypted a piece at a time: a database of
// several pieces, ending part-way through a cipher block, is the container an
// independent reader and writer of the format take and give, and the
// temporary goes either way.
TEST(DatabaseAtRest, ADatabaseOfManyPiecesIsTheSameContainer) {
  QTemporaryDir d;
  const QString path = d.filePath("tavik.db"), pass = d.filePath("pass"), back = d.filePath("back"),
                theirs = d.filePath("theirs");
  Write(pass, QByteArray(reinterpret_cast<const char *>(kPass.data()), qsizetype(kPass.size())));
  const std::vector<uint8_t> random = tvtest::PseudoRandomBytes(2 * VaultStreamPiece + 21, 5);
  const QByteArray plain =
      QByteArray("SQLite format 3", 16) +
      QByteArray(reinterpret_cast<const char *>(random.data()), qsizetype(random.size()));
  Write(path, plain);

  EncryptDatabaseAtRest(path, kPass);
  EXPECT_EQ(QFileInfo(path).size(), plain.size() + 74);
  EXPECT_FALSE(QFile::exists(path + ".tmp"));
  ASSERT_TRUE(RunContainerRef({"decrypt", pass, path, back}));
  EXPECT_TRUE(tvtest::ReadFileBytes(back) == plain);

  Write(back, plain);
  ASSERT_TRUE(RunContainerRef({"encrypt", pass, back, theirs, "1", "64", "1"}));
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QFile::copy(theirs, path));
  EXPECT_TRUE(DecryptDatabaseAtRest(path, kPass));
  EXPECT_TRUE(tvtest::ReadFileBytes(path) == plain);
  EXPECT_FALSE(QFile::exists(path + ".tmp"));
}

// A log that can't be copied into the file whole (here a reader still holds
// an older snapshot, as a full disk or a read-only folder would stop it):
// the exit leaves the file plain beside its log and says so; the next exit,
// once the log can be merged, encrypts a file that holds every write.
TEST(DatabaseAtRest, ExitKeepsALogItCantMergeWhole) {
  const QString path = GetDatabasePath();
  for (const char *suffix : {"", "-wal", "-shm"})
    QFile::remove(path + suffix);
  {
    TTavikDB db;
    db.SetMeta("k", "before");
  }
  sqlite3 *reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &reader, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM meta;", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    TTavikDB db;
    db.ExecSQL("PRAGMA wal_autocheckpoint = 0");
    for (int i = 0; i < 50; ++i)
      db.SetMeta(QString("later%1").arg(i), QString(2000, 'v'));
  }
  ASSERT_GT(QFileInfo(path + "-wal").size(), 0);

  const auto finish = [] {
    static TKeptPassphrase kept;
    std::vector<uint8_t> pass = kPass;
    kept.Set(pass);
    DatabaseAtRest::Begin(kept);
    DatabaseAtRest::MarkInUse();
    return DatabaseAtRest::Finish();
  };
  const QString problem = finish();
  EXPECT_TRUE(problem.startsWith("De database '" + path + "' kon niet worden versleuteld: "))
      << problem.toStdString();
  EXPECT_TRUE(problem.contains("bij het volgende afsluiten")) << problem.toStdString();
  EXPECT_FALSE(IsDatabaseEncrypted(path));
  EXPECT_GT(QFileInfo(path + "-wal").size(), 0);

  sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_EQ(finish(), QString());
  ASSERT_TRUE(IsDatabaseEncrypted(path));
  EXPECT_FALSE(QFile::exists(path + "-wal"));
  DecryptDatabaseAtRest(path, kPass);
  TTavikDB db;
  EXPECT_EQ(db.GetMeta("k", ""), "before");
  EXPECT_EQ(db.GetMeta("later49", ""), QString(2000, 'v'));
  auto check = db.NewQuery("PRAGMA integrity_check");
  ASSERT_TRUE(check->Step());
  EXPECT_EQ(check->TextAt(0), "ok");
}

// The cap holds for the container that every start reads back: a database
// whose container would pass it is refused with a message that says so, and
// the file stays as it was.
TEST(DatabaseAtRest, SizeCapHoldsForTheEncryptedFile) {
  QTemporaryDir d;
  const QString path = d.filePath("tavik.db");
  const struct {
    const char *name;
    uint64_t size;
  } cases[] = {
      {"a container one byte over the cap", DatabaseMaxFileSize - 74 + 1},
      {"600 MiB", uint64_t(600) << 20},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Write(path, QByteArray("SQLite format 3", 16));
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), off_t(c.size)), 0); // sparse
    try {
      EncryptDatabaseAtRest(path, kPass);
      ADD_FAILURE() << "encrypted";
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string(e.what()).find("te groot om te versleutelen"), std::string::npos) << e.what();
    }
    EXPECT_EQ(uint64_t(QFileInfo(path).size()), c.size);
    EXPECT_FALSE(IsDatabaseEncrypted(path));
    QFile::remove(path);
  }
}

TEST(KeptPassphrase, HoldsTheBytesOnlyMasked) {
  TKeptPassphrase kept;
  EXPECT_TRUE(kept.Empty());
  std::vector<uint8_t> bytes = tvtest::Bytes("correct horse battery");
  const std::vector<uint8_t> copy = bytes;
  kept.Set(bytes);
  EXPECT_TRUE(bytes.empty()); // the caller's copy is wiped
  EXPECT_EQ(kept.Bytes(), copy);
  std::vector<uint8_t> other = tvtest::Bytes("x");
  kept.Set(other);
  EXPECT_EQ(kept.Bytes(), tvtest::Bytes("x"));
  kept.Wipe();
  EXPECT_TRUE(kept.Empty());
  EXPECT_TRUE(kept.Bytes().empty());
}

// However the program ends once the database is in use, the file is encrypted
// again: here by exit() without any shut-down, with a write still in the
// store's log. A file the program never used stays as it was. One death test
// per test, since the child runs the test's body again up to its own.
void ExitAfterOpeningTheStore(bool inUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const QString path = GetDatabasePath();
  QFile::remove(path);
  QFile::remove(path + "-wal");
  QFile::remove(path + "-shm");
  {
    TTavikDB db;
    db.SetMeta("k", "before");
  }
  EXPECT_EXIT(
      {
        static TKeptPassphrase kept;
        std::vector<uint8_t> pass = kPass;
        kept.Set(pass);
        DatabaseAtRest::Begin(kept);
        static TTavikDB *db = new TTavikDB(); // still open at the exit
        db->SetMeta("k", "written");
        if (inUse) DatabaseAtRest::MarkInUse();
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  if (!inUse) {
    EXPECT_FALSE(IsDatabaseEncrypted(path));
    return;
  }
  ASSERT_TRUE(IsDatabaseEncrypted(path));
  EXPECT_FALSE(QFile::exists(path + "-wal"));
  DecryptDatabaseAtRest(path, kPass);
  TTavikDB db;
  EXPECT_EQ(db.GetMeta("k", ""), "written");
}

TEST(DatabaseAtRestDeathTest, ExitAfterUseEncryptsTheFile) {
  ExitAfterOpeningTheStore(true);
}
TEST(DatabaseAtRestDeathTest, ExitWithoutUseLeavesTheFile) {
  ExitAfterOpeningTheStore(false);
}

// ---- the note an unattended close leaves for the next start -------------------

namespace {

QString NotePath() {
  return tvplatform::JoinPath(tvplatform::AppDataDir(), "tavik.lastclose");
}

} // namespace

// The note is told once, with what went wrong; a close with nothing to tell
// or a killed program (only the room taken) leaves none.
TEST(CloseNotice, ToldOnceAndOnlyWhenAFailureWasRecorded) {
  const QString failure = DatabaseNotEncryptedText("/h/tavik.db", "Geen ruimte meer op het apparaat");
  CloseNotice::Reserve();
  EXPECT_EQ(QFileInfo(NotePath()).size(), 8192);
  EXPECT_EQ(tvtest::FileMode(NotePath()), 0600u);
  EXPECT_EQ(CloseNotice::Take(), ""); // killed while running
  EXPECT_FALSE(QFileInfo::exists(NotePath()));

  CloseNotice::Reserve();
  CloseNotice::Release();
  EXPECT_FALSE(QFileInfo::exists(NotePath()));
  EXPECT_EQ(CloseNotice::Take(), "");

  for (bool reserved : {true, false}) {
    SCOPED_TRACE(reserved);
    if (reserved) CloseNotice::Reserve();
    CloseNotice::Record(failure);
    const QString told = CloseNotice::Take();
    EXPECT_TRUE(told.startsWith("Bij het vorige afsluiten van Tavik ging iets mis")) << told.toStdString();
    EXPECT_TRUE(told.endsWith(failure)) << told.toStdString();
    EXPECT_EQ(CloseNotice::Take(), "");
  }
}

// What lies in the note's place is read only as far as the room goes and
// never followed: a long or broken text, a link, a folder.
TEST(CloseNotice, WhateverLiesInItsPlaceIsNoHarm) {
  QTemporaryDir elsewhere;
  const QString target = elsewhere.filePath("target");
  Write(target, "Niet van Tavik");
  Write(NotePath(), QByteArray(100000, 'q'));
  EXPECT_EQ(CloseNotice::Take().count('q'), 8192);
  Write(NotePath(), "\xff\xfe kapot \xc3");
  EXPECT_TRUE(CloseNotice::Take().contains(" kapot "));
  ASSERT_TRUE(QFile::link(target, NotePath()));
  EXPECT_EQ(CloseNotice::Take(), "");
  EXPECT_FALSE(QFileInfo(NotePath()).isSymLink());
  CloseNotice::Record("x"); // not through a link either
  EXPECT_EQ(tvtest::ReadFileBytes(target), "Niet van Tavik");
  CloseNotice::Release();
  ASSERT_TRUE(QDir().mkdir(NotePath()));
  EXPECT_EQ(CloseNotice::Take(), "");
  EXPECT_TRUE(QFileInfo(NotePath()).isDir());
  QDir().rmdir(NotePath());
}

// On a disk that filled while the program ran, the note still fits in the
// room taken at the start; without that room it would not.
TEST(CloseNotice, FitsOnADiskThatFilledMeanwhile) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const QString dir = tvplatform::AppDataDir();
  if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
    GTEST_SKIP() << "this machine doesn't allow a tmpfs mount";
  const auto fill = [&] {
    QFile f(tvplatform::JoinPath(dir, "fill"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray chunk(4096, 'x');
    while (f.write(chunk) == chunk.size()) {
    }
    while (f.write("x", 1) == 1) {
    }
  };
  const QString failure = DatabaseNotEncryptedText("/h/tavik.db", "Geen ruimte meer op het apparaat");
  for (bool reserved : {true, false}) {
    SCOPED_TRACE(reserved);
    if (reserved) CloseNotice::Reserve();
    fill();
    CloseNotice::Record(failure);
    EXPECT_EQ(CloseNotice::Take().endsWith(failure), reserved);
    QFile::remove(tvplatform::JoinPath(dir, "fill"));
  }
  ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH);
}
