/*
 * Tests the INI settings file on real files in temporary folders. Lookups ignore the case of
 * sections and keys, and edits keep every other byte of the file. Saving creates the file and its
 * folders private to the user. Names or values that would change the file's structure are refused,
 * and files that cannot be read, or are too large, are never replaced. Each test opens a fresh
 * IniFile after Save to see what actually reached the disk.
 */
#include "platform/ini_file.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/test_support.h"

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

using tvplatform::IniFile;

namespace {

// Truncate makes sure no bytes from an earlier write remain in the file.
void WriteText(const QString &path, const QByteArray &text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

// If the file cannot be opened, the failure is recorded and an empty string is returned.
std::string ReadText(const QString &path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll().toStdString();
}

} // namespace

// The text starts with a byte-order mark and mixes CRLF and LF line ends. Spaces around keys and
// values are trimmed, but spaces inside a value are kept. Lines starting with ";" or "#" are
// comments. For a repeated key or section, the first one wins.
TEST(IniFile, ReadsSectionsAndKeysWithoutRegardToCase) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/t.ini";
  WriteText(path, "\xEF\xBB\xBF"
                  "top=ignored\r\n"
                  "[Vault]\r\n"
                  "  Path = /home/u/my vault.vault  \r\n"
                  "Empty=\r\n"
                  "; Path=/commented\r\n"
                  "# Size=1\r\n"
                  "Size=72\r\n"
                  "Bad=12abc\r\n"
                  "Neg=-5\r\n"
                  "path=/second/of/the/same/name\r\n"
                  "[launcher]\n"
                  "Left=10\n"
                  "[VAULT]\n"
                  "Other=not read, the first section of a name wins\n"
                  "[Unicode]\n"
                  "Naam=één ✓\n");
  IniFile ini(path);
  EXPECT_TRUE(ini.FileExists());

  struct Case {
    const char *section, *key, *def, *expected;
  } cases[] = {
      {"Vault", "Path", "d", "/home/u/my vault.vault"},
      {"vault", "PATH", "d", "/home/u/my vault.vault"},
      {"Vault", "Empty", "d", ""}, // present but empty: not the default
      {"Vault", "Missing", "d", "d"},
      {"Vault", "Other", "d", "d"},
      {"Nowhere", "Path", "d", "d"},
      {"", "top", "d", "d"}, // keys before the first section belong to none
      {"Launcher", "left", "d", "10"},
      {"Unicode", "Naam", "d", "één ✓"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, c.def), QString::fromUtf8(c.expected))
        << c.section << "/" << c.key;

