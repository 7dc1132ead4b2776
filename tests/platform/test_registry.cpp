// The registry: the hive's rules, its file, and the handler that follows its
// changes.
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>
#include <thread>

using namespace tvplatform;

namespace {

// Returns a null QString if the file cannot be opened.
QString ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void WriteAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

} // namespace

// Key paths ignore case and leading or trailing backslashes, and creating a key creates its
// parents. Names keep their first spelling: writing "ICON" updates "Icon". The empty name is a
// separate value, so the key ends up with two values. ReadString on a number gives an empty
// string. Writing under a key that does not exist throws. DeleteValue reports whether anything was
// removed.
TEST(RegistryHive, NamesIgnoreCaseAndKeepTheirFirstCase) {
  MemoryRegistry reg;
  EXPECT_FALSE(reg.OpenKey("Software\\Classes\\*\\shell\\TavikAdd", false));
  ASSERT_TRUE(reg.OpenKey("Software\\Classes\\*\\shell\\TavikAdd", true));
  EXPECT_TRUE(reg.KeyExists("SOFTWARE\\classes")); // parents are made with it
  EXPECT_TRUE(reg.KeyExists("\\software\\CLASSES\\*\\Shell\\tavikadd\\"));
  reg.WriteString("software\\classes\\*\\shell\\tavikadd", "Icon", "a");
  reg.WriteString("Software\\Classes\\*\\shell\\TavikAdd", "ICON", "b");
  reg.WriteInteger("Software\\Classes\\*\\shell\\TavikAdd", "", 7);
  const auto *key = reg.Hive().Lookup("software\\classes\\*\\SHELL\\TAVIKADD");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->path, "Software\\Classes\\*\\shell\\TavikAdd");
  ASSERT_EQ(key->values.size(), 2u);
  EXPECT_EQ(key->values[0].name, "Icon");
  EXPECT_EQ(reg.ReadString("Software\\Classes\\*\\shell\\TavikAdd", "icon"), "b");
  EXPECT_EQ(reg.ReadValue("Software\\Classes\\*\\shell\\TavikAdd", "")->number, 7u);
  EXPECT_EQ(reg.ReadString("Software\\Classes\\*\\shell\\TavikAdd", ""), ""); // a number, not a string
  EXPECT_THROW(reg.WriteString("Software\\Missing", "x", "y"), RegistryError);
  EXPECT_TRUE(reg.DeleteValue("Software\\Classes\\*\\shell\\TavikAdd", "icon"));
  EXPECT_FALSE(reg.DeleteValue("Software\\Classes\\*\\shell\\TavikAdd", "icon"));
}

// The whole subtree goes. "TavikOther" stays, because a shared beginning of the name does not make
// it a subkey.
TEST(RegistryHive, DeleteKeyTakesItsSubKeysOnly) {
  MemoryRegistry reg;
  for (const char *k :
       {"A\\Tavik\\shell\\open\\command", "A\\Tavik\\DefaultIcon", "A\\TavikOther\\x", "A\\B"})
    ASSERT_TRUE(reg.OpenKey(k, true));
  EXPECT_TRUE(reg.DeleteKey("a\\tavik"));
  EXPECT_FALSE(reg.DeleteKey("a\\tavik"));
  EXPECT_FALSE(reg.KeyExists("A\\Tavik\\shell"));
  EXPECT_TRUE(reg.KeyExists("A\\TavikOther\\x"));
  EXPECT_TRUE(reg.KeyExists("A\\B"));
}

