// The menu window: the tree built from the model, its sizing and placement,
// Ctrl+wheel, the icon cache, the drawing of the rows, the hiding rules and
// system commands, and the vault it holds (seeding, hand-over, auto-lock,
// close). Text is measured in DejaVu Sans so sizes match everywhere.
#include "browser/frm_bookmarkbar.h"
#include "desktop/frm_entry.h"
#include "desktop/frm_main.h"
#include "desktop/frm_password.h"
#include "desktop/frm_settings.h"
#include "desktop/tv_csvimport.h"
#include "desktop/tv_menudraw.h"
#include "desktop/tv_menuicons.h"
#include "platform/file_dialogs.h"
#include "platform/folders.h"
#include "platform/handover.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "store/tv_database.h"
#include "store/tv_menuconfig.h"
#include "support/menu_chain.h"
#include "support/menu_window_fixture.h"
#include "support/test_support.h"
#include "vault/tv_vault.h"
#include "vault/vault_test_util.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <malloc.h>
#include <memory>

using tvtest::CheapVault;

namespace {

// ---------------------------------------------------------------------------
// The window

// Icons by key: a red square for the extensions and paths it knows, nothing
// for the rest; counts every question.
class TCountingIcons final : public IMenuIconSource {
public:
  QIcon ShellItemIcon(const QString &path) override { return Answer("shell " + path); }
  QIcon FileOwnIcon(const QString &path) override { return Answer("own " + path); }
  QIcon ExtensionIcon(const QString &ext) override { return Answer("ext " + ext); }
  QIcon FolderIcon() override { return Answer("folder"); }

  QIcon Answer(const QString &question) {
    asked << question;
    for (const QString &k : known)
      if (question.endsWith(k)) {
        QPixmap pm(32, 32);
        pm.fill(Qt::red);
        return QIcon(pm);
      }
    return {};
  }
  QStringList asked;
  QStringList known{".txt", "folder", "own.desktop"};
};

class TLauncherDouble final : public IMenuLauncher {
public:
  TLauncherDouble() {
    window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setGeometry(300, 40, 72, 72);
  }
  QWidget *LauncherWindow() override { return window.get(); }
  bool IsMinimizedToTaskbar() override { return minimized; }
  void RestoreFromTaskbar() override { ++restored; }
  std::unique_ptr<QWidget> window;
  bool minimized = false;
  int restored = 0;
};

// The browser windows as calls: "take", "hide", "drop", "open <url>",
// "refresh" and "close". A missing browser window refuses an address.
class TBrowserDouble final : public IMenuBrowser {
public:
  void TakeVault(TVault &v, TMenuConfig &c) override {
    calls << "take";
    vault = &v;
    config = &c;
  }
  void WithdrawVault() override { calls << "withdraw"; }
  void HideForLock() override { calls << "hide"; }
  void DropVault() override { calls << "drop"; }
  bool OpenURL(const QString &url) override {
    calls << "open " + url;
    return window;
  }
  void RefreshBookmarkBar() override { calls << "refresh"; }
  void CloseBrowser() override { calls << "close"; }
  QStringList calls;
  TVault *vault = nullptr;
  TMenuConfig *config = nullptr;
  bool window = true;
};

const QString kPassphrase = QStringLiteral("juist");

QString DefaultVaultPath() {
  return tvplatform::JoinPath(tvplatform::AppDataDir(), "tavik.vault");
}

// A vault file at the default place with entries of (name, group).
std::unique_ptr<TVault> MakeVault(const std::vector<std::pair<QString, QString>> &entries) {
  auto v = CheapVault();
  v->NewVault(kPassphrase, DefaultVaultPath());
  for (const auto &[name, group] : entries)
    v->AddEntry(name, "https://" + name.toLower() + ".nl/", "u", "p", group, "");
  v->Save();
  return v;
}

// A lock as the session brings it: its start here, the rest from the event
// loop, which this serves until the passphrase dialog has been answered.
void LockAndWait(TMainForm &AForm) {
  AForm.LockVault();
  for (int i = 0; i < 1000 && AForm.Locking(); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_FALSE(AForm.Locking()) << "the lock did not end";
}

// Calls Answer with the dialog of type T once it is shown modally.
template <class T> void AnswerModal(std::function<void(T &)> answer) {
  auto *poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    if (auto *form = qobject_cast<T *>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      answer(*form);
    }
  });
  poll->start(10);
}

// Calls Answer with the passphrase dialog once it is shown modally.
void AnswerUnlockDialog(std::function<void(TPasswordForm &)> answer) {
  AnswerModal<TPasswordForm>(std::move(answer));
}

// Every file dialog picks Chosen.
class TChosenFile final : public tvplatform::IFileDialogs {
public:
  std::optional<QString> OpenFile(QWidget *, const tvplatform::FileDialogOptions &) override {
    return Chosen;
  }
  std::optional<QString> SaveFile(QWidget *, const tvplatform::FileDialogOptions &) override {
    return Chosen;
  }
  QString Chosen;
};

class MenuWindow : public tvtest::TMenuWindowFixture {
protected:
  MenuWindow() : TMenuWindowFixture(icons) {}
  void BeforeWindow() override { TPasswordForm::SetVaultFactoryForTests(CheapVault); }
  void AfterWindow() override { TPasswordForm::SetVaultFactoryForTests(nullptr); }

  QStringList RowTexts() const {
    QStringList out;
    for (QTreeWidgetItemIterator it(form->TreeView); *it; ++it)
      out << QString(TMenuTreeView::Level(*it), QLatin1Char(' ')) + (*it)->text(0);
    return out;
  }
  QRect WorkArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
  int RowHeight() const { return MenuRowHeight(form->TreeFontPixelHeight()); }
  QImage TreeImage() const { return form->TreeView->viewport()->grab().toImage(); }
  void SendWheel(int delta, bool ctrl) {
    QWidget *vp = form->TreeView->viewport();
    QWheelEvent ev(QPointF(20, 20), vp->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, delta),
                   Qt::NoButton, ctrl ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &ev);
  }
  void Unlock(std::vector<std::pair<QString, QString>> entries = {}) { form->InitVault(MakeVault(entries)); }

  TCountingIcons icons;
};

TEST_F(MenuWindow, CreatedHiddenWithEmptyVaultAndStateCleared) {
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->Unlocked());
  EXPECT_FALSE(form->Initialized());
  EXPECT_FALSE(form->MenuVisible());
  ASSERT_NE(form->Vault(), nullptr);
  EXPECT_EQ(form->Vault()->EntryCount(), 0);
  EXPECT_EQ(form->SettingsFile(), tvplatform::JoinPath(tvplatform::AppDataDir(), "tavik.ini"));
  EXPECT_EQ(form->AutoLockTimer()->interval(), 86400000);
  EXPECT_FALSE(form->AutoLockTimer()->isActive());
  EXPECT_EQ(form->TreeFontSize(), 9);
  EXPECT_EQ(form->windowTitle(), "Tavik");
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE((form->windowFlags() & Qt::Tool) == Qt::Tool);
}

