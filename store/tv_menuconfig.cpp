#include "store/tv_menuconfig.h"

#include "store/tv_database.h"

#include <QSet>

#include <stdexcept>

namespace {

struct TypeText {
  TMenuItemType type;
  const char *text;
};

constexpr TypeText kTypeTexts[] = {
    {TMenuItemType::mitFolder, "folder"},       {TMenuItemType::mitCredential, "credential"},
    {TMenuItemType::mitApp, "app"},             {TMenuItemType::mitFile, "file"},
    {TMenuItemType::mitSeparator, "separator"}, {TMenuItemType::mitBookmark, "bookmark"},
    {TMenuItemType::mitDirectory, "directory"},
};

const QString kRootID = QStringLiteral("root");
const QString kBookmarksID = QStringLiteral("bookmarks");

TTavikDB &ProgramDatabase() {
  if (!AppDatabase) throw std::runtime_error("the database is not open");
  return *AppDatabase;
}

} // namespace

QString ItemTypeToStr(TMenuItemType type) {
  for (const TypeText &t : kTypeTexts)
    if (t.type == type) return QString::fromLatin1(t.text);
  return QStringLiteral("folder");
}

TMenuItemType StrToItemType(const QString &text) {
  for (const TypeText &t : kTypeTexts)
    if (text == QLatin1String(t.text)) return t.type;
  return TMenuItemType::mitFolder;
}

// ---- TMenuNodeList ----------------------------------------------------------

TMenuNode *TMenuNodeList::Item(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("menu node index out of range");
  return items_[size_t(index)].get();
}

int TMenuNodeList::IndexOf(const TMenuNode *node) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == node) return int(i);
  return -1;
}

void TMenuNodeList::Adopt(TMenuNode *node) {
  if (!node) throw std::invalid_argument("no menu node");
  // A node inside its own subtree would own itself and never be freed.
  for (const TMenuNode *p = owner_; p; p = p->Parent())
    if (p == node) throw std::invalid_argument("a menu node can't go into its own subtree");
  node->SetParent(owner_);
}

TMenuNode *TMenuNodeList::Add(std::unique_ptr<TMenuNode> &&node) {
  return Insert(Count(), std::move(node));
}

TMenuNode *TMenuNodeList::Insert(int index, std::unique_ptr<TMenuNode> &&node) {
  if (index < 0 || index > Count()) throw std::out_of_range("menu node index out of range");
  Adopt(node.get());
  TMenuNode *raw = node.get();
  items_.insert(items_.begin() + index, std::move(node));
  return raw;
}

std::unique_ptr<TMenuNode> TMenuNodeList::Extract(TMenuNode *node) {
  const int i = IndexOf(node);
  return i < 0 ? nullptr : ExtractAt(i);
}

std::unique_ptr<TMenuNode> TMenuNodeList::ExtractAt(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("menu node index out of range");
  std::unique_ptr<TMenuNode> node = std::move(items_[size_t(index)]);
  items_.erase(items_.begin() + index);
  node->SetParent(nullptr);
  return node;
}

void TMenuNodeList::Delete(int index) { ExtractAt(index); }

bool TMenuNodeList::Remove(TMenuNode *node) { return Extract(node) != nullptr; }

void TMenuNodeList::Clear() {
  Storage gone;
  gone.swap(items_);
}

// ---- TMenuNode --------------------------------------------------------------

TMenuNode::TMenuNode() : FChildren(this) {}

TMenuNode::~TMenuNode() = default;

TMenuNode *TMenuNode::AddChild() { return FChildren.Add(std::make_unique<TMenuNode>()); }

std::unique_ptr<TMenuNode> TMenuNode::RemoveChild(TMenuNode *node) {
  if (!node) return nullptr;
  std::unique_ptr<TMenuNode> out = FChildren.Extract(node);
  node->SetParent(nullptr);
  return out;
}

// ---- TMenuConfig ------------------------------------------------------------

TMenuConfig::TMenuConfig()
    : FRoot(std::make_unique<TMenuNode>()), FBookmarkRoot(std::make_unique<TMenuNode>()) {
  FRoot->SetID(kRootID);
  FRoot->SetName(QStringLiteral("Root"));
  FBookmarkRoot->SetID(kBookmarksID);
  FBookmarkRoot->SetName(QStringLiteral("Bookmarks"));
}

TMenuConfig::~TMenuConfig() {
  FBookmarkRoot.reset();
  FRoot.reset();
}

QUuid TMenuConfig::NewGuid() { return QUuid::createUuid(); }

QString TMenuConfig::GenerateNodeID() {
  // The first field of the GUID; drawn again while it is taken, since a
  // duplicate would make every later save fail on the primary key.
  for (;;) {
    const QString id = NewGuid().toString(QUuid::WithBraces).mid(1, 8).toLower();
    if (!FindNodeByID(id)) return id;
  }
}

TMenuNode *TMenuConfig::CreateNewNode(TMenuNode *parent, TMenuItemType type) {
  if (!parent) parent = FRoot.get();
  TMenuNode *node = parent->AddChild();
  node->SetID(GenerateNodeID());
  node->SetItemType(type);
  switch (type) {
  case TMenuItemType::mitFolder: node->SetName(QStringLiteral("Nieuwe menumap")); break;
  case TMenuItemType::mitApp: node->SetName(QStringLiteral("Nieuw programma")); break;
  case TMenuItemType::mitFile: node->SetName(QStringLiteral("Nieuwe snelkoppeling")); break;
  case TMenuItemType::mitBookmark: node->SetName(QStringLiteral("Nieuwe bladwijzer")); break;
  case TMenuItemType::mitDirectory: node->SetName(QStringLiteral("Nieuwe directory")); break;
  case TMenuItemType::mitSeparator:
  case TMenuItemType::mitCredential: break;
  }
  return node;
}

