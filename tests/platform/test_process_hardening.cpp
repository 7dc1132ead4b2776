// The start of the program once more with a wiping allocator, with a real
// process: the new image has the wiping settings, and what it passes on to
// the programs it starts is the user's own GLIBC_TUNABLES again.

#include "support/test_support.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The probe's lines, after a start with the given GLIBC_TUNABLES (null:
// unset).
QStringList RunProbe(const QByteArray &tunables) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("GLIBC_TUNABLES");
  env.remove("TAVIK_SAVED_GLIBC_TUNABLES");
  if (!tunables.isNull()) env.insert("GLIBC_TUNABLES", QString::fromLatin1(tunables));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QDir(qEnvironmentVariable("TAVIK_BIN_DIR")).filePath("restart_probe"), {});
  if (!p.waitForFinished(10000) || p.exitCode() != 0) return {"failed"};
  return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(ProcessHardening, RestartsWithAWipingAllocatorAndGivesBackTheUsersTunables) {
  const QString wiped = tvtest::kAddressSanitizer ? "n/a" : "yes",
                notWiped = tvtest::kAddressSanitizer ? "n/a" : "no";
  const struct {
    const char *name;
    QByteArray own;   // null: unset
    QString passedOn; // to the programs it starts
  } cases[] = {
      {"none of the user's", QByteArray(), "<unset>"},
      {"the user's own", "glibc.malloc.mmap_threshold=262144", "glibc.malloc.mmap_threshold=262144"},
      {"set but empty", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList lines = RunProbe(c.own);
    ASSERT_EQ(lines.size(), 6) << lines.join('\n').toStdString();
    // Main ran twice in the one process, the second time wiping.
    const QString pid = lines[0].section(' ', 1, 1);
    EXPECT_EQ(lines[0], "main " + pid + " wiped " + notWiped);
    EXPECT_EQ(lines[1], "main " + pid + " wiped " + wiped);
    EXPECT_EQ(lines[2], "passed-on [" + c.passedOn + "]");
    EXPECT_EQ(lines[3], "saved [<unset>]");
    EXPECT_EQ(lines[4], "comm [restart_probe]"); // the program's own name, not "exe"
    EXPECT_EQ(lines[5], "dumpable 0 core 0");
  }
}

} // namespace