TEST_F(MenuWindow, EmptyMenuShowsFixedRowsAtMinimumSize) {
  form->ShowMenuAt(100, 80);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->MenuVisible());
  EXPECT_EQ(RowTexts(), QStringList({"-", "\u2699 Instellingen", "About Tavik...", "Afsluiten"}));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(form->GetMenuNode(form->TreeView->topLevelItem(i)), nullptr);
  EXPECT_EQ(form->VisibleRowCount(), 4);
  if (form->TreeView->logicalDpiY() == 96) {
    EXPECT_EQ(form->TreeView->ItemHeight(), 26);
  }
  EXPECT_EQ(form->TreeView->ItemHeight(), RowHeight());
  EXPECT_EQ(form->TreeView->visualItemRect(form->TreeView->topLevelItem(1)).height(), RowHeight());
  // 4 x 26 + 6 = 110 is below the minimum.
  EXPECT_EQ(form->ClientHeight(), 150);
  int fixedWidth = 0;
  for (const char *t : {"-", "\u2699 Instellingen", "About Tavik...", "Afsluiten"})
    fixedWidth = std::max(fixedWidth, MenuRowNeededWidth(TMenuRowKind::Fixed, 0, t, form->TreeView->font(),
                                                         form->TreeFontPixelHeight()));
  EXPECT_EQ(form->ClientWidth(), std::max(150, fixedWidth));
  // The frame adds two pixels on every side.
  EXPECT_EQ(form->size(), QSize(form->ClientWidth() + 4, form->ClientHeight() + 4));
  EXPECT_EQ(form->pos(), QPoint(100, 80));
}

TEST_F(MenuWindow, TreeFollowsModelWithoutBookmarks) {
  TMenuNode *work = Add(Config().Root(), TMenuItemType::mitFolder, "Werk");
  work->SetExpanded(true);
  TMenuNode *editor = Add(work, TMenuItemType::mitApp, "Editor", "/usr/bin/editor");
  Add(work, TMenuItemType::mitBookmark, "Verborgen", "https://x.nl/");
  TMenuNode *old = Add(work, TMenuItemType::mitFolder, "Oud"); // collapsed
  TMenuNode *deep = Add(old, TMenuItemType::mitFile, "Brief", "/home/u/brief.odt");
  Add(Add(Config().Root(), TMenuItemType::mitBookmark, "Ook weg"), TMenuItemType::mitFolder,
      "Onder bladwijzer");
  Add(Config().Root(), TMenuItemType::mitSeparator, "genegeerd");
  Add(Config().Root(), TMenuItemType::mitDirectory, "Downloads", "/home/u/Downloads");
  Add(Config().Root(), TMenuItemType::mitCredential, "Bank");
  form->BuildTree();

  EXPECT_EQ(RowTexts(), QStringList({"Werk", " Editor", " Oud", "  Brief", "------------", "Downloads",
                                     "Bank", "-", "\u2699 Instellingen", "About Tavik...", "Afsluiten"}));
  // Rows inside the collapsed folder don't count.
  EXPECT_EQ(form->VisibleRowCount(), 10);
  EXPECT_EQ(form->GetMenuNode(form->FindTreeNode(editor)), editor);
  EXPECT_EQ(form->FindTreeNode(nullptr), nullptr);
  EXPECT_EQ(form->FindTreeNode(Config().BookmarkRoot()), nullptr);
  EXPECT_TRUE(form->FindTreeNode(work)->isExpanded());
  EXPECT_FALSE(form->FindTreeNode(old)->isExpanded());

  // Expanding to a node opens its folders but leaves the model's flags.
  work->SetExpanded(false);
  form->BuildTree();
  form->ExpandToNode(deep);
  EXPECT_TRUE(form->FindTreeNode(work)->isExpanded());
  EXPECT_TRUE(form->FindTreeNode(old)->isExpanded());
  EXPECT_FALSE(work->Expanded());
  EXPECT_FALSE(old->Expanded());
  EXPECT_EQ(form->VisibleRowCount(), 11);
  form->ExpandToNode(Config().Root()); // nothing to do
  form->BuildTree();
  EXPECT_FALSE(form->FindTreeNode(work)->isExpanded());

  // A renamed node shows its new name after UpdateNodeText.
  editor->SetName("Kladblok");
  form->ExpandToNode(editor);
  form->UpdateNodeText(form->FindTreeNode(editor));
  EXPECT_EQ(form->FindTreeNode(editor)->text(0), "Kladblok");
}

// Rows of a tree of any depth are made, replaced and freed: the widget's own
// clearing freed them by recursion.
TEST_F(MenuWindow, DeepTreeRowsAreBuiltReplacedAndFreed) {
  tvtest::GrowChain(Config().Root(), tvtest::kDeepChain);
  form->BuildTree();
  ASSERT_EQ(form->TreeView->topLevelItemCount(), 5);
  EXPECT_EQ(form->GetMenuNode(form->TreeView->topLevelItem(0)), Config().Root()->Children()[0]);
  form->BuildTree();
  EXPECT_EQ(form->TreeView->topLevelItemCount(), 5);
  form.reset();
}

TEST_F(MenuWindow, WidthCountsCollapsedRowsAndNeverShrinksBelowMinimum) {
  TMenuNode *folder = Add(Config().Root(), TMenuItemType::mitFolder, "Map");
  const QString longName = "Een heel erg lange documentnaam die breed uitvalt";
  Add(folder, TMenuItemType::mitFile, longName, "/home/u/lang.pdf");
  form->ShowMenuAt(50, 50);
  const int expected = MenuRowNeededWidth(TMenuRowKind::ProgramOrDocument, 1, longName,
                                          form->TreeView->font(), form->TreeFontPixelHeight());
  EXPECT_GT(expected, 150);
  EXPECT_EQ(form->ClientWidth(), expected);
  form->FindTreeNode(folder)->setExpanded(true);
  form->AdjustMenuWidth();
  EXPECT_EQ(form->ClientWidth(), expected);

  // The kinds measure differently: a folder in bold with its glyph, other
  // kinds after four spaces.
  const QFont f = form->TreeView->font();
  QFont bold = f;
  bold.setBold(true);
  EXPECT_EQ(MenuRowNeededWidth(TMenuRowKind::Folder, 2, "Map", f, 12),
            56 + 32 + QFontMetrics(bold).horizontalAdvance("\u25B6 Map"));
  EXPECT_EQ(MenuRowNeededWidth(TMenuRowKind::Other, 0, "Map", f, 12),
            32 + QFontMetrics(f).horizontalAdvance("    Map"));
  EXPECT_EQ(MenuRowNeededWidth(TMenuRowKind::ProgramOrDocument, 0, "Map", f, 12),
            32 + 16 + QFontMetrics(f).horizontalAdvance("Map"));
}

