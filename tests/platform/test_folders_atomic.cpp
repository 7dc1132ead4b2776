#include "platform/atomic_file.h"
#include "platform/copy_in_progress.h"
#include "platform/folders.h"
#include "platform/system_reason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/test_support.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tvplatform;

TEST(Folders, FollowXdgVariablesAndArePrivate) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", (home.path() + "/cfg").toUtf8());
  qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
  EXPECT_EQ(AppDataDir(), home.path() + "/cfg/tavik");
  EXPECT_EQ(SettingsFilePath(), home.path() + "/cfg/tavik/tavik.ini");
  EXPECT_EQ(TempDir(), home.path() + "/cache/tavik");
  EXPECT_EQ(tvtest::FileMode(AppDataDir()), 0700u);
  EXPECT_EQ(tvtest::FileMode(TempDir()), 0700u);
  EXPECT_TRUE(QFileInfo(ProgramDir()).isDir());
  EXPECT_EQ(JoinPath("a/", "b"), "a/b");
  EXPECT_EQ(JoinPath("a", "b"), "a/b");
}

// Spellings of one file, and names that only look alike. Each pair is
// asked both ways round.
TEST(Folders, SameFile) {
  QTemporaryDir tmp;
  const QString d = tmp.path();
  ASSERT_TRUE(QDir().mkpath(d + "/dir/sub"));
  const auto write = [](const QString &path, const char *text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  write(d + "/dir/f", "x");
  write(d + "/dir/copy", "x");
  ASSERT_TRUE(QFile::link(d + "/dir/f", d + "/link"));
  ASSERT_TRUE(QFile::link(d + "/dir", d + "/dirlink"));
  ASSERT_TRUE(QFile::link(d + "/dir/gone", d + "/dangling"));
  ASSERT_EQ(::link(QFile::encodeName(d + "/dir/f").constData(), QFile::encodeName(d + "/hard").constData()),
            0);
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(d + "/dir/sub"));

  const struct {
    QString a, b;
    bool same;
  } cases[] = {
      {d + "/dir/f", d + "/dir/f", true},
      {d + "/dir/./f", d + "/dir/sub/../f", true},
      {d + "//dir///f", d + "/dir/f", true},
      {d + "/dir/", d + "/dir", true},
      {d + "/dir/f/", d + "/dir/f", true}, // no file below a file: the name is that of the file
      {"../f", d + "/dir/f", true},        // relative to the current folder
      {d + "/link", d + "/dir/f", true},
      {d + "/dirlink/f", d + "/dir/f", true},
      {d + "/hard", d + "/dir/f", true},
      {d + "/dir/copy", d + "/dir/f", false},
      {d + "/dir/F", d + "/dir/f", false},
      {d + "/dir", d + "/dir/f", false},
      // Where one name is missing, the names decide.
      {d + "/dir/new", d + "/dir/sub/../new", true},
      {d + "/dirlink/new", d + "/dir/new", true},
      {d + "/dirlink/no/such/new", d + "/dir/no/such/new", true},
      {d + "/dir/new", d + "/dir/New", false},
      {d + "/dir/new", d + "/dir/f", false},
      {d + "/dangling", d + "/dir/gone", false}, // a write replaces the link, not its target
      {"", "", false},
      {"", d + "/dir/f", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(IsSameFile(c.a, c.b), c.same) << c.a.toStdString() << " | " << c.b.toStdString();
    EXPECT_EQ(IsSameFile(c.b, c.a), c.same) << c.b.toStdString() << " | " << c.a.toStdString();
  }
  // A move refuses the names above that are the same file, and also any
  // other letter case or spelling of the current path.
  EXPECT_TRUE(IsSameLocation(d + "/dir/f", d + "/DIR/F"));
  EXPECT_TRUE(IsSameLocation(d + "/dir/new", d + "/dir/sub/../New"));
  EXPECT_TRUE(IsSameLocation(d + "/dir/f", d + "/hard"));
  EXPECT_FALSE(IsSameLocation(d + "/dir/f", d + "/dir/copy"));
  EXPECT_FALSE(IsSameLocation("", d + "/dir/f"));
  QDir::setCurrent(cwd);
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

// A copy to a folder of the user's choice, killed while its temporary is
// being written (a child process copying over and over until the test sees
// the temporary and kills it): the start's clean-up removes that temporary
// and its record, and nothing else there.
TEST(CopyInProgress, AKillDuringTheCopyLeavesATemporaryTheStartRemoves) {
  QTemporaryDir elsewhere;
  const QString target = elsewhere.filePath("kluis/mijn.vault");
  const QString temporary = target + ".tmp", record = JoinPath(AppDataDir(), "copy-in-progress");
  const QString mine = elsewhere.filePath("kluis/eigen.tmp");
  const std::vector<uint8_t> data(16 << 20, 0x5A);
  bool caught = false;
  for (int round = 0; round < 20 && !caught; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        try {
          const CopyInProgress copying(target);
          AtomicReplaceFile(target, data.data(), data.size());
        } catch (...) {
          ::_exit(3);
        }
      }
    }
    struct stat st {};
    for (int polls = 0; polls < 10000000 && ::lstat(QFile::encodeName(temporary).constData(), &st) != 0;
         ++polls) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the copy failed on its own";
    // The temporary may just have been renamed before the kill came.
    caught = QFileInfo::exists(temporary);
  }
  ASSERT_TRUE(caught) << "no kill landed inside a copy";
  ASSERT_TRUE(QFileInfo::exists(record));
  ASSERT_TRUE(QDir().mkpath(elsewhere.filePath("kluis")));
  QFile own(mine);
  ASSERT_TRUE(own.open(QIODevice::WriteOnly));
  own.close();

  RemoveTemporaryOfInterruptedCopy();
  EXPECT_FALSE(QFileInfo::exists(temporary));
  EXPECT_FALSE(QFileInfo::exists(record));
  EXPECT_TRUE(QFileInfo::exists(mine));
  RemoveTemporaryOfInterruptedCopy(); // no record: nothing to do
  EXPECT_TRUE(QFileInfo::exists(mine));

  // A copy that ends, done or failed, takes its record with it.
  {
    const CopyInProgress copying(target);
    EXPECT_EQ(tvtest::ReadFileBytes(record), QFile::encodeName(target));
    EXPECT_EQ(tvtest::FileMode(record), 0600u);
  }
  EXPECT_FALSE(QFileInfo::exists(record));
}

