#include "store/tv_menuconfig.h"

#include "store/tv_database.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <stdexcept>

namespace {

using T = TMenuItemType;

constexpr T kAllTypes[] = {T::mitFolder,    T::mitCredential, T::mitApp,      T::mitFile,
                           T::mitSeparator, T::mitBookmark,   T::mitDirectory};

class MenuTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    old_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home_.path().toUtf8());
    db_ = std::make_unique<TTavikDB>();
  }
  void TearDown() override {
    db_.reset();
    qputenv("XDG_CONFIG_HOME", old_);
  }

  // The whole table, one line per row in a fixed order, and fontSize.
  QStringList Dump() {
    auto q = db_->NewQuery("SELECT * FROM menu_nodes ORDER BY parent_id, sort_order, id");
    QStringList out;
    while (q->Step()) {
      QStringList cols;
      for (int i = 0; i < q->ColumnCount(); ++i) cols << q->TextAt(i);
      out << cols.join('|');
    }
    out << "fontSize=" + db_->GetMeta("fontSize", "(none)");
    return out;
  }

  void InsertRow(const QString &id, const QString &parent, const QString &type, int sort,
                 const QString &name = QString()) {
    auto q = db_->NewQuery("INSERT INTO menu_nodes (id, parent_id, name, item_type, sort_order) "
                           "VALUES (:id, :pid, :name, :t, :s)");
    q->BindText(":id", id);
    q->BindText(":pid", parent);
    q->BindText(":name", name.isEmpty() ? id : name);
    q->BindText(":t", type);
    q->BindInt(":s", sort);
    q->Exec();
  }

  QTemporaryDir home_;
  QByteArray old_;
  std::unique_ptr<TTavikDB> db_;
};

// A readable picture of a tree: every field of every node, children nested.
QString Describe(const TMenuNode &n) {
  QString s = QString("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                  .arg(n.ID(), n.Name(), ItemTypeToStr(n.ItemType()), n.EntryID(), n.Path(),
                       n.Arguments(), n.IconData(), n.OpenMode(), n.Expanded() ? "+" : "-");
  if (!n.Children().IsEmpty()) {
    QStringList kids;
    for (const auto &c : n.Children()) {
      EXPECT_EQ(c->Parent(), &n) << c->ID().toStdString();
      kids << Describe(*c);
    }
    s += "{" + kids.join(",") + "}";
  }
  return s;
}

std::string Describe(const TMenuConfig &m) {
  return (Describe(*m.Root()) + " / " + Describe(*m.BookmarkRoot()) + QString(" / %1").arg(m.FontSize()))
      .toStdString();
}

// Fills Parent with a random subtree: every kind, strings that are empty,
// plain or awkward, and children only under folders (others lose theirs on
// loading, by design).
void Grow(TMenuConfig &m, TMenuNode *parent, std::mt19937 &rng, int depth) {
  const QString texts[] = {"", "plain", QString::fromUtf8("één ✓ 🙂"), "it's; --", "C:\\path with spaces\\x.exe",
                           "https://example.com/?a=1&b=2", QString(3000, 'x')};
  auto text = [&] { return texts[rng() % std::size(texts)]; };
  const int count = depth == 0 ? 6 : int(rng() % 4);
  for (int i = 0; i < count; ++i) {
    const T type = kAllTypes[rng() % std::size(kAllTypes)];
    TMenuNode *n = m.CreateNewNode(parent, type);
    if (rng() % 2) n->SetName(text());
    n->SetEntryID(text());
    n->SetPath(text());
    n->SetArguments(text());
    n->SetIconData(text());
    n->SetOpenMode(text());
    n->SetExpanded(rng() % 2);
    if (type == T::mitFolder && depth < 4) Grow(m, n, rng, depth + 1);
  }
}

// Scripted GUIDs: the given ones first, random ones after.
class ScriptedConfig : public TMenuConfig {
public:
  std::deque<QUuid> next;

protected:
  QUuid NewGuid() override {
    if (next.empty()) return TMenuConfig::NewGuid();
    QUuid u = next.front();
    next.pop_front();
    return u;
  }
};

} // namespace