TEST_F(MenuWindow, TallMenuIsCutAndPlacedInsideWorkArea) {
  for (int i = 0; i < 60; ++i)
    Add(Config().Root(), TMenuItemType::mitApp, QString("Programma %1").arg(i));
  const QRect work = WorkArea();
  form->ShowMenuAt(work.right() - 20, work.bottom() - 20);
  EXPECT_EQ(form->ClientHeight(), MenuClientHeight(64, RowHeight(), work.height()));
  EXPECT_EQ(form->ClientHeight(), std::max(150, work.height() * 75 / 100));
  // Moved left and up so the whole window lies inside.
  EXPECT_EQ(form->frameGeometry().right(), work.right());
  EXPECT_EQ(form->frameGeometry().bottom(), work.bottom());
  EXPECT_TRUE(form->TreeView->verticalScrollBar()->maximum() > 0);
}

TEST_F(MenuWindow, CtrlWheelChangesAndSavesFontSizeWithinLimits) {
  for (int i = 0; i < 60; ++i)
    Add(Config().Root(), TMenuItemType::mitApp, QString("Programma %1").arg(i));
  form->ShowMenuAt(0, 0);
  const struct {
    int start, delta;
    bool ctrl;
    int size;
    bool saved, scrolled;
  } cases[] = {
      {9, 120, true, 10, true, false},   {9, -120, true, 8, true, false},  {9, 0, true, 8, true, false},
      {24, 120, true, 24, false, false}, {8, -120, true, 8, false, false}, {9, -120, false, 9, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.delta << (c.ctrl ? " ctrl" : ""));
    form->SetMenuFontSize(c.start);
    form->TreeView->verticalScrollBar()->setValue(0);
    {
      // A marker in the store that only a save replaces.
      TMenuConfig marker;
      marker.SetFontSize(15);
      marker.SaveToDB();
    }
    SendWheel(c.delta, c.ctrl);
    EXPECT_EQ(form->TreeFontSize(), c.size);
    EXPECT_EQ(Stored()->FontSize(), c.saved ? c.size : 15);
    EXPECT_EQ(form->TreeView->verticalScrollBar()->value() > 0, c.scrolled);
    EXPECT_EQ(form->TreeView->ItemHeight(), RowHeight());
  }
  form->SetMenuFontSize(40);
  EXPECT_EQ(form->TreeFontSize(), 24);
  form->SetMenuFontSize(2);
  EXPECT_EQ(form->TreeFontSize(), 8);
}

TEST_F(MenuWindow, FontSizeFromStoreAtCreation) {
  Config().SetFontSize(14);
  form->SaveFontSize(); // the form's own size, 9, goes into the store
  EXPECT_EQ(Stored()->FontSize(), 9);
  {
    TMenuConfig cfg;
    cfg.SetFontSize(14);
    cfg.SaveToDB();
  }
  TMainForm second;
  EXPECT_EQ(second.TreeFontSize(), 14);
  EXPECT_EQ(second.TreeView->ItemHeight(),
            MenuRowHeight(MenuFontPixelHeight(14, second.TreeView->logicalDpiY())));
}

TEST_F(MenuWindow, FontChangeWhileShownRedocksUnderLauncher) {
  TLauncherDouble launcher;
  form->SetLauncher(&launcher);
  for (int i = 0; i < 5; ++i)
    Add(Config().Root(), TMenuItemType::mitApp, QString("P%1").arg(i));
  form->ShowMenuAt(10, 10);
  form->SetMenuFontSize(16);
  const int rowHeight = RowHeight();
  EXPECT_EQ(form->ClientHeight(), MenuClientHeight(9, rowHeight, WorkArea().height()));
  EXPECT_EQ(form->pos(), QPoint(300, 112));

  // Near the right edge the same clamps apply.
  const QRect work = WorkArea();
  launcher.window->move(work.right() - 30, 40);
  form->SetMenuFontSize(17);
  EXPECT_EQ(form->frameGeometry().right(), work.right());
  EXPECT_EQ(form->y(), 112);

  // Hidden, the place is left alone.
  form->HideMenu();
  const QPoint before = form->pos();
  form->SetMenuFontSize(10);
  EXPECT_EQ(form->pos(), before);
}

TEST_F(MenuWindow, IconsAreLookedUpOncePerKey) {
  const QString dir = QDir(tvplatform::TempDir()).filePath("icons");
  QDir().mkpath(dir);
  const QString ownEntry = QDir(dir).filePath("own.desktop");
  QFile f(ownEntry);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();

  const struct {
    QString path, key, question;
    bool icon;
  } cases[] = {
      {"/home/u/a.TXT", ".txt", "ext .txt", true},
      {"/home/u/b.txt", ".txt", "", true}, // shares the cached icon
      {"/home/u/geen_extensie", ".unknown", "ext .unknown", false},
      {"/home/u.map/leesmij", ".unknown", "", false}, // a dot in a folder is no extension
      {"Shell:AppsFolder\\Onbekend", "shell:appsfolder\\onbekend", "shell Shell:AppsFolder\\Onbekend", false},
      {"/opt/weg/Prog.EXE", "/opt/weg/prog.exe", "ext .exe", false}, // missing program: generic icon, own key
      {ownEntry, ownEntry.toLower(), "own " + ownEntry, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    icons.asked.clear();
    EXPECT_EQ(!form->GetIconForPath(c.path).isNull(), c.icon);
    EXPECT_EQ(icons.asked, c.question.isEmpty() ? QStringList() : QStringList{c.question});
    ASSERT_EQ(form->IconMap().count(c.key), 1u);
    // Asked again: from the cache, also when the lookup failed.
    icons.asked.clear();
    form->GetIconForPath(c.path);
    EXPECT_TRUE(icons.asked.isEmpty());
  }
  EXPECT_FALSE(form->GetFolderIcon().isNull());
  EXPECT_EQ(form->IconMap().count("__dir__"), 1u);

  // Painting the rows again asks nothing.
  Add(Config().Root(), TMenuItemType::mitFile, "Tekst", "/home/u/c.txt");
  Add(Config().Root(), TMenuItemType::mitApp, "Weg", "Shell:AppsFolder\\Onbekend");
  Add(Config().Root(), TMenuItemType::mitDirectory, "Map", "/home/u");
  form->ShowMenuAt(0, 0);
  icons.asked.clear();
  TreeImage();
  TreeImage();
  EXPECT_TRUE(icons.asked.isEmpty()) << icons.asked.join(", ").toStdString();

  form->DestroyIcons();
  EXPECT_TRUE(form->IconMap().empty());
}

// Whether any pixel of the rectangle differs from Colour.
bool AnyPixelBut(const QImage &img, const QRect &r, QColor colour) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (img.pixelColor(x, y) != colour) return true;
  return false;
}

