// What dropped files become in the menu model, without a window: program and
// web links read from their files, good and broken, the Dropzone folder, the
// move into the desktop's drop folder, and a failed save that leaves the
// model and the file as they were.
#include "desktop/tv_menudrops.h"
#include "platform/folders.h"
#include "store/tv_database.h"
#include "store/tv_menuconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Parent folders are made first, so cases can write into folders that do not exist yet, such as
// in/ or Bureaublad/DropZone. An ASSERT inside a void helper only returns from the helper, so the
// calling test goes on after a failed open.
void WriteFile(const QString &path, const QByteArray &data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// A file that can't be opened reads as "<missing>" rather than as empty bytes, so a moved-away or
// never-written file can't pass a comparison with empty content.
QByteArray ReadFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Names of a node's children, folders with their children in brackets.
QString Shape(const TMenuNode *node) {
  // For example, a root with a folder Dropzone holding Editor and plan gives
  // "Dropzone[Editor,plan]". An empty folder gives "Dropzone[]" and a non-folder of that name
  // gives plain "Dropzone", which is how the cases tell the two apart.
  QStringList parts;
  for (const auto &c : node->Children())
    parts << (c->ItemType() == TMenuItemType::mitFolder ? c->Name() + "[" + Shape(c.get()) + "]" : c->Name());
  return parts.join(",");
}

class MenuDrops : public ::testing::Test {
protected:
  void SetUp() override {
    // SetUp deletes the work folder under the home folder, so it refuses to run unless HOME points
    // into a test home.
    ASSERT_TRUE(qEnvironmentVariable("HOME").contains("/testhome/")) << "run through ctest";
    work = QDir::homePath() + "/work";
    // Every test starts without leftover files, since the checks expect exact free names such as
    // "notes (3).txt".
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    db = std::make_unique<TTavikDB>();
    // AppDatabase is the global that saves go through. Tests set it to null to make a save fail,
    // and TearDown clears it before the database it points to is destroyed.
    AppDatabase = db.get();
  }
  void TearDown() override {
    AppDatabase = nullptr;
    db.reset();
  }
  // Saving fails while the database is away.
  void DatabaseAway() { AppDatabase = nullptr; }

  QString work;
  std::unique_ptr<TTavikDB> db;
  TMenuConfig config;
};

TEST_F(MenuDrops, LinksAreReadFromTheirFiles) {
  // The Shell case expects the bare "sh" in Exec to come back as this absolute path, with the %U
  // field code dropped from the arguments.
  const QString sh = QStandardPaths::findExecutable("sh");
  ASSERT_FALSE(sh.isEmpty());
  // An expected type of mitFile means neither reader may return an item for that file.
  const struct {
    const char *file;
    QByteArray content; // null: a folder of that name
    TMenuItemType type; // mitFile: no item
    QString path, args;
  } cases[] = {
      // Program links.
      {"Shell.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c \"echo hi\" %U\n",
       TMenuItemType::mitApp, sh, "-c \"echo hi\""},
      {"Editor.desktop", "[Desktop Entry]\nType=Application\nExec=/opt/editor\n", TMenuItemType::mitApp,
       "/opt/editor", ""},
      {".verborgen.desktop", "[Desktop Entry]\nType=Application\nExec=/opt/x\n", TMenuItemType::mitApp,
       "/opt/x", ""},
      {"Onbekend.desktop", "[Desktop Entry]\nType=Application\nExec=no-such-program-here\n",
       TMenuItemType::mitFile, "", ""},
      {"Relatief.desktop", "[Desktop Entry]\nType=Application\nExec=../bin/sh\n", TMenuItemType::mitFile, "",
       ""},
      {"Leeg.desktop", "[Desktop Entry]\nType=Application\nExec=\n", TMenuItemType::mitFile, "", ""},
      {"Geensectie.desktop", "Type=Application\nExec=/opt/x\n", TMenuItemType::mitFile, "", ""},
      {"Rommel.desktop", QByteArray("\x00\xff[\n=\x01\n", 7), TMenuItemType::mitFile, "", ""},
      {"Map.desktop", QByteArray(), TMenuItemType::mitFile, "", ""},
      {"Oud.lnk", "L", TMenuItemType::mitFile, "", ""},
      // Web links; a desktop entry of type Link carries a URL, no command.
      {"Web.desktop", "[Desktop Entry]\nType=Link\nURL=https://x.nl/\n", TMenuItemType::mitBookmark,
       "https://x.nl/", ""},
      {"Nieuws.url", "[InternetShortcut]\nURL=https://nos.nl/\n", TMenuItemType::mitBookmark,
       "https://nos.nl/", ""},
      {"Leeg.url", "[InternetShortcut]\nIconIndex=0\nURL=\n", TMenuItemType::mitFile, "", ""},
      {"Verkeerd.url", "[Desktop Entry]\nURL=https://x.nl/\n", TMenuItemType::mitFile, "", ""},
      {"Kruis.desktop", "[InternetShortcut]\nURL=https://x.nl/\n", TMenuItemType::mitFile, "", ""},
      {"Rommel.url", QByteArray("\x00\xff[InternetShortcut\nURL\n", 24), TMenuItemType::mitFile, "", ""},
      {"Map.url", QByteArray(), TMenuItemType::mitFile, "", ""},
      // Addresses the browser never opens are no web links.
      {"Script.url", "[InternetShortcut]\nURL=javascript:alert(document.cookie)\n", TMenuItemType::mitFile,
       "", ""},
      {"Data.url", "[InternetShortcut]\nURL=data:text/html,hallo\n", TMenuItemType::mitFile, "", ""},
      {"VB.url", "[InternetShortcut]\nURL=vbscript:msgbox\n", TMenuItemType::mitFile, "", ""},
      {"Lokaal.url", "[InternetShortcut]\nURL=file:///etc/passwd\n", TMenuItemType::mitFile, "", ""},
      {"Script.desktop", "[Desktop Entry]\nType=Link\nURL=JavaScript:alert(1)\n", TMenuItemType::mitFile, "",
       ""},
      {"Data.desktop", "[Desktop Entry]\nType=Link\nURL=data:text/html,hallo\n", TMenuItemType::mitFile, "",
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = work + "/" + c.file;
    // A null QByteArray makes a folder that carries a link file's name, so the readers must reject
    // folders as well as bad text.
    if (c.content.isNull())
      ASSERT_TRUE(QDir().mkpath(path));
    else
      WriteFile(path, c.content);
    const std::optional<TDroppedItem> app = ReadProgramLink(path);
    const std::optional<TDroppedItem> web = ReadWebLink(path);
    // The expected type picks which reader's result is checked, and the other reader must return
    // nothing.
    const std::optional<TDroppedItem> &item = c.type == TMenuItemType::mitBookmark ? web : app;
    // A desktop entry is one or the other, never both.
    EXPECT_FALSE(c.type == TMenuItemType::mitBookmark ? app : web);
    // The ASSERT stops before the lines below would dereference an empty optional.
    ASSERT_EQ(item.has_value(), c.type != TMenuItemType::mitFile);
    if (!item) continue;
    EXPECT_EQ(item->Type, c.type);
    // The name is the file name without its last extension. The next lines show that a leading dot
    // does not count as an extension, so ".bashrc" stays whole.
    EXPECT_EQ(item->Name, NameWithoutExtension(c.file));
    EXPECT_EQ(item->Path, c.path);
    EXPECT_EQ(item->Arguments, c.args);
  }
  EXPECT_EQ(NameWithoutExtension("/a/.verborgen.desktop"), ".verborgen");
  EXPECT_EQ(NameWithoutExtension("/a/.bashrc"), ".bashrc");
  // A file that does not exist yields no item from either reader.
  EXPECT_FALSE(ReadWebLink(work + "/weg.url"));
  EXPECT_FALSE(ReadProgramLink(work + "/weg.desktop"));
}

// Every item lands in the first folder named exactly "Dropzone" of its tree;
// a failed save takes back what it added, also a folder it made.
TEST_F(MenuDrops, ItemsLandInTheDropzoneFolderAndAFailedSaveTakesThemBack) {
  // The fields are type, name, path and arguments, in the order the checks below read them.
  const TDroppedItem item{TMenuItemType::mitApp, "Nieuw", "/opt/nieuw", "--x"};
  const struct {
    const char *name;
    // The before step builds the starting tree. The saves flag says whether the database stays
    // reachable, and shape is the expected tree afterwards, both in memory and as reloaded.
    std::function<void(TMenuNode *root)> before;
    bool saves;
    QString shape;
  } cases[] = {
      {"no folder yet", [](TMenuNode *) {}, true, "Dropzone[Nieuw]"},
      {"case counts, and so does the type",
       [&](TMenuNode *root) {
         config.CreateNewNode(root, TMenuItemType::mitFolder)->SetName("dropzone");
         config.CreateNewNode(root, TMenuItemType::mitFile)->SetName("Dropzone");
       },
       true, "dropzone[],Dropzone,Dropzone[Nieuw]"},
      {"the first of two",
       [&](TMenuNode *root) {
         config.CreateNewNode(root, TMenuItemType::mitFolder)->SetName("Dropzone");
         config.CreateNewNode(root, TMenuItemType::mitFolder)->SetName("Dropzone");
       },
       true, "Dropzone[Nieuw],Dropzone[]"},
      {"failed save, new folder", [](TMenuNode *) {}, false, ""},
      {"failed save, existing folder",
       [&](TMenuNode *root) {
         TMenuNode *zone = config.CreateNewNode(root, TMenuItemType::mitFolder);
         zone->SetName("Dropzone");
         config.CreateNewNode(zone, TMenuItemType::mitFile)->SetName("Oud");
       },
       false, "Dropzone[Oud]"},
  };
  // Each case runs once on the program tree and once on the bookmark tree, through a pointer to a
  // member function.
  for (TMenuNode *(TMenuConfig::*root)() const : {&TMenuConfig::Root, &TMenuConfig::BookmarkRoot})
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      // Both trees are cleared on each round, so the reloaded config shows only the nodes this
      // round saved.
      config.Root()->Children().Clear();
      config.BookmarkRoot()->Children().Clear();
      TMenuNode *tree = (config.*root)();
      c.before(tree);
      // The database is restored on every round because a failing case before it took it away.
      AppDatabase = db.get();
      if (!c.saves) DatabaseAway();
      if (c.saves) {
        const TMenuNode *added = AddToDropzone(config, tree, item);
        EXPECT_EQ(added->Path(), "/opt/nieuw");
        EXPECT_EQ(added->Arguments(), "--x");
        // A second config loaded from the database shows that the save reached storage, not only
        // the model in memory.
        TMenuConfig stored;
        stored.LoadFromDB();
        EXPECT_EQ(Shape((stored.*root)()), c.shape);
      } else {
        // A failed save throws. The check after it expects "" for the new-folder case, so the
        // Dropzone folder the call made is removed again. The existing-folder case keeps
        // "Dropzone[Oud]" as it was.
        EXPECT_THROW(AddToDropzone(config, tree, item), std::exception);
      }
      EXPECT_EQ(Shape(tree), c.shape);
    }
}

TEST_F(MenuDrops, FilesMoveIntoTheDropFolderNeverOverAnother) {
  // The drop folder is nested two levels deep and already holds notes.txt and notes (2).txt, so
  // the next free name is notes (3).txt.
  const QString drop = work + "/Bureaublad/DropZone";
  WriteFile(drop + "/notes.txt", "al hier");
  WriteFile(drop + "/notes (2).txt", "ook al hier");
  // A folder named a.tar.gz takes that name. The expected "a.tar (2).gz" shows the counter goes
  // before the last extension only.
  ASSERT_TRUE(QDir().mkpath(drop + "/a.tar.gz")); // a folder takes the name too
  // Names that hold place markers of a format text.
  WriteFile(drop + "/50%2 off.txt", "al hier");
  // The expected targets keep the % text unchanged, so building the numbered name must not replace
  // these markers.
  WriteFile(drop + "/a%3.txt", "al hier");
  WriteFile(drop + "/%1 (%2)%3", "al hier");
  const struct {
    const char *file;
    // An empty target means the call returns "" and nothing is moved.
    QString target; // empty: not moved
  } cases[] = {
      {"in/notes.txt", drop + "/notes (3).txt"},
      {"in/a.tar.gz", drop + "/a.tar (2).gz"},
      {"in/LEESMIJ", drop + "/LEESMIJ"},
      {"in/50%2 off.txt", drop + "/50%2 off (2).txt"},
      {"in/a%3.txt", drop + "/a%3 (2).txt"},
      {"in/%1 (%2)%3", drop + "/%1 (%2)%3 (2)"},
      {"in/.bashrc", drop + "/.bashrc"},
      {"in/Map", ""}, // a folder
      {"in/weg.txt", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const QString src = work + "/" + c.file;
    // Map becomes a folder and weg.txt is never written, and neither is moved. Every other source
    // holds its own relative path as content, so the bytes can be checked after the move.
    if (QString(c.file) == "in/Map")
      ASSERT_TRUE(QDir().mkpath(src));
    else if (QString(c.file) != "in/weg.txt")
      WriteFile(src, c.file);
    EXPECT_EQ(MoveIntoDropFolder(src, drop), c.target);
    if (c.target.isEmpty()) continue;
    // After a move the source is gone and the target holds the source's bytes.
    EXPECT_FALSE(QFileInfo::exists(src));
    EXPECT_EQ(ReadFile(c.target), c.file);
  }
  // The files already in the drop folder keep their content, so no move wrote over them.
  EXPECT_EQ(ReadFile(drop + "/notes.txt"), "al hier");
  EXPECT_EQ(ReadFile(drop + "/notes (2).txt"), "ook al hier");

  // A drop folder that can't be made moves nothing.
  WriteFile(work + "/blok", "x");
  WriteFile(work + "/in/b.txt", "b");
  // blok is a plain file, so blok/DropZone can't be made. The move returns "" and b.txt stays
  // where it was.
  EXPECT_EQ(MoveIntoDropFolder(work + "/in/b.txt", work + "/blok/DropZone"), "");
  EXPECT_EQ(ReadFile(work + "/in/b.txt"), "b");
  EXPECT_TRUE(DropFolderPath().endsWith("/DropZone"));
  // The drop folder sits directly inside the platform desktop folder. cleanPath removes a trailing
  // slash or dots before the comparison.
  EXPECT_EQ(QFileInfo(DropFolderPath()).absolutePath(), QDir::cleanPath(tvplatform::DesktopDir()));
}

// The whole drops: an item saved in its tree, or on any failure the model as
// it was and the dropped file where it was.
TEST_F(MenuDrops, AFailedDropLeavesModelAndFileAsTheyWere) {
  const QString drop = work + "/DropZone";
  WriteFile(work + "/Nieuws.url", "[InternetShortcut]\nURL=https://nos.nl/\n");
  WriteFile(work + "/Editor.desktop", "[Desktop Entry]\nType=Application\nExec=/opt/editor\n");
  WriteFile(work + "/plan.pdf", "pdf");
  // Each drop call accepts only its own kind, so a program link given to DropWebLink, a web link
  // given to DropProgramLink, and a missing file each return false.
  EXPECT_FALSE(DropWebLink(config, work + "/Editor.desktop"));
  EXPECT_FALSE(DropProgramLink(config, work + "/Nieuws.url"));
  EXPECT_FALSE(DropFile(config, work + "/weg.pdf", drop));

  // With the database away every save fails. The file stays in work, nothing reaches the drop
  // folder, and both trees stay empty, without the Dropzone folder either.
  DatabaseAway();
  EXPECT_FALSE(DropWebLink(config, work + "/Nieuws.url"));
  EXPECT_FALSE(DropProgramLink(config, work + "/Editor.desktop"));
  EXPECT_FALSE(DropFile(config, work + "/plan.pdf", drop));
  EXPECT_EQ(ReadFile(work + "/plan.pdf"), "pdf");
  EXPECT_FALSE(QFileInfo::exists(drop + "/plan.pdf"));
  EXPECT_EQ(Shape(config.Root()), "");
  EXPECT_EQ(Shape(config.BookmarkRoot()), "");

  // Once the database is back, program links and files land in the program tree's Dropzone in drop
  // order, and the web link goes to the bookmark tree. The file's item is named plan and points at
  // its moved copy in the drop folder.
  AppDatabase = db.get();
  EXPECT_TRUE(DropWebLink(config, work + "/Nieuws.url"));
  EXPECT_TRUE(DropProgramLink(config, work + "/Editor.desktop"));
  EXPECT_TRUE(DropFile(config, work + "/plan.pdf", drop));
  TMenuConfig stored;
  stored.LoadFromDB();
  EXPECT_EQ(Shape(stored.Root()), "Dropzone[Editor,plan]");
  EXPECT_EQ(Shape(stored.BookmarkRoot()), "Dropzone[Nieuws]");
  EXPECT_EQ(stored.Root()->Children()[0]->Children()[1]->Path(), drop + "/plan.pdf");
}

} // namespace
