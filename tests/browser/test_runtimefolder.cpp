// The search for a separate engine runtime: the newest folder named by a
// version, only when it holds the engine.
#include "browser/tv_runtimefolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class RuntimeFolder : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(root.isValid()); }
  // A folder Sub below the root, with the engine in it when WithExe.
  void Make(const QString &sub, bool withExe) {
    ASSERT_TRUE(QDir(root.path()).mkpath(sub));
    if (withExe) {
      QFile f(Path(sub + "/engine"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
  }
  QString Path(const QString &sub) const { return QDir(root.path()).filePath(sub); }
  QTemporaryDir root;
};

TEST_F(RuntimeFolder, NewestDigitFolderWithTheEngine) {
  Make("120.0.1", true);
  Make("99.0.2", true);
  Make("beta", true);
  Make("zz9", true);
  // A file named like a version is no folder.
  QFile file(Path("999.0"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // Ordinal comparison: "99.0.2" comes after "120.0.1".
  EXPECT_EQ(FindRuntimeFolderIn(root.path(), "engine"), Path("99.0.2"));
  EXPECT_EQ(FindRuntimeFolderIn(root.path(), "other"), "");
  Make("990", false); // the greatest name, but without the engine
  EXPECT_EQ(FindRuntimeFolderIn(root.path(), "engine"), "");
}

TEST_F(RuntimeFolder, NoneWithoutAFolderNamedByAVersion) {
  Make("beta", true);
  Make("v120", true);
  for (const QString &r : {root.path(), root.path() + "/missing", QString()})
    EXPECT_EQ(FindRuntimeFolderIn(r, "engine"), "") << r.toStdString();
  EXPECT_EQ(FindWebView2RuntimeFolder(), "");
}

} // namespace