bool AnyPixelOf(const QImage &img, const QRect &r, QColor colour) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (img.pixelColor(x, y) == colour) return true;
  return false;
}

TEST_F(MenuWindow, RowsAreDrawnByKind) {
  TMenuNode *work = Add(Config().Root(), TMenuItemType::mitFolder, "Werk");
  work->SetExpanded(true);
  TMenuNode *editor = Add(work, TMenuItemType::mitApp, "Editor", "/usr/bin/editor");
  TMenuNode *sep = Add(work, TMenuItemType::mitSeparator, "");
  TMenuNode *notes = Add(work, TMenuItemType::mitFile, "Notities", "/home/u/notities.txt");
  TMenuNode *topSep = Add(Config().Root(), TMenuItemType::mitSeparator, "");
  Add(Config().Root(), TMenuItemType::mitDirectory, "Downloads", "/home/u/Downloads");
  form->ShowMenuAt(40, 40);
  QApplication::processEvents();
  QDir().mkpath(tvtest::ArtifactsDir());
  EXPECT_TRUE(form->grab().save(QDir(tvtest::ArtifactsDir()).filePath("menu_window.png")));

  const QPalette pal = QApplication::palette("QMenu");
  const QColor menu = pal.color(QPalette::Active, QPalette::Window);
  const QColor gray = pal.color(QPalette::Disabled, QPalette::WindowText);
  const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
  ASSERT_NE(menu, gray);
  const int w = form->TreeView->viewport()->width();
  auto rowOf = [&](TMenuNode *n) { return form->TreeView->RowRect(form->FindTreeNode(n)); };
  QImage img = TreeImage();

  // A separator shows nothing but its connector lines.
  const QRect topSepRow = rowOf(topSep);
  EXPECT_FALSE(AnyPixelBut(img, topSepRow, menu));
  const QRect sepRow = rowOf(sep);
  EXPECT_FALSE(AnyPixelBut(img, sepRow.adjusted(36, 0, 0, 0), menu)); // the stub ends at 34
  EXPECT_TRUE(AnyPixelOf(img, QRect(20, sepRow.top(), 5, 3), gray));  // vertical connector at x = 22
  // The document's cached icon, the program without one drawn as text only.
  const QRect notesRow = rowOf(notes);
  EXPECT_TRUE(AnyPixelOf(img, QRect(36, notesRow.top(), 12, notesRow.height()), QColor(Qt::red)));
  const QRect editorRow = rowOf(editor);
  EXPECT_FALSE(AnyPixelOf(img, editorRow, QColor(Qt::red)));
  EXPECT_TRUE(AnyPixelBut(img, editorRow.adjusted(40, 0, 0, 0), menu)); // its text
  // The divider: a gray line from 8 to width - 8.
  const QRect divider =
      form->TreeView->RowRect(form->TreeView->topLevelItem(form->TreeView->topLevelItemCount() - 4));
  const int mid = divider.top() + divider.height() / 2;
  EXPECT_EQ(img.pixelColor(w / 2, mid), gray);
  EXPECT_EQ(img.pixelColor(4, mid), menu);
  EXPECT_FALSE(AnyPixelBut(img, QRect(0, divider.top(), w, 4), menu));

  // The hot row is white to its right edge, in bold.
  EXPECT_EQ(img.pixelColor(w - 2, editorRow.center().y()), menu);
  QMouseEvent move(QEvent::MouseMove, QPointF(w / 2, editorRow.center().y()),
                   form->TreeView->viewport()->mapToGlobal(QPointF(w / 2, editorRow.center().y())),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(form->TreeView->viewport(), &move);
  ASSERT_EQ(form->TreeView->HotItem(), form->FindTreeNode(editor));
  img = TreeImage();
  EXPECT_EQ(img.pixelColor(w - 2, editorRow.center().y()), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(w - 2, notesRow.center().y()), menu);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(form->TreeView, &leave);
  EXPECT_EQ(form->TreeView->HotItem(), nullptr);

  // The drop indicator, by zone.
  const struct {
    TDropZone zone;
    QPoint marked, clear;
  } zones[] = {
      {TDropZone::dzAbove, {w / 2, notesRow.top()}, {w / 2, notesRow.bottom() - 1}},
      {TDropZone::dzBelow, {w / 2, notesRow.bottom()}, {w / 2, notesRow.top()}},
      {TDropZone::dzInto, {2, notesRow.center().y()}, {w / 2, notesRow.top()}},
  };
  for (const auto &z : zones) {
    SCOPED_TRACE(int(z.zone));
    form->SetDropTarget(form->FindTreeNode(notes), z.zone);
    img = TreeImage();
    EXPECT_EQ(img.pixelColor(z.marked), highlight);
    EXPECT_NE(img.pixelColor(z.clear), highlight);
  }
  form->SetDropTarget(nullptr, TDropZone::dzInto);
  img = TreeImage();
  EXPECT_FALSE(AnyPixelOf(img, notesRow, highlight));
}

// The first pixel where two images of one size differ, as "x,y: colour
// against colour"; empty when they are the same.
std::string FirstDifference(const QImage &a, const QImage &b) {
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return QString("%1,%2: %3 against %4")
            .arg(x)
            .arg(y)
            .arg(a.pixelColor(x, y).name(), b.pixelColor(x, y).name())
            .toStdString();
  return {};
}

// The bookmark dropdown shows folders too: a folder row there looks exactly
// as in the menu window, plain, under the mouse, and with each drop mark.
TEST_F(MenuWindow, AFolderRowLooksAsInTheBookmarkDropdown) {
  // In both: a folder A, open, holding the closed folder Werk and one more row.
  const auto shape = [&](TMenuNode *root, TMenuItemType sibling) {
    TMenuNode *a = Add(root, TMenuItemType::mitFolder, "A");
    a->SetExpanded(true);
    TMenuNode *werk = Add(a, TMenuItemType::mitFolder, "Werk");
    Add(werk, sibling, "binnen", "https://binnen.example/");
    Add(a, sibling, "Daarna", "https://daarna.example/");
    return werk;
  };
  TMenuNode *menuWerk = shape(Config().Root(), TMenuItemType::mitSeparator);
  TMenuNode *shown = Add(Config().BookmarkRoot(), TMenuItemType::mitFolder, "Bladwijzers");
  TMenuNode *dropWerk = shape(shown, TMenuItemType::mitBookmark);
  Add(shown, TMenuItemType::mitBookmark, "Laatste", "https://laatste.example/");
  form->ShowMenuAt(40, 40);
  QWidget host;
  TBookmarkBar bar(&host);
  bar.SetMenuConfig(&Config());
  TBookmarkDropdownForm dropdown(&bar);
  dropdown.SetTreeFontSize(form->TreeFontSize());
  dropdown.ShowFolder(shown, 400, 40);
  ASSERT_EQ(dropdown.RowHeight(), RowHeight());

  QTreeWidgetItem *menuRow = form->FindTreeNode(menuWerk);
  auto *dropRow = static_cast<TDropdownItem *>(dropdown.ItemOf(dropWerk));
  ASSERT_TRUE(menuRow && dropRow);
  ASSERT_EQ(TMenuTreeView::Level(menuRow), 1);
  ASSERT_EQ(TMenuTreeView::Level(dropRow), 1);
  const QRect rect(0, 0, 200, RowHeight());
  const auto paint = [&](const std::function<void(QPainter &)> &draw) {
    QImage image(rect.size(), QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter p(&image);
    draw(p);
    return image;
  };
  const auto menuImage = [&] {
    return paint([&](QPainter &p) { form->TreeViewCustomDrawItem(p, menuRow, rect); });
  };
  const auto dropImage = [&] {
    return paint([&](QPainter &p) { dropdown.TreeCustomDrawItem(p, dropRow, rect); });
  };
  const auto mouse = [](TMenuTreeView *tree, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QWidget *vp = tree->viewport();
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(type, QPointF(at), vp->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(vp, &ev);
  };

  EXPECT_EQ(FirstDifference(menuImage(), dropImage()), "") << "plain";
  const QImage plain = menuImage();

  // Under the mouse: in the dropdown while another row is dragged over it.
  TMenuTreeView *dropTree = dropdown.Tree();
  const QRect dropRect = dropTree->visualItemRect(dropRow);
  const QPoint from = dropTree->visualItemRect(dropdown.ItemOf(shown->Children()[1])).center();
  mouse(dropTree, QEvent::MouseButtonPress, from, Qt::LeftButton);
  dropTree->DragTimerTick();
  mouse(dropTree, QEvent::MouseMove, from + QPoint(0, 6), Qt::LeftButton);
  ASSERT_TRUE(dropTree->Dragging());
  const QRect menuRect = form->TreeView->visualItemRect(menuRow);
  mouse(form->TreeView, QEvent::MouseMove, menuRect.center(), Qt::NoButton);
  ASSERT_EQ(form->TreeView->HotItem(), menuRow);
  const struct {
    TDropZone zone;
    int y; // within the row
  } zones[] = {
      {TDropZone::dzAbove, 2}, {TDropZone::dzInto, RowHeight() / 2}, {TDropZone::dzBelow, RowHeight() - 2}};
  for (const auto &z : zones) {
    SCOPED_TRACE(int(z.zone));
    mouse(dropTree, QEvent::MouseMove, QPoint(dropRect.center().x(), dropRect.top() + z.y), Qt::LeftButton);
    ASSERT_EQ(dropdown.DropZone(), z.zone);
    ASSERT_EQ(dropTree->HotItem(), dropRow);
    form->SetDropTarget(menuRow, z.zone);
    const QImage marked = menuImage();
    EXPECT_NE(marked, plain);
    EXPECT_EQ(FirstDifference(marked, dropImage()), "");
  }
  dropTree->CancelDrag();
  form->SetDropTarget(nullptr, TDropZone::dzNone);
}

TEST_F(MenuWindow, HidingRulesWaitForTheFirstVault) {
  QWidget other;
  other.setGeometry(500, 300, 50, 50);
  form->ShowMenuAt(10, 10);
  // Before the first vault: deactivation leaves the window alone.
  form->WMActivateApp(false);
  form->FormDeactivate();
  EXPECT_TRUE(form->isVisible());

  Unlock();
  const struct {
    const char *how;
    std::function<void()> act;
  } ways[] = {
      {"the application is deactivated", [&] { form->WMActivateApp(false); }},
      {"another window is activated",
       [&] {
         other.activateWindow();
         QApplication::processEvents();
       }},
      {"Esc on the tree",
       [&] {
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(form->TreeView, &esc);
       }},
  };
  for (const auto &way : ways) {
    SCOPED_TRACE(way.how);
    // Another window of the program is active when the menu opens.
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    form->ShowMenuAt(10, 10);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), form.get());
    // Showing and activating the menu does not hide it.
    ASSERT_TRUE(form->isVisible());
    ASSERT_TRUE(form->MenuVisible());
    way.act();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->MenuVisible());
    other.hide();
  }
  form->WMActivateApp(true); // activation hides nothing
}