  // "12abc" and an empty value both give the default, while "-5" parses. ReadBool treats 72 as
  // true and falls back to its default for text it cannot read.
  EXPECT_EQ(ini.ReadInteger("Vault", "Size", 1), 72);
  EXPECT_EQ(ini.ReadInteger("Vault", "Neg", 1), -5);
  EXPECT_EQ(ini.ReadInteger("Vault", "Bad", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Vault", "Empty", 7), 7);
  EXPECT_TRUE(ini.ReadBool("Vault", "Size", false));
  EXPECT_FALSE(ini.ReadBool("Vault", "Missing", false));
  EXPECT_TRUE(ini.ReadBool("Vault", "Bad", true));
  EXPECT_TRUE(ini.SectionExists("LAUNCHER"));
  EXPECT_TRUE(ini.ValueExists("vault", "empty"));
  EXPECT_FALSE(ini.ValueExists("vault", "Missing"));
  // ReadSections lists every header as written, duplicates included. ReadSection lists the raw
  // keys of the first matching section, in file order.
  EXPECT_EQ(ini.ReadSections(), QStringList({"Vault", "launcher", "VAULT", "Unicode"}));
  EXPECT_EQ(ini.ReadSection("Vault"), QStringList({"Path", "Empty", "Size", "Bad", "Neg", "path"}));
}

// A replaced value keeps the key spelling already in the file. A new key goes after the section's
// last key but before its trailing comment and blank line. A new section goes at the end, after a
// blank line. The saved file must have mode 0600.
TEST(IniFile, WritingKeepsEverythingElseAndIsPrivate) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/t.ini";
  WriteText(path, "; written by hand\n"
                  "[Vault]\n"
                  "path=/old\n"
                  "Keep=yes\n"
                  "; trailing comment\n"
                  "\n"
                  "[Browser]\n"
                  "ShowHelpAtStartup=1\n"
                  "Unknown=kept\n");
  {
    IniFile ini(path);
    ini.WriteString("VAULT", "Path", "/new"); // replaced in place, key spelling kept
    ini.WriteInteger("vault", "Size", 96);    // appended after the section's last key
    ini.WriteBool("Browser", "ShowHelpAtStartup", false);
    ini.WriteString("Database", "Path", "/data/tavik.db"); // a new section at the end
    ini.DeleteKey("Browser", "nothing");                   // absent: no change
    ini.Save();
  }
  EXPECT_EQ(ReadText(path), std::string("; written by hand\n"
                                        "[Vault]\n"
                                        "path=/new\n"
                                        "Keep=yes\n"
                                        "Size=96\n"
                                        "; trailing comment\n"
                                        "\n"
                                        "[Browser]\n"
                                        "ShowHelpAtStartup=0\n"
                                        "Unknown=kept\n"
                                        "\n"
                                        "[Database]\n"
                                        "Path=/data/tavik.db\n"));
  EXPECT_EQ(tvtest::FileMode(path), 0600u);

  IniFile again(path);
  EXPECT_EQ(again.ReadString("database", "path", ""), "/data/tavik.db");
  // Deleting a key and erasing a section both match names without regard to case.
  again.DeleteKey("Vault", "KEEP");
  again.EraseSection("browser");
  again.Save();
  IniFile third(path);
  EXPECT_FALSE(third.ValueExists("Vault", "Keep"));
  EXPECT_FALSE(third.SectionExists("Browser"));
  EXPECT_EQ(third.ReadString("Vault", "Path", ""), "/new");
}

// Save creates the missing folders with mode 0700. An empty value is written as "Path=" and read
// back as present but empty, not as the default.
TEST(IniFile, MissingFileReadsEmptyAndSaveCreatesIt) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/new/folder/t.ini";
  IniFile ini(path);
  EXPECT_FALSE(ini.FileExists());
  EXPECT_EQ(ini.ReadString("Vault", "Path", "dflt"), "dflt");
  ini.WriteString("Vault", "Path", "");
  ini.Save();
  EXPECT_EQ(ReadText(path), std::string("[Vault]\nPath=\n"));
  EXPECT_EQ(tvtest::FileMode(dir.path() + "/new/folder"), 0700u);
  EXPECT_EQ(IniFile(path).ReadString("Vault", "Path", "dflt"), "");
}

// Each case puts a line break, "=", a leading ";", "[" or space, a bracket, or an empty name where
// it would alter how the file parses. Each must throw, and no section may be left behind
// afterwards.
TEST(IniFile, RefusesNamesAndValuesThatWouldChangeTheFilesMeaning) {
  IniFile ini("/nonexistent/t.ini");
  struct Case {
    const char *section, *key, *value;
  } cases[] = {
      {"Vault", "Path", "/a\n[Database]\nPath=/evil"},
      {"Vault", "Path", "/a\rb"},
      {"Vault", "Pa=th", "x"},
      {"Vault", "Pa\nth", "x"},
      {"Vault", ";Path", "x"},
      {"Vault", "[Path", "x"},
      {"Vault", "", "x"},
      {"Vault", " Path", "x"},
      {"Va]ult", "Path", "x"},
      {"Va[ult", "Path", "x"},
      {"Va\nult", "Path", "x"},
      {"", "Path", "x"},
  };
  for (const Case &c : cases)
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), std::invalid_argument)
        << c.section << "/" << c.key;
  EXPECT_TRUE(ini.ReadSections().isEmpty());
}