TEST(MenuItemType, StoredTexts) {
  const char *texts[] = {"folder", "credential", "app", "file", "separator", "bookmark", "directory"};
  for (size_t i = 0; i < std::size(kAllTypes); ++i) {
    EXPECT_EQ(ItemTypeToStr(kAllTypes[i]), texts[i]);
    EXPECT_EQ(StrToItemType(texts[i]), kAllTypes[i]);
  }
  EXPECT_EQ(ItemTypeToStr(static_cast<T>(42)), "folder");
  for (const char *other : {"Bookmark", "APP", "", "link", " file"})
    EXPECT_EQ(StrToItemType(other), T::mitFolder) << other;
}

TEST(MenuNode, ChildrenOwnershipAndParents) {
  TMenuConfig m;
  TMenuNode *a = m.CreateNewNode(nullptr, T::mitFolder);
  TMenuNode *b = m.CreateNewNode(nullptr, T::mitApp);
  TMenuNode *c = m.CreateNewNode(a, T::mitFile);
  EXPECT_EQ(a->Parent(), m.Root());
  EXPECT_EQ(c->Parent(), a);
  EXPECT_EQ(m.Root()->IndexOf(b), 1);
  EXPECT_EQ(m.Root()->IndexOf(c), -1);

  // Move b into a at the front, the way the windows do it.
  std::unique_ptr<TMenuNode> moved = m.Root()->RemoveChild(b);
  ASSERT_EQ(moved.get(), b);
  EXPECT_EQ(b->Parent(), nullptr);
  a->Children().Insert(0, std::move(moved));
  EXPECT_EQ(b->Parent(), a);
  EXPECT_EQ(a->IndexOf(b), 0);
  EXPECT_EQ(a->IndexOf(c), 1);

  // A foreign node: only its Parent is cleared.
  EXPECT_EQ(m.Root()->RemoveChild(c), nullptr);
  EXPECT_EQ(c->Parent(), nullptr);
  c->SetParent(a);

  // A node can't go into its own subtree (it would own itself).
  std::unique_ptr<TMenuNode> detached = m.Root()->RemoveChild(a);
  EXPECT_THROW(c->Children().Add(std::move(detached)), std::invalid_argument);
  EXPECT_EQ(detached.get(), a); // not consumed on failure
  EXPECT_THROW(a->Children().Insert(5, std::make_unique<TMenuNode>()), std::out_of_range);
  m.Root()->Children().Add(std::move(detached));

  a->Children().Delete(0); // frees b
  EXPECT_EQ(a->Children().Count(), 1);
  EXPECT_TRUE(a->Children().Remove(c));
  EXPECT_FALSE(a->Children().Remove(a)); // not a child of itself
  EXPECT_EQ(a->Children().Count(), 0);
}

TEST(MenuConfig, NewNodesGetTypeNamesAndUniqueIDs) {
  TMenuConfig m;
  EXPECT_EQ(m.Root()->ID(), "root");
  EXPECT_EQ(m.Root()->Name(), "Root");
  EXPECT_EQ(m.BookmarkRoot()->ID(), "bookmarks");
  EXPECT_EQ(m.BookmarkRoot()->Name(), "Bookmarks");
  EXPECT_EQ(m.FontSize(), 9);

  const char *names[] = {"Nieuwe menumap", "", "Nieuw programma", "Nieuwe snelkoppeling",
                         "", "Nieuwe bladwijzer", "Nieuwe directory"};
  const QRegularExpression idForm("^[0-9a-f]{8}$");
  for (size_t i = 0; i < std::size(kAllTypes); ++i) {
    TMenuNode *n = m.CreateNewNode(i % 2 ? m.BookmarkRoot() : nullptr, kAllTypes[i]);
    EXPECT_EQ(n->Name(), names[i]);
    EXPECT_EQ(n->ItemType(), kAllTypes[i]);
    EXPECT_TRUE(idForm.match(n->ID()).hasMatch()) << n->ID().toStdString();
    EXPECT_EQ(n->Parent(), i % 2 ? m.BookmarkRoot() : m.Root());
    EXPECT_EQ(n->Parent()->Children()[n->Parent()->Children().Count() - 1], n); // appended last
    EXPECT_TRUE(n->Path().isEmpty() && n->EntryID().isEmpty() && !n->Expanded());
  }

  // A drawn ID that is already taken is drawn again.
  ScriptedConfig s;
  const QUuid first("{0A1B2C3D-1111-2222-3333-444455556666}");
  s.next = {first, first, QUuid("{0A1B2C3D-9999-2222-3333-444455556666}"),
            QUuid("{FFFF0000-1111-2222-3333-444455556666}")};
  EXPECT_EQ(s.CreateNewNode(nullptr, T::mitApp)->ID(), "0a1b2c3d");
  EXPECT_EQ(s.CreateNewNode(nullptr, T::mitApp)->ID(), "ffff0000");
  EXPECT_TRUE(s.next.empty());
}