TEST_F(MenuWindow, RestoreAndMaximiseBringTheLauncherNotTheMenu) {
  TLauncherDouble launcher;
  form->SetLauncher(&launcher);
  EXPECT_FALSE(form->WMSysCommand(tvplatform::kScRestore));
  form->RestoreRequested();
  EXPECT_EQ(launcher.restored, 0);
  EXPECT_FALSE(launcher.window->isVisible());

  Unlock();
  const struct {
    uint32_t command;
    bool minimized, handled;
    int restored;
    bool shown;
  } cases[] = {
      {tvplatform::kScRestore, true, true, 1, false},
      {tvplatform::kScRestore, false, true, 0, true},
      {kScMaximize, true, true, 1, false},
      {kScMaximize | 2, false, true, 0, true},
      {0xF020 /* minimise */, true, false, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.command << (c.minimized ? " minimised" : ""));
    launcher.window->hide();
    launcher.restored = 0;
    launcher.minimized = c.minimized;
    EXPECT_EQ(form->WMSysCommand(c.command), c.handled);
    EXPECT_EQ(launcher.restored, c.restored);
    EXPECT_EQ(launcher.window->isVisible(), c.shown);
    EXPECT_FALSE(form->isVisible());
  }
  // A second start's restore takes the same way.
  launcher.window->hide();
  launcher.minimized = false;
  form->RestoreRequested();
  EXPECT_TRUE(launcher.window->isVisible());
  EXPECT_FALSE(form->isVisible());

  // A launcher that is gone is not called.
  launcher.window.reset();
  launcher.minimized = true;
  EXPECT_TRUE(form->WMSysCommand(tvplatform::kScRestore));
  EXPECT_EQ(launcher.restored, 0);
}

// ---------------------------------------------------------------------------
// The vault in the menu window