// The round trip must reproduce the text exactly, including quotes, control characters, a
// character outside the basic plane, and a key name containing "]" and "=". Each damaged text must
// throw rather than parse in part.
TEST(RegistryHive, TextFormRoundTripsAndRefusesDamage) {
  MemoryRegistry reg;
  const QString key = "Software\\Odd ]Name=";
  ASSERT_TRUE(reg.OpenKey(key, true));
  const QString tricky = QString::fromUtf8("\"C:\\a b\" \"%1\"\n\t\r\x01=@;\u00FC\U0001F600");
  reg.WriteString(key, "", tricky);
  reg.WriteString(key, "name \"with\" = quotes", "");
  reg.WriteInteger(key, "NoModify", 0xFFFFFFFFu);
  const QString text = reg.Hive().Serialize();
  const RegistryHive back = RegistryHive::Parse(text);
  EXPECT_EQ(back.Serialize(), text);
  EXPECT_EQ(back.ReadValue(key, "")->text, tricky);
  EXPECT_EQ(back.ReadValue(key, "NAME \"WITH\" = QUOTES")->text, "");
  EXPECT_EQ(back.ReadValue(key, "nomodify")->number, 0xFFFFFFFFu);
  for (const char *damaged : {"\"x\"=\"y\"\n", "[K]\n\"x\"=\"unterminated\n", "[K]\n\"x\"=dword:12\n",
                              "[K]\n@=\"a\"\n@=\"b\"\n", "[K\n", "[K]\n\"x\"=\"bad \\q escape\"\n"})
    EXPECT_THROW(RegistryHive::Parse(QString::fromUtf8(damaged)), RegistryError) << damaged;
}

// Creates the missing "sub" folder and makes the file mode 0600. After both writers finish, 51
// values must remain: 25 from each writer plus the earlier "v".
TEST(FileRegistry, PrivateFileAndNoLostChangesBetweenWriters) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/sub/registry.ini";
  {
    FileRegistry reg(path);
    ASSERT_TRUE(reg.OpenKey("Software\\Tavik", true));
    reg.WriteString("Software\\Tavik", "v", "1");
  }
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FileRegistry(path).ReadString("software\\tavik", "V"), "1");

  // Two writers with their own handles (as two processes would have): every
  // change survives, since each one is made under the lock on a fresh read.
  auto writer = [&](char id) {
    FileRegistry reg(path);
    for (int i = 0; i < 25; ++i)
      reg.WriteString("Software\\Tavik", QString("%1%2").arg(id).arg(i), "x");
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  const RegistryHive hive = RegistryHive::Parse(ReadAll(path));
  EXPECT_EQ(hive.Lookup("Software\\Tavik")->values.size(), 51u);
}

// While the file is damaged, reads find nothing and changes fail by returning false or throwing.
// The file's bytes must stay exactly as written.
TEST(FileRegistry, DamagedHiveIsNeitherUsedNorOverwritten) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/registry.ini";
  const QByteArray damaged = "[Software\\Tavik]\n\"v\"=\"cut off";
  WriteAll(path, damaged);
  FileRegistry reg(path);
  EXPECT_FALSE(reg.KeyExists("Software\\Tavik"));
  EXPECT_FALSE(reg.OpenKey("Software\\Other", true));
  EXPECT_FALSE(reg.ValueExists("Software\\Tavik", "v"));
  EXPECT_FALSE(reg.DeleteKey("Software\\Tavik"));
  EXPECT_THROW(reg.WriteString("Software\\Tavik", "v", "x"), RegistryError);
  EXPECT_EQ(ReadAll(path).toUtf8(), damaged);
}

// The handler receives the hive after each change that is saved: creating the key (without v),
// writing v (with v), deleting it (without v). Its exception must not reach the writer. A delete
// that finds nothing, a read, and any write after the handler is cleared do not call it.
TEST(FileRegistry, ChangeHandlerSeesEverySavedChangeAndCannotFailIt) {
  QTemporaryDir dir;
  FileRegistry reg(dir.path() + "/registry.ini");
  QStringList seen;
  SetRegistryChangeHandler([&seen](const RegistryHive &hive) {
    seen << (hive.ReadValue("Software\\Tavik", "v") ? "with" : "without");
    throw std::runtime_error("entry folder not writable");
  });
  ASSERT_TRUE(reg.OpenKey("Software\\Tavik", true));
  EXPECT_NO_THROW(reg.WriteString("Software\\Tavik", "v", "1"));
  EXPECT_TRUE(reg.DeleteValue("Software\\Tavik", "v"));
  EXPECT_FALSE(reg.DeleteValue("Software\\Tavik", "v")); // no change, no call
  (void)reg.ReadString("Software\\Tavik", "v");          // reads don't call it
  SetRegistryChangeHandler({});
  reg.WriteString("Software\\Tavik", "v", "2");
  EXPECT_EQ(seen, (QStringList{"without", "with", "without"}));
  EXPECT_EQ(reg.ReadString("Software\\Tavik", "v"), "2");
}