TEST(MenuConfig, FindNodeByID) {
  TMenuConfig m;
  TMenuNode *folder = m.CreateNewNode(nullptr, T::mitFolder);
  TMenuNode *deep = m.CreateNewNode(folder, T::mitBookmark);
  TMenuNode *inBookmarks = m.CreateNewNode(m.BookmarkRoot(), T::mitBookmark);
  TMenuNode *twinMenu = m.CreateNewNode(folder, T::mitApp);
  TMenuNode *twinBook = m.CreateNewNode(m.BookmarkRoot(), T::mitApp);
  twinMenu->SetID("twin");
  twinBook->SetID("twin");
  EXPECT_EQ(m.FindNodeByID("root"), m.Root());
  EXPECT_EQ(m.FindNodeByID("bookmarks"), m.BookmarkRoot());
  EXPECT_EQ(m.FindNodeByID(deep->ID()), deep);
  EXPECT_EQ(m.FindNodeByID(inBookmarks->ID()), inBookmarks);
  EXPECT_EQ(m.FindNodeByID("twin"), twinMenu);
  EXPECT_EQ(m.FindNodeByID("TWIN"), nullptr);
  EXPECT_EQ(m.FindNodeByID("nothere"), nullptr);
  const QString gone = deep->ID();
  folder->Children().Delete(0);
  EXPECT_EQ(m.FindNodeByID(gone), nullptr);
}

TEST_F(MenuTest, SaveThenLoadGivesTheSameTrees) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    TMenuConfig saved;
    Grow(saved, saved.Root(), rng, 0);
    Grow(saved, saved.BookmarkRoot(), rng, 0);
    saved.SetFontSize(8 + int(seed));
    saved.SaveToDB(*db_);

    TMenuConfig loaded;
    loaded.CreateNewNode(nullptr, T::mitApp); // replaced by the load
    loaded.LoadFromDB(*db_);
    ASSERT_EQ(Describe(loaded), Describe(saved)) << "seed " << seed;

    // Sort orders are 0, 1, 2, ... within each parent.
    auto q = db_->NewQuery("SELECT parent_id, group_concat(sort_order) FROM "
                           "(SELECT parent_id, sort_order FROM menu_nodes ORDER BY parent_id, sort_order) "
                           "GROUP BY parent_id");
    while (q->Step()) {
      const QStringList orders = q->TextAt(1).split(',');
      for (int i = 0; i < orders.size(); ++i) EXPECT_EQ(orders[i], QString::number(i)) << "seed " << seed;
    }
  }
}

TEST_F(MenuTest, AFailingSaveRollsBackAndKeepsTheStoredRows) {
  TMenuConfig m;
  TMenuNode *folder = m.CreateNewNode(nullptr, T::mitFolder);
  m.CreateNewNode(folder, T::mitApp);
  m.CreateNewNode(m.BookmarkRoot(), T::mitBookmark);
  m.SetFontSize(11);
  m.SaveToDB(*db_);
  const QStringList before = Dump();

  // A duplicate ID (not produced by the program) hits the primary key late
  // in the save, after the delete and several inserts.
  TMenuNode *dup = m.CreateNewNode(m.BookmarkRoot(), T::mitBookmark);
  dup->SetID(folder->ID());
  m.SetFontSize(20);
  const std::string model = Describe(m);
  EXPECT_THROW(m.SaveToDB(*db_), tvplatform::SqliteError);
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(Describe(m), model);
  EXPECT_FALSE(db_->Connection().InTransaction());

  // The store is fully usable afterwards.
  dup->SetID("unique01");
  m.SaveToDB(*db_);
  TMenuConfig loaded;
  loaded.LoadFromDB(*db_);
  EXPECT_EQ(Describe(loaded), Describe(m));
}