// A record that names no temporary of ours (a relative path, a NUL, one too
// long, a folder, a link whose target must stay) or is no file: nothing but
// the record goes.
TEST(CopyInProgress, ARecordThatNamesNoTemporaryOfOursTouchesNothing) {
  QTemporaryDir elsewhere;
  const QString record = JoinPath(AppDataDir(), "copy-in-progress");
  const QString keep = elsewhere.filePath("keep");
  {
    QFile f(keep);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("bewaard");
  }
  ASSERT_TRUE(QDir().mkdir(elsewhere.filePath("map.tmp")));
  ASSERT_TRUE(QFile::link(keep, elsewhere.filePath("link.tmp")));
  const QByteArray folder = QFile::encodeName(elsewhere.filePath("map"));
  const struct {
    const char *name;
    QByteArray content;
    bool linkGoes;
  } cases[] = {
      {"relative", "keep", false},
      {"a NUL inside", QFile::encodeName(keep) + QByteArray("\0x", 2), false},
      {"too long", "/" + QByteArray(70000, 'a'), false},
      {"a folder", folder, false},
      {"a link (last: it goes)", QFile::encodeName(elsewhere.filePath("link")), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.content);
    f.close();
    RemoveTemporaryOfInterruptedCopy();
    EXPECT_FALSE(QFileInfo::exists(record));
    EXPECT_EQ(tvtest::ReadFileBytes(keep), "bewaard");
    EXPECT_TRUE(QFileInfo(elsewhere.filePath("map.tmp")).isDir());
    EXPECT_EQ(QFileInfo(elsewhere.filePath("link.tmp")).isSymLink(), !c.linkGoes);
  }
  // A folder in the record's place is left as it is.
  ASSERT_TRUE(QDir().mkdir(record));
  RemoveTemporaryOfInterruptedCopy();
  EXPECT_TRUE(QFileInfo(record).isDir());
  QDir().rmdir(record);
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

// The reasons a user meets read in Dutch; any other keeps the system's text.
TEST(SystemReason, CommonErrorsInDutch) {
  const struct {
    int err;
    const char *text;
  } cases[] = {
      {ENOSPC, "Geen ruimte meer op het apparaat"},
      {EACCES, "Toegang geweigerd"},
      {EPERM, "Toegang geweigerd"},
      {EROFS, "Alleen-lezen bestandssysteem"},
      {ENOENT, "Bestand of map bestaat niet"},
      {EDQUOT, "Schijfquotum overschreden"},
      {EIO, "Invoer-/uitvoerfout"},
      {ENOTDIR, "Is geen map"},
      {EISDIR, "Is een map"},
      {EEXIST, "Bestand bestaat al"},
      {ENAMETOOLONG, "Bestandsnaam is te lang"},
      {EFBIG, "Bestand is te groot"},
      {EMFILE, "Te veel open bestanden"},
      {EBUSY, "Apparaat of bron is bezet"},
      {ENOMEM, "Onvoldoende geheugen"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SystemReason(c.err), c.text) << c.err;
  EXPECT_EQ(SystemReason(EXDEV), std::strerror(EXDEV));
}

// A folder that can't be made below a read-only one: the error gives the
// folder's own reason, not that of a later check for it.
TEST(AtomicFile, ReadOnlyParentGivesTheRealReason) {
  QTemporaryDir dir;
  const QString parent = dir.filePath("ro");
  ASSERT_TRUE(QDir().mkdir(parent));
  std::string reason = "Toegang geweigerd";
  bool mounted = false;
  if (::geteuid() == 0) { // root writes into any folder, but not into a read-only mount
    mounted = ::mount("tmpfs", QFile::encodeName(parent).constData(), "tmpfs", MS_RDONLY, "size=64k") == 0;
    if (!mounted) GTEST_SKIP() << "root, and this machine doesn't allow a read-only tmpfs mount";
    reason = "Alleen-lezen bestandssysteem";
  } else {
    ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), 0500), 0);
  }
  const QString target = parent + "/sub/file";
  try {
    const uint8_t data[] = {1};
    tvplatform::AtomicReplaceFile(target, data, 1);
    ADD_FAILURE() << "written";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()),
              "Kan map '" + (parent + "/sub").toStdString() + "' niet maken: " + reason);
  }
  if (mounted) ::umount2(QFile::encodeName(parent).constData(), MNT_DETACH);
  ::chmod(QFile::encodeName(parent).constData(), 0700);
}
