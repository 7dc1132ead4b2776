#include "platform/atomic_file.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/test_support.h"


using namespace tvplatform;

TEST(Folders, FollowXdgVariablesAndArePrivate) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", (home.path() + "/cfg").toUtf8());
  qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
  EXPECT_EQ(AppDataDir(), home.path() + "/cfg/tavik");
  EXPECT_EQ(TempDir(), home.path() + "/cache/tavik");
  EXPECT_EQ(tvtest::FileMode(AppDataDir()), 0700u);
  EXPECT_EQ(tvtest::FileMode(TempDir()), 0700u);
  EXPECT_TRUE(QFileInfo(ProgramDir()).isDir());
  EXPECT_EQ(JoinPath("a/", "b"), "a/b");
  EXPECT_EQ(JoinPath("a", "b"), "a/b");
}

TEST(AtomicFile, CreatesFolderReplacesAndLeavesNoTemporary) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/sub/file.bin";
  const uint8_t first[] = {1, 2, 3};
  AtomicReplaceFile(path, first, sizeof first);
  EXPECT_EQ(tvtest::ReadFileBytes(path), QByteArray("\x01\x02\x03", 3));
  EXPECT_EQ(tvtest::FileMode(path), 0600u);
  EXPECT_EQ(tvtest::FileMode(dir.path() + "/sub"), 0700u);

  const uint8_t second[] = {9};
  AtomicReplaceFile(path, second, sizeof second);
  EXPECT_EQ(tvtest::ReadFileBytes(path), QByteArray("\x09", 1));
  EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));

  AtomicReplaceFile(path, nullptr, 0);
  EXPECT_EQ(tvtest::ReadFileBytes(path).size(), 0);
}

TEST(AtomicFile, FailedWriteKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/file.bin";
  const uint8_t old[] = {7, 7};
  AtomicReplaceFile(path, old, sizeof old);
  // A folder in the way of the temporary name makes the write fail.
  ASSERT_TRUE(QDir().mkpath(path + ".tmp/blocker"));
  const uint8_t fresh[] = {1};
  EXPECT_THROW(AtomicReplaceFile(path, fresh, sizeof fresh), std::runtime_error);
  EXPECT_EQ(tvtest::ReadFileBytes(path), QByteArray("\x07\x07", 2));
  EXPECT_THROW(AtomicReplaceFile("", fresh, 1), std::runtime_error);
}
