// Start-up over damaged surroundings: leftover temporaries, a registration
// that can't be written, and database files that can't be decrypted or opened.
#include "desktop/tv_startup.h"

#include "desktop/tv_databaseatrest.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "store/tv_adblock.h"
#include "store/tv_cookieconsent.h"
#include "store/tv_database.h"
#include "store/tv_tranco.h"
#include "support/platform_doubles.h"
#include "support/test_support.h"
#include "vault/tv_crypto.h"
#include "vault/tv_fileformat.h"
#include "vault/tv_vault.h"
#include "vault/vault_test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Every file these tests plant or check under the app data folder is named through this join.
QString AppData(const QString &name) {
  return tvplatform::JoinPath(tvplatform::AppDataDir(), name);
}

// Truncates any earlier content. A failed open ends only this helper through ASSERT_TRUE, not the
// calling test.
void Write(const QString &path, const QByteArray &data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

void RemoveAll(const QString &path) {
  // The symlink check makes a link to a folder get removed as a link, so the folder it points to
  // is never emptied.
  if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
    QDir(path).removeRecursively();
  else
    QFile::remove(path);
}

// Stale temporaries are planted in three places: the app data folder, its blocklists subfolder,
// and beside the vault path named in tavik.ini. Kept files are the ini itself, a name where ".tmp"
// is not the suffix, and a .tmp file in the vault's folder that belongs to nothing.
TEST(Startup, RemovesOnlyStaleTemporaries) {
  QTemporaryDir elsewhere;
  const QString vault = elsewhere.filePath("my.vault");
  Write(AppData("tavik.ini"), ("[Vault]\nPath=" + vault + "\n").toUtf8());
  QDir().mkpath(AppData("tavik_blocklists"));
  const QStringList stale = {AppData("tavik.vault.tmp"), AppData("tavik.db.tmp"), AppData("tavik.ini.tmp"),
                             AppData("tavik_blocklists/hosts.txt.tmp"), vault + ".tmp"};
  const QStringList kept = {AppData("tavik.ini"), AppData("notes.tmpx"), elsewhere.filePath("other.tmp")};
  // The existence check keeps the tavik.ini written above from being overwritten with "x".
  for (const QString &p : stale + kept)
    if (!QFileInfo::exists(p)) Write(p, "x");
  const QString target = elsewhere.filePath("target");
  Write(target, "keep");
  // A .tmp name that is a symlink to a file outside the app data folder.
  ASSERT_TRUE(QFile::link(target, AppData("link.tmp")));
  ASSERT_TRUE(QDir().mkdir(AppData("folder.tmp")));

  RemoveStaleTemporaries();
  for (const QString &p : stale)
    EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
  for (const QString &p : kept)
    EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
  EXPECT_FALSE(QFileInfo(AppData("link.tmp")).isSymLink()); // the link itself
  // The target still holding "keep" shows the removal deleted the link and did not follow it.
  EXPECT_EQ(tvtest::ReadFileBytes(target), "keep");
  EXPECT_TRUE(QFileInfo(AppData("folder.tmp")).isDir()); // not a temporary of ours
  // The app data folder is shared by all tests, so files this test leaves there are removed by
  // hand.
  RemoveAll(AppData("folder.tmp"));
  RemoveAll(AppData("tavik.ini"));
  RemoveAll(AppData("notes.tmpx"));
}

// A registry that can't be written, as on a full disk.
class TFullRegistry : public tvplatform::MemoryRegistry {
public:
  // Both writers throw, so the first value written during registration fails.
  void WriteString(const QString &, const QString &, const QString &) override {
    throw tvplatform::RegistryError("Cannot write: No space left on device");
  }
  void WriteInteger(const QString &, const QString &, uint32_t) override {
    throw tvplatform::RegistryError("Cannot write: No space left on device");
  }
};

TEST(Startup, AFailedRegistrationWriteIsReportedNotFatal) {
  TFullRegistry full;
  tvplatform::SetRegistry(&full);
  // The failure comes back as message text instead of an exception, and the start can go on.
  const QString problem = RunStartupRegistrations();
  // Reset before `full` goes out of scope, so no later code reaches a destroyed registry.
  tvplatform::SetRegistry(nullptr);
  EXPECT_TRUE(problem.contains("No space left on device")) << problem.toStdString();
  EXPECT_TRUE(problem.startsWith("De registratie van Tavik")) << problem.toStdString();

  tvplatform::MemoryRegistry fine;
  tvplatform::SetRegistry(&fine);
  // With a working registry the result is an empty string.
  EXPECT_EQ(RunStartupRegistrations(), QString());
  tvplatform::SetRegistry(nullptr);
}

class StartupDatabase : public ::testing::Test {
protected:
  void SetUp() override {
    // Dialogs are recorded rather than shown. The database and the rules file are cleared so that
    // each test starts without them.
    tvplatform::SetMessageBoxes(&Boxes);
    Path = GetDatabasePath();
    RemoveAll(Path);
    RemoveAll(AppData("consent_rules.json"));
    Vault = tvtest::CheapVault();
    Vault->NewVault("pass phrase", Dir.Path());
  }
  void TearDown() override {
    // Globals are freed first, then the at-rest handling is finished, then the database and its
    // SQLite -wal and -shm side files are removed.
    FreeAll();
    DatabaseAtRest::Finish();
    RemoveAll(Path);
    RemoveAll(Path + "-wal");
    RemoveAll(Path + "-shm");
    RemoveAll(AppData("consent_rules.json"));
    tvplatform::SetMessageBoxes(nullptr);
  }
  // Deletes the four globals left by a successful OpenDatabaseAndLists and nulls each one, so a
  // second call is harmless and the nullptr check below holds.
  void FreeAll() {
    delete CookieConsent;
    CookieConsent = nullptr;
    delete TrancoList;
    TrancoList = nullptr;
    delete AdBlocker;
    AdBlocker = nullptr;
    delete AppDatabase;
    AppDatabase = nullptr;
  }
  std::vector<uint8_t> Pass() const { return tvtest::Bytes("pass phrase"); }
  // Encrypts the bytes with the fixed arguments 1, 64, 1 and copies the result into a QByteArray,
  // ready to be written as a database file.
  QByteArray Container(const QByteArray &plain, const std::vector<uint8_t> &pass) const {
    const std::vector<uint8_t> c =
        EncryptVaultData(pass, std::vector<uint8_t>(plain.begin(), plain.end()), 1, 64, 1);
    return QByteArray(reinterpret_cast<const char *>(c.data()), qsizetype(c.size()));
  }

  tvtest::TVaultDir Dir;
  std::unique_ptr<TVault> Vault;
  QString Path;
  // Holds the passphrase across the start. After each failed open it must be empty.
  TKeptPassphrase Kept;
  // The last message shown, as "caption: text".
  std::string LastBox() const {
    return Boxes.Lines().isEmpty() ? std::string() : Boxes.Lines().last().toStdString();
  }
  tvtest::TRecordingBoxes Boxes;
};

// Each damaged database file ends the start with its name and the reason, and
// the file is left exactly as it was; nothing is created over it.
TEST_F(StartupDatabase, DamagedFilesEndTheStartAndStayUntouched) {
  // A valid container whose plaintext is only the SQLite header text. Each case below changes its
  // bytes or its passphrase.
  const QByteArray good = Container("SQLite format 3", Pass());
  QByteArray flipped = good;
  // One bit at byte 50 is flipped, and decryption rejects the container with the reason listed for
  // this case.
  flipped[50] = char(flipped[50] ^ 1);
  const struct {
    const char *name;
    QByteArray content;
    const char *reason;
  } cases[] = {
      {"flipped", flipped, "Decryption failed: wrong passphrase or corrupted data"},
      {"truncated", good.left(60), "File data too small"},
      {"other passphrase", Container("SQLite format 3", tvtest::Bytes("other")),
       "Decryption failed: wrong passphrase or corrupted data"},
      {"five bytes", "12345", "file is not a database"},
      {"not SQLite", QByteArray("SQLite format 2\0xxxxxxxxxxxxxxxx", 32), "file is not a database"},
  };
  for (const auto &c : cases) {
    // Every case overwrites the same database path, replacing the previous case's file.
    Write(Path, c.content);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(OpenDatabaseAndLists(*Vault, Kept)) << c.name;
    // The same message goes to stderr: "tavik: " plus the box text after its caption, ending in a
    // newline.
    EXPECT_EQ("tavik: " + LastBox().substr(LastBox().find(": ") + 2) + "\n",
              testing::internal::GetCapturedStderr());
    const std::string err = LastBox();
    EXPECT_EQ(err.rfind("Tavik kan niet starten: De database '", 0), 0u) << err;
    // The path must appear inside single quotes.
    EXPECT_NE(err.find(("'" + Path + "'").toStdString()), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
    // The file is byte-for-byte what was written, and no -wal file was created beside it.
    EXPECT_EQ(tvtest::ReadFileBytes(Path), c.content) << c.name;
    EXPECT_FALSE(QFileInfo::exists(Path + "-wal")) << c.name;
    EXPECT_EQ(AppDatabase, nullptr);
    EXPECT_TRUE(Kept.Empty()) << c.name;
  }

  // A folder in its place: refused, and still a folder.
  RemoveAll(Path);
  // A folder at the database path must also end the start and must stay a folder.
  ASSERT_TRUE(QDir().mkdir(Path));
  EXPECT_FALSE(OpenDatabaseAndLists(*Vault, Kept));
  EXPECT_NE(LastBox().find(Path.toStdString()), std::string::npos) << LastBox();
  EXPECT_TRUE(QFileInfo(Path).isDir());
}

// A container that decrypts to something that isn't a database is refused
// before anything is written: the file stays as it was. One whose content
// only begins like a database is decrypted, refused by the store, and so
// encrypted again.
TEST_F(StartupDatabase, AFailureAfterTheDecryptionEncryptsTheFileAgain) {
  const struct {
    const char *name;
    QByteArray plain;
    std::string reason;
    // When true, the file may be re-encrypted, so its bytes can differ from before. Only the
    // decrypted content is compared.
    bool rewritten;
  } cases[] = {
      {"no database", "not a database at all", "Decryption failed: wrong passphrase or corrupted data",
       false},
      {"a database's header only", QByteArray("SQLite format 3", 16) + QByteArray(200, '\x7f'),
       "file is not a database", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Write(Path, Container(c.plain, Pass()));
    const QByteArray before = tvtest::ReadFileBytes(Path);
    EXPECT_FALSE(OpenDatabaseAndLists(*Vault, Kept));
    EXPECT_NE(LastBox().find(c.reason), std::string::npos) << LastBox();
    // In both cases the file is still encrypted after the refusal.
    ASSERT_TRUE(IsDatabaseEncrypted(Path));
    if (!c.rewritten) {
      EXPECT_EQ(tvtest::ReadFileBytes(Path), before);
    }
    // Decrypting again shows the original plaintext survived, whether the file was left alone or
    // encrypted again.
    const std::vector<uint8_t> data = ReadVaultFile(Path);
    EXPECT_EQ(tvtest::Text(DecryptVaultData(Pass(), data)), c.plain.toStdString());
    EXPECT_TRUE(Kept.Empty());
  }
}

// A rules file that is a folder means no rules; the start goes on, and the
// orderly end encrypts the database.
TEST_F(StartupDatabase, AnUnreadableRulesFileMeansNoRules) {
  // A folder under the rules file's name stands for a file that cannot be read.
  ASSERT_TRUE(QDir().mkdir(AppData("consent_rules.json")));
  ASSERT_TRUE(OpenDatabaseAndLists(*Vault, Kept));
  ASSERT_NE(CookieConsent, nullptr);
  EXPECT_EQ(CookieConsent->RuleCount(), 0);
  EXPECT_EQ(CookieConsent->RulesJSON(), "[]");
  // The orderly end: the globals are freed, then Finish, after which the database file is
  // encrypted.
  FreeAll();
  DatabaseAtRest::Finish();
  EXPECT_TRUE(IsDatabaseEncrypted(Path));
  EXPECT_TRUE(Kept.Empty());
  // The unreadable rules path is left as it was.
  EXPECT_TRUE(QFileInfo(AppData("consent_rules.json")).isDir());
}

} // namespace