TEST_F(MenuWindow, InitVaultSeedsFoldersFromGroupsOnce) {
  int replaced = 0;
  form->OnVaultReplaced = [&](TVault &) { ++replaced; };
  auto vault = MakeVault({{"Gmail", "A/Mail"},
                          {"ING", "A/Bank"},
                          {"Jira", "werk"},
                          {"Wiki", "Werk"},
                          {"Intra", "/Werk"},
                          {"Nu", ""},
                          {"Post", "A/Mail"}});
  TVault *raw = vault.get();
  form->InitVault(std::move(vault));
  EXPECT_EQ(form->Vault(), raw);
  EXPECT_EQ(replaced, 1);
  EXPECT_TRUE(form->Unlocked());
  EXPECT_TRUE(form->Initialized());
  EXPECT_TRUE(form->AutoLockTimer()->isActive());

  // The model: sub-folders in sorted order first, then bookmarks in vault order.
  std::function<QString(const TMenuNode *)> describe = [&](const TMenuNode *n) {
    QStringList parts;
    for (const auto &c : n->Children()) {
      const bool folder = c->ItemType() == TMenuItemType::mitFolder;
      parts << (folder ? "[" + c->Name() + "]" + describe(c.get()) : c->Name());
    }
    return parts.isEmpty() ? QString() : "(" + parts.join(" ") + ")";
  };
  EXPECT_EQ(describe(Config().Root()),
            "([]([Werk](Intra)) [A]([Bank](ING) [Mail](Gmail Post)) [werk](Jira) Wiki Nu)");
  TMenuNode *gmail = Config().Root()->Children()[1]->Children()[1]->Children()[0];
  EXPECT_EQ(gmail->ItemType(), TMenuItemType::mitBookmark);
  EXPECT_EQ(gmail->Path(), "https://gmail.nl/");
  EXPECT_TRUE(Config().BookmarkRoot()->Children().IsEmpty());
  // Saved, and the tree shows the folders but no bookmarks.
  EXPECT_EQ(describe(Stored()->Root()), describe(Config().Root()));
  EXPECT_EQ(RowTexts(), QStringList({"", " Werk", "A", " Bank", " Mail", "werk", "-", "\u2699 Instellingen",
                                     "About Tavik...", "Afsluiten"}));

  // Taking the same vault again seeds nothing more.
  form->InitVault(nullptr);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(Config().Root()->Children().Count(), 5);
}

TEST_F(MenuWindow, SeedingLeavesFilledOrEmptyMenusAlone) {
  // A root with only a hidden bookmark is not seeded.
  Add(Config().Root(), TMenuItemType::mitBookmark, "Eigen");
  form->InitVault(MakeVault({{"Gmail", "Mail"}}));
  EXPECT_EQ(Config().Root()->Children().Count(), 1);

  // An empty vault leaves the root empty, so seeding runs again next time.
  form.reset();
  {
    TMenuConfig empty;
    empty.SaveToDB();
  }
  form = std::make_unique<TMainForm>();
  form->InitVault(MakeVault({}));
  EXPECT_TRUE(Config().Root()->Children().IsEmpty());
  form->Vault()->AddEntry("Later", "https://later.nl/", "u", "p", "", "");
  form->InitVault(nullptr);
  EXPECT_EQ(Config().Root()->Children().Count(), 1);

  // Locked: SeedMenuFromVault does nothing.
  form->FormCloseQuery();
  form->SeedMenuFromVault();
  EXPECT_EQ(Config().Root()->Children().Count(), 1);
}

TEST_F(MenuWindow, HandOverWhileLockedAndUnlocked) {
  auto send = [&](uint32_t tag, const QString &text) {
    const QByteArray data = tvplatform::EncodeCopyDataText(text);
    return tvplatform::DispatchCopyData(*form, tag, reinterpret_cast<const uint8_t *>(data.constData()),
                                        uint32_t(data.size()));
  };
  // Locked: links are lost, only the last address is kept.
  EXPECT_EQ(send(tvplatform::kTagAddLink, "/home/u/plan.pdf"), 1);
  EXPECT_EQ(send(tvplatform::kTagOpenURL, "https://een.nl/"), 1);
  EXPECT_EQ(send(tvplatform::kTagOpenURL, "https://twee.nl/"), 1);
  EXPECT_EQ(send(0x58585858, "https://niet.nl/"), 0);
  EXPECT_TRUE(Config().Root()->Children().IsEmpty());
  EXPECT_EQ(form->PendingURL(), "https://twee.nl/");

  // Unlocked without a browser window the address stays pending.
  Unlock();
  EXPECT_EQ(form->PendingURL(), "https://twee.nl/");
  form->OpenURL("https://drie.nl/");
  EXPECT_EQ(form->PendingURL(), "https://drie.nl/");

  const struct {
    QString path, name;
  } links[] = {
      {"/home/u/Verslag.final.pdf", "Verslag.final"},
      {"/home/u/leesmij", "leesmij"},
      {"/home/u/.bashrc", ".bashrc"},
      {"/home/u/Projecten/", "Projecten"},
  };
  for (const auto &l : links) {
    SCOPED_TRACE(l.path.toStdString());
    EXPECT_EQ(send(tvplatform::kTagAddLink, l.path), 1);
    TMenuNode *added = Config().Root()->Children()[Config().Root()->Children().Count() - 1];
    EXPECT_EQ(added->ItemType(), TMenuItemType::mitFile);
    EXPECT_EQ(added->Name(), l.name);
    EXPECT_EQ(added->Path(), l.path);
    EXPECT_NE(form->FindTreeNode(added), nullptr);
  }
  EXPECT_EQ(Stored()->Root()->Children().Count(), 4);
}