TEST_F(MenuTest, LoadingEdgeCases) {
  TMenuConfig m;
  m.LoadFromDB(*db_);
  EXPECT_EQ(m.Root()->Children().Count(), 0);
  EXPECT_EQ(m.BookmarkRoot()->Children().Count(), 0);
  EXPECT_EQ(m.FontSize(), 9);

  db_->SetMeta("fontSize", "abc");
  m.SetFontSize(30);
  m.LoadFromDB(*db_);
  EXPECT_EQ(m.FontSize(), 9);
  db_->SetMeta("fontSize", "14");
  m.LoadFromDB(*db_);
  EXPECT_EQ(m.FontSize(), 14);

  // Rows in reverse sort order come back sorted; an unknown type is a folder
  // whose children load; a bookmark's children are not loaded; NULL columns
  // read as empty strings.
  InsertRow("b", "root", "app", 1);
  InsertRow("a", "root", "Weird", 0);
  InsertRow("a1", "a", "file", 0);
  InsertRow("bm", "bookmarks", "bookmark", 0);
  InsertRow("bm1", "bm", "bookmark", 0);
  InsertRow("orphan", "deleted-parent", "app", 0);
  m.LoadFromDB(*db_);
  EXPECT_EQ(Describe(m), "root|Root|folder||||||-{a|a|folder||||||-{a1|a1|file||||||-},b|b|app||||||-}"
                         " / bookmarks|Bookmarks|folder||||||-{bm|bm|bookmark||||||-} / 14");
  // The next save drops the rows that were not loaded.
  m.SaveToDB(*db_);
  auto q = db_->NewQuery("SELECT group_concat(id) FROM (SELECT id FROM menu_nodes ORDER BY id)");
  ASSERT_TRUE(q->Step());
  EXPECT_EQ(q->TextAt(0), "a,a1,b,bm");
  q.reset();

  // A save writes the children of any node; loading keeps only a folder's.
  m.FindNodeByID("b")->AddChild()->SetID("b1");
  m.SaveToDB(*db_);
  TMenuConfig again;
  again.LoadFromDB(*db_);
  EXPECT_EQ(again.FindNodeByID("b1"), nullptr);
  EXPECT_NE(again.FindNodeByID("b"), nullptr);
}

// Hand-edited rows that would make the walk go round for ever: a row that
// carries a root's ID (under itself or under the other root). Such rows are
// skipped and the rest loads.
TEST_F(MenuTest, RowsThatWouldMakeACycleAreSkipped) {
  struct Row {
    const char *id, *parent, *type;
    int sort;
  };
  struct Case {
    const char *name;
    std::vector<Row> rows;
    const char *expected;
  } cases[] = {
      {"root under itself", {{"root", "root", "folder", 0}, {"x", "root", "app", 1}},
       "root|Root|folder||||||-{x|x|app||||||-} / bookmarks|Bookmarks|folder||||||- / 9"},
      {"each root under the other",
       {{"bookmarks", "root", "folder", 0}, {"root", "bookmarks", "folder", 0}, {"y", "bookmarks", "app", 1}},
       "root|Root|folder||||||- / bookmarks|Bookmarks|folder||||||-{y|y|app||||||-} / 9"},
      {"root deep below itself",
       {{"f", "root", "folder", 0}, {"g", "f", "folder", 0}, {"root", "g", "folder", 0}},
       "root|Root|folder||||||-{f|f|folder||||||-{g|g|folder||||||-}} / bookmarks|Bookmarks|folder||||||- / 9"},
  };
  for (const Case &c : cases) {
    db_->ExecSQL("DELETE FROM menu_nodes");
    for (const Row &r : c.rows) InsertRow(r.id, r.parent, r.type, r.sort);
    TMenuConfig m;
    m.LoadFromDB(*db_);
    EXPECT_EQ(Describe(m), c.expected) << c.name;
  }
}

TEST_F(MenuTest, TheProgramWideStoreIsUsedWithoutAnArgument) {
  TMenuConfig m;
  ASSERT_EQ(AppDatabase, nullptr);
  EXPECT_THROW(m.SaveToDB(), std::runtime_error);
  AppDatabase = db_.get();
  m.CreateNewNode(nullptr, T::mitFolder);
  m.SaveToDB();
  TMenuConfig loaded;
  loaded.LoadFromDB();
  AppDatabase = nullptr;
  EXPECT_EQ(Describe(loaded), Describe(m));
}