// A folder stands in the file's place. Save must throw and leave that folder as it was.
TEST(IniFile, AFileThatCantBeReadIsNeverReplaced) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/t.ini";
  ASSERT_TRUE(QDir().mkdir(path)); // exists, but can't be read as a file
  IniFile ini(path);
  EXPECT_TRUE(ini.FileExists());
  ini.WriteString("Vault", "Path", "/x");
  EXPECT_THROW(ini.Save(), std::runtime_error);
  EXPECT_TRUE(QFileInfo(path).isDir());
}

// The bytes the program doesn't change stay exactly as they were (a byte-order
// mark, CR LF, Latin-1 text, no final line end), and a file whose values are
// written unchanged is not written at all.
TEST(IniFile, KeepsOtherBytesAndWritesOnlyAChange) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/t.ini";
  const QByteArray original("\xEF\xBB\xBF; caf\xE9 (Latin-1)\r\n"
                            "[Vault]\r\n"
                            "Path = /home/j\xF6rg/v.vault\r\n"
                            "Note=na\xEFve\r\n"
                            "[Launcher]\r\n"
                            "Left=10");
  WriteText(path, original);
  // Returns 0 when stat fails. An unchanged inode shows the file was not replaced by a new one.
  const auto inode = [](const QString &p) {
    struct stat st {};
    return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  const ino_t firstInode = inode(path);
  {
    IniFile ini(path);
    // Writing the value the file already holds, or deleting a key that is absent, leaves Modified
    // false, so Save writes nothing.
    ini.WriteInteger("launcher", "LEFT", 10); // the value it has
    ini.DeleteKey("Vault", "Missing");
    EXPECT_FALSE(ini.Modified());
    ini.Save();
  }
  EXPECT_EQ(tvtest::ReadFileBytes(path), original);
  EXPECT_EQ(inode(path), firstInode); // not replaced

  {
    IniFile ini(path);
    ini.WriteInteger("Launcher", "Left", 20);
    ini.WriteInteger("Launcher", "Top", 5);
    EXPECT_TRUE(ini.Modified());
    ini.Save();
  }
  // Only the changed and added lines are written, with LF endings, even though the rest of the
  // file uses CRLF. The old last line "Left=10" had no line end; its replacement gets one.
  EXPECT_EQ(tvtest::ReadFileBytes(path), QByteArray("\xEF\xBB\xBF; caf\xE9 (Latin-1)\r\n"
                                                    "[Vault]\r\n"
                                                    "Path = /home/j\xF6rg/v.vault\r\n"
                                                    "Note=na\xEFve\r\n"
                                                    "[Launcher]\r\n"
                                                    "Left=20\n"
                                                    "Top=5\n"));
}

// Oversized settings files (sparse, so they take no disk) count as unreadable
// instead of being read whole: each is opened in a child process whose
// address space is capped well below the file, where a whole read fails.
TEST(IniFileDeathTest, OversizedFilesAreUnreadableUnderAMemoryLimit) {
  // The threadsafe style runs the child by re-executing the test binary rather than by a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QTemporaryDir dir;
  const QString path = dir.filePath("big.ini");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Vault]\nPath=/x\n");
    // Resizing extends the file to 8 GiB with a hole after the two lines, so no disk blocks are
    // used.
    ASSERT_TRUE(f.resize(qint64(8) << 30));
  }
  const auto limited = [](const std::function<bool()> &unreadable) {
    // Caps both the soft and the hard address-space limit at 2 GiB (2 << 30 = 2147483648 bytes),
    // only in the child. _Exit then reports the result as the exit code without running
    // destructors.
    const struct rlimit cap { qint64(2) << 30, qint64(2) << 30 };
    ::setrlimit(RLIMIT_AS, &cap);
    std::_Exit(unreadable() ? 0 : 1);
  };
  // The file does begin with Path=/x, so getting "none" back shows it was treated as unreadable.
  // The registry passes either by reading no value or by throwing.
  EXPECT_EXIT(
      limited([&] { return tvplatform::IniFile(path).ReadString("Vault", "Path", "none") == "none"; }),
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(limited([&] {
                try {
                  tvplatform::FileRegistry registry(path);
                  return !registry.ReadValue("Software", "x").has_value();
                } catch (const std::exception &) {
                  return true;
                }
              }),
              ::testing::ExitedWithCode(0), "");
}