// Every way the menu window reaches the browser windows, with what it keeps
// when there is no window to take an address.
TEST_F(MenuWindow, ReachesTheBrowserThroughItsLink) {
  TBrowserDouble browser;
  const QString urlFile = QDir(tvplatform::AppDataDir()).filePath("Nieuws.url");
  {
    QFile f(urlFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[InternetShortcut]\nURL=https://nos.nl/\n");
  }
  const struct {
    const char *name;
    bool unlocked; // before the step
    bool window;
    std::function<void()> step;
    QStringList calls;
    QString pending; // afterwards
  } cases[] = {
      {"init vault", false, true, [&] { Unlock(); }, {"take"}, ""},
      // The program builds the browser only after the launcher has painted:
      // a browser linked to an open vault takes it and the kept address.
      {"browser linked after the unlock",
       true,
       true,
       [&] {
         form->SetBrowser(nullptr);
         form->OpenURL("https://vroeg.nl/");
         form->SetBrowser(&browser);
       },
       {"take", "open https://vroeg.nl/"},
       ""},
      {"browser linked after the unlock, no window",
       true,
       false,
       [&] {
         form->SetBrowser(nullptr);
         form->OpenURL("https://vroeg.nl/");
         form->SetBrowser(&browser);
       },
       {"take", "open https://vroeg.nl/"},
       "https://vroeg.nl/"},
      {"browser linked while locked",
       false,
       true,
       [&] {
         form->SetBrowser(nullptr);
         form->OpenURL("https://vroeg.nl/");
         form->SetBrowser(&browser);
       },
       {},
       "https://vroeg.nl/"},
      {"init vault, address kept while locked",
       false,
       true,
       [&] {
         form->OpenURL("https://een.nl/");
         Unlock();
       },
       {"take", "open https://een.nl/"},
       ""},
      {"init vault, no window for the kept address",
       false,
       false,
       [&] {
         form->OpenURL("https://een.nl/");
         Unlock();
       },
       {"take", "open https://een.nl/"},
       "https://een.nl/"},
      {"handed-over address",
       true,
       true,
       [&] { form->OpenURL("https://twee.nl/"); },
       {"open https://twee.nl/"},
       ""},
      {"handed-over address, no window",
       true,
       false,
       [&] { form->OpenURL("https://twee.nl/"); },
       {"open https://twee.nl/"},
       "https://twee.nl/"},
      {"lock and unlock",
       true,
       true,
       [&] {
         AnswerUnlockDialog([](TPasswordForm &dlg) {
           dlg.edtPassword->setText(kPassphrase);
           dlg.btnOK->click();
         });
         LockAndWait(*form);
       },
       {"withdraw", "hide", "drop", "take"},
       ""},
      {"lock, unlock cancelled",
       true,
       true,
       [&] {
         AnswerUnlockDialog([](TPasswordForm &dlg) { dlg.btnCancel->click(); });
         LockAndWait(*form);
       },
       {"withdraw", "hide", "drop", "close"},
       ""},
      {"close", true, true, [&] { form->close(); }, {"close"}, ""},
      {"bookmark added",
       true,
       true,
       [&] { form->AddBookmark("Nos", "https://nos.nl/", ""); },
       {"refresh"},
       ""},
      {"bookmark menu changed", true, true, [&] { form->OnBookmarkMenuChanged(); }, {"refresh"}, ""},
      {"web link dropped",
       true,
       true,
       [&] { EXPECT_TRUE(form->AddBookmarkFromURL(urlFile)); },
       {"refresh"},
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    form = std::make_unique<TMainForm>();
    form->SetBrowser(&browser);
    browser.window = c.window;
    if (c.unlocked) Unlock();
    browser.calls.clear();
    browser.vault = nullptr;
    c.step();
    EXPECT_EQ(browser.calls, c.calls);
    EXPECT_EQ(form->PendingURL(), c.pending);
    if (c.calls.contains("take")) {
      EXPECT_EQ(browser.vault, form->Vault());
      EXPECT_EQ(browser.config, form->MenuConfig());
    }
  }
}

// The credential operations as the window's own, over the vault it holds;
// their rules are tested with the operations themselves.
TEST_F(MenuWindow, CredentialOperationsWorkOnTheWindowsVault) {
  QString user = "oud", pass = "oud";
  form->LookupCredentials("site.nl", user, pass); // no vault yet
  EXPECT_TRUE(user.isEmpty() && pass.isEmpty());
  EXPECT_TRUE(form->LookupAllCredentials("site.nl").empty());

  Unlock({{"Site", "Werk"}});
  form->LookupCredentials("site.nl", user, pass);
  EXPECT_EQ(user, "u");
  EXPECT_EQ(pass, "p");
  ASSERT_EQ(form->LookupAllCredentials("site.nl").size(), 1u);
  form->UpdateCredentialField("site.nl", "u", "login");
  EXPECT_EQ(form->Vault()->GetEntry(0).UserField, "login");
  form->SaveNewCredential("Site", "https://site.nl/", "u", "nieuw", "");
  EXPECT_EQ(form->Vault()->DecryptSessionPw(form->Vault()->GetEntry(0).Password), "nieuw");
  form->DeleteCredential(0);
  EXPECT_EQ(form->Vault()->EntryCount(), 0);
}

TEST_F(MenuWindow, AutoLockSavesLocksAndAsksAgain) {
  Unlock({{"Bank", ""}});
  TVault *first = form->Vault();
  first->AddEntry("Nieuw", "https://nieuw.nl/", "u", "p", "", "");
  ASSERT_TRUE(first->Modified());
  form->ShowMenuAt(0, 0);
  int replaced = 0;
  form->OnVaultReplaced = [&](TVault &v) { replaced += v.EntryCount(); };

  bool lockedWhileAsked = true;
  AnswerUnlockDialog([&](TPasswordForm &dlg) {
    lockedWhileAsked = !form->Unlocked() && !form->Initialized() && !form->MenuVisible();
    // A second tick while the dialog is open does nothing.
    form->AutoLockTimerTick();
    dlg.edtPassword->setText(kPassphrase);
    dlg.btnOK->click();
  });
  form->AutoLockTimerTick();
  for (int i = 0; i < 500 && form->Locking(); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(lockedWhileAsked);
  EXPECT_TRUE(form->Unlocked());
  EXPECT_TRUE(form->Initialized());
  ASSERT_NE(form->Vault(), nullptr);
  // The change was saved before the lock: the new vault reads both entries.
  EXPECT_EQ(form->Vault()->EntryCount(), 2);
  EXPECT_EQ(replaced, 2);
  EXPECT_TRUE(form->AutoLockTimer()->isActive());
  EXPECT_FALSE(form->MenuVisible());
}

// The questions that can be open when the vault locks, each on its real
// dialog, with the lock arriving inside its own event loop as the session's
// does. Each ends unanswered at once; the rest of the lock waits until its
// loop has returned, and nothing it would have done reaches the vault. Freed
// memory is filled meanwhile (as MALLOC_PERTURB_ does), so a window or vault
// used after it was freed shows; the sanitizer build reports it.
TEST_F(MenuWindow, QuestionsOpenAtALockEndUnanswered) {
  mallopt(M_PERTURB, 165);
  const auto unperturb = qScopeGuard([] { mallopt(M_PERTURB, 0); });
  const QString csv = tvplatform::JoinPath(tvplatform::AppDataDir(), "export.csv");
  {
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("url,username,password\nhttps://import.nl/,anna,geheim1\n");
  }
  const auto lockWhenShown = [&]<class T>() { AnswerModal<T>([&](T &) { form->LockVault(); }); };
  int items = 0; // the menu's top-level items before the question
  const auto fileVault = [] {
    auto v = CheapVault();
    v->Open(kPassphrase, DefaultVaultPath());
    return v;
  };
  const struct {
    const char *name;
    std::function<void()> use;
    std::function<void()> check;
  } cases[] = {
      {"settings, a new passphrase typed",
       [&] {
         AnswerModal<TSettingsForm>([&](TSettingsForm &f) {
           f.SectionHeaderClick(f.FSectionHeaders[2]);
           f.FBtnPassChange->click();
           f.FEdtOldPass->setText(kPassphrase);
           f.FEdtNewPass->setText("nieuw geheim");
           f.FEdtConfirmPass->setText("nieuw geheim");
           form->LockVault();
         });
         TSettingsHost host;
         host.Owner = form.get();
         host.Vault = form->OpenVault();
         host.SettingsFile = form->SettingsFile();
         RunSettingsDialog(host);
       },
       [&] { EXPECT_TRUE(form->Vault()->VerifyPassphrase(kPassphrase)); }},
      {"entry editor",
       [&] {
         lockWhenShown.operator()<TEntryForm>();
         form->SaveNewCredential("Nieuw", "https://nieuw.nl/", "anna", "pw", "");
       },
       [&] { EXPECT_EQ(form->Vault()->EntryCount(), 1); }},
      {"the menu's delete question",
       [&] {
         TMenuNode *folder = Add(Config().Root(), TMenuItemType::mitFolder, "Blijft");
         form->SaveMenuConfig();
         form->ShowMenuAt(0, 0);
         QTreeWidgetItem *row = form->FindTreeNode(folder);
         ASSERT_NE(row, nullptr);
         form->TreeViewMouseDown(Qt::RightButton, form->TreeView->visualItemRect(row).center());
         form->popContext->hide();
         tvplatform::SetMessageBoxes(nullptr);
         lockWhenShown.operator()<QMessageBox>();
         form->OnContextDeleteClick();
         tvplatform::SetMessageBoxes(&messages);
       },
       [&] {
         ASSERT_EQ(Config().Root()->Children().Count(), items + 1);
         EXPECT_EQ(Config().Root()->Children()[items]->Name(), "Blijft");
       }},
      {"a file dialog",
       [&] {
         lockWhenShown.operator()<QFileDialog>();
         form->mnuAddFileClick();
       },
       [&] { EXPECT_EQ(Config().Root()->Children().Count(), items); }},
      {"password import, a lock while it saves",
       [&] {
         // Queued before the import, so the save's event loop serves it: the
         // import chosen before the lock is saved whole, then the lock runs.
         QTimer::singleShot(0, [&] { form->LockVault(); });
         ImportPasswordsCSV(form->OpenVault(), csv, form.get());
       },
       [&] {
         EXPECT_EQ(form->Vault()->EntryCount(), 2);
         EXPECT_EQ(fileVault()->EntryCount(), 2);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    form = std::make_unique<TMainForm>();
    Unlock({{"Bank", ""}});
    const TVault *before = form->Vault();
    items = Config().Root()->Children().Count();
    AnswerUnlockDialog([](TPasswordForm &dlg) {
      dlg.edtPassword->setText(kPassphrase);
      dlg.btnOK->click();
    });
    c.use();
    for (int i = 0; i < 1000 && (form->Locking() || form->Vault() == before); ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(form->Locking());
    ASSERT_TRUE(form->Unlocked());
    EXPECT_NE(form->Vault(), before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    c.check();
    messages.Shown.clear();
    form.reset();
  }
}

TEST_F(MenuWindow, CancelledUnlockClosesTheWindow) {
  Unlock({{"Bank", ""}});
  const int items = Config().Root()->Children().Count();
  form->show();
  AnswerUnlockDialog([](TPasswordForm &dlg) { dlg.btnCancel->click(); });
  LockAndWait(*form);
  EXPECT_EQ(form->Vault(), nullptr);
  EXPECT_FALSE(form->Unlocked());
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->AutoLockTimer()->isActive());
  // Nothing acts on the freed vault any more.
  form->AutoLockTimerTick();
  form->SaveVaultAsync();
  form->AddLinkToMenu("/home/u/x.txt");
  LockAndWait(*form);
  form->InitVault(nullptr);
  EXPECT_FALSE(form->Unlocked());
  EXPECT_EQ(Config().Root()->Children().Count(), items);
}

TEST_F(MenuWindow, CloseSavesAChangedVault) {
  Unlock();
  form->Vault()->AddEntry("Bank", "https://bank.nl/", "u", "p", "", "");
  form->OpenURL("https://later.nl/");
  EXPECT_TRUE(form->close());
  EXPECT_EQ(form->Vault(), nullptr);
  EXPECT_TRUE(form->close()); // a second close finds no vault and is fine

  auto reopened = CheapVault();
  reopened->Open(kPassphrase, DefaultVaultPath());
  EXPECT_EQ(reopened->EntryCount(), 1);
}

// A save that fails (the vault's folder is a plain file for now, which stops
// root too) neither locks nor closes: the failure is reported, the vault stays
// open with its entries, and the same step saves them once the folder is back.
TEST_F(MenuWindow, FailedSaveKeepsTheVaultOpen) {
  const struct {
    const char *name;
    std::function<void()> step;
    bool asksForThePassphrase;
  } steps[] = {
      {"lock", [&] { LockAndWait(*form); }, true},
      {"close", [&] { form->close(); }, false},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.name);
    form = std::make_unique<TMainForm>();
    QTemporaryDir dir;
    const QString folder = dir.filePath("own"), path = folder + "/tavik.vault";
    {
      auto v = CheapVault();
      v->NewVault(kPassphrase, path);
      form->InitVault(std::move(v));
    }
    form->Vault()->AddEntry("Eerste", "https://een.nl/", "u", "p", "", "");
    form->Vault()->AddEntry("Tweede", "https://twee.nl/", "u", "p", "", "");
    ASSERT_TRUE(QDir().rename(folder, folder + ".away"));
    {
      QFile blocker(folder);
      ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    s.step();
    EXPECT_TRUE(form->Unlocked());
    ASSERT_NE(form->Vault(), nullptr);
    EXPECT_EQ(form->Vault()->EntryCount(), 2);
    EXPECT_TRUE(form->Vault()->Modified());
    for (int i = 0; i < 100 && messages.Shown.empty(); ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_TRUE(messages.Lines()[0].startsWith("Fout: ")) << messages.Lines()[0].toStdString();
    messages.Shown.clear();

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(folder + ".away", folder));
    if (s.asksForThePassphrase) AnswerUnlockDialog([](TPasswordForm &dlg) { dlg.btnCancel->click(); });
    s.step();
    EXPECT_EQ(form->Vault(), nullptr);
    auto reopened = CheapVault();
    reopened->Open(kPassphrase, path);
    EXPECT_EQ(reopened->EntryCount(), 2);
  }
}

} // namespace