namespace {

TMenuNode *FindIn(TMenuNode *node, const QString &id) {
  if (node->ID() == id) return node;
  for (const auto &child : node->Children())
    if (TMenuNode *hit = FindIn(child.get(), id)) return hit;
  return nullptr;
}

struct StoredRow {
  QString id, name, itemType, entryId, path, arguments, iconData, openMode;
  bool expanded = false;
};

// Loads the children of Parent, and depth-first those of every folder among
// them. Seen holds every ID loaded so far (the roots' included); a row whose
// ID is already there would close a cycle and is skipped.
void LoadChildren(TTavikDB &db, TMenuNode *parent, QSet<QString> &seen) {
  std::vector<StoredRow> rows;
  {
    auto q = db.NewQuery(QStringLiteral("SELECT * FROM menu_nodes WHERE parent_id = :pid ORDER BY sort_order"));
    q->BindText(QStringLiteral(":pid"), parent->ID());
    while (q->Step()) {
      StoredRow r;
      r.id = q->Text(QStringLiteral("id"));
      r.name = q->Text(QStringLiteral("name"));
      r.itemType = q->Text(QStringLiteral("item_type"));
      r.entryId = q->Text(QStringLiteral("entry_id"));
      r.path = q->Text(QStringLiteral("path"));
      r.arguments = q->Text(QStringLiteral("arguments"));
      r.iconData = q->Text(QStringLiteral("icon_data"));
      r.openMode = q->Text(QStringLiteral("open_mode"));
      r.expanded = q->Int(QStringLiteral("expanded")) != 0;
      rows.push_back(std::move(r));
    }
  }
  for (StoredRow &r : rows) {
    if (seen.contains(r.id)) continue;
    seen.insert(r.id);
    TMenuNode *node = parent->AddChild();
    node->SetID(r.id);
    node->SetName(r.name);
    node->SetItemType(StrToItemType(r.itemType));
    node->SetEntryID(r.entryId);
    node->SetPath(r.path);
    node->SetArguments(r.arguments);
    node->SetIconData(r.iconData);
    node->SetOpenMode(r.openMode);
    node->SetExpanded(r.expanded);
    if (node->ItemType() == TMenuItemType::mitFolder) LoadChildren(db, node, seen);
  }
}

void WriteNode(tvplatform::SqliteQuery &ins, const TMenuNode &node, const QString &parentId, int sort) {
  ins.BindText(QStringLiteral(":id"), node.ID());
  ins.BindText(QStringLiteral(":pid"), parentId);
  ins.BindText(QStringLiteral(":name"), node.Name());
  ins.BindText(QStringLiteral(":itype"), ItemTypeToStr(node.ItemType()));
  ins.BindText(QStringLiteral(":eid"), node.EntryID());
  ins.BindText(QStringLiteral(":path"), node.Path());
  ins.BindText(QStringLiteral(":args"), node.Arguments());
  ins.BindText(QStringLiteral(":icon"), node.IconData());
  ins.BindText(QStringLiteral(":omode"), node.OpenMode());
  ins.BindInt(QStringLiteral(":exp"), node.Expanded() ? 1 : 0);
  ins.BindInt(QStringLiteral(":sort"), sort);
  ins.Exec();
  int j = 0;
  for (const auto &child : node.Children()) WriteNode(ins, *child, node.ID(), j++);
}

} // namespace

TMenuNode *TMenuConfig::FindNodeByID(const QString &id) const {
  if (TMenuNode *hit = FindIn(FRoot.get(), id)) return hit;
  return FindIn(FBookmarkRoot.get(), id);
}

void TMenuConfig::LoadFromDB(TTavikDB &db) {
  FRoot->Children().Clear();
  FBookmarkRoot->Children().Clear();
  QSet<QString> seen{kRootID, kBookmarksID};
  LoadChildren(db, FRoot.get(), seen);
  LoadChildren(db, FBookmarkRoot.get(), seen);
  bool ok = false;
  const int size = db.GetMeta(QStringLiteral("fontSize"), QStringLiteral("9")).toInt(&ok, 10);
  FFontSize = ok ? size : 9;
}

void TMenuConfig::LoadFromDB() { LoadFromDB(ProgramDatabase()); }

void TMenuConfig::SaveToDB(TTavikDB &db) {
  db.BeginTransaction();
  try {
    db.ExecSQL(QStringLiteral("DELETE FROM menu_nodes"));
    auto ins = db.NewQuery(QStringLiteral(
        "INSERT INTO menu_nodes (id, parent_id, name, item_type, entry_id, path, arguments, icon_data, "
        "open_mode, expanded, sort_order) VALUES (:id, :pid, :name, :itype, :eid, :path, :args, :icon, "
        ":omode, :exp, :sort)"));
    int i = 0;
    for (const auto &child : FRoot->Children()) WriteNode(*ins, *child, kRootID, i++);
    i = 0;
    for (const auto &child : FBookmarkRoot->Children()) WriteNode(*ins, *child, kBookmarksID, i++);
    ins.reset();
    db.SetMeta(QStringLiteral("fontSize"), QString::number(FFontSize));
    db.Commit();
  } catch (...) {
    db.Rollback();
    throw;
  }
}

void TMenuConfig::SaveToDB() { SaveToDB(ProgramDatabase()); }
