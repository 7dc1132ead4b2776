// The database file at rest: the encrypted/plain test, the round trip through
// a real store, and failures that must leave the file as it was.
#include "desktop/tv_databaseatrest.h"

#include "store/tv_database.h"
#include "support/test_support.h"
#include "vault/tv_crypto.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
      {"", false},       {"12345", false},     {"SQLite format 3", false},
      {"SQLite", false}, {"SQLitX", true},     {QByteArray("\x02\x00garbage", 9), true},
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
