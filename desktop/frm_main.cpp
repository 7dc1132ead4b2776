/*
 * Runs the borderless drop-down menu window. It mirrors the menu model (TMenuConfig) into a tree
 * of rows, draws those rows itself, and turns clicks, drags and context-menu commands into model
 * changes that are saved at once. It also holds the vault: InitVault takes an opened vault, builds
 * the tree and starts the auto-lock timer, while LockVault and FinishLock save, withdraw the vault
 * from the browser, lock it and ask for the password again, closing the program if that is
 * refused. Each model row stores a raw pointer to its node, so the rows are cleared before the
 * model goes, and the pointers to rows (drop target, context row) are reset whenever rows are
 * rebuilt or deleted. Credential calls reach the vault through a function that hands it out only
 * while it is unlocked and not being locked.
 */
#include "desktop/frm_main.h"

#include "browser/tv_menurowpainter.h"
#include "browser/tv_treerows.h"
#include "desktop/frm_about.h"
#include "desktop/frm_password.h"
#include "desktop/tv_launch.h"
#include "desktop/tv_menudraw.h"
#include "desktop/tv_menudrops.h"
#include "desktop/tv_menuicons.h"
#include "desktop/tv_menuseed.h"
#include "platform/file_dialogs.h"
#include "platform/folders.h"
#include "platform/input_prompts.h"
#include "platform/message_box.h"
#include "platform/nested_loops.h"
#include "platform/open_questions.h"
#include "store/tv_menuconfig.h"
#include "vault/tv_clipboard.h"
#include "vault/tv_vault.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>

#include <limits>
#include <optional>
#include <utility>

// The one main form, set elsewhere; the destructor resets it to null when this form is the one it
// points to.
TMainForm *MainForm = nullptr;

namespace {

constexpr int kAutoLockMs = 86400000; // 24 hours
constexpr int kDragTimerMs = 500;
// Where a fixed row keeps which one it is.
constexpr int kFixedRowRole = Qt::UserRole + 1;

// Builds the tree font at an exact pixel height; a zero or negative height is raised to 1 pixel.
QFont WithPixelHeight(QFont font, int px) {
  font.setPixelSize(px > 0 ? px : 1);
  return font;
}

// The extension with its dot, from the last "." after the last "/"; empty
// when there is none.
QString ExtractFileExt(const QString &path) {
  // Searching from the end means only the last dot counts, so "/x/file.tar.gz" gives ".gz". A dot
  // inside a folder name is ignored: for "/a.b/c" the dot is at 2 and the slash at 4, so the
  // result is empty.
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  const int sep = path.lastIndexOf(QLatin1Char('/'));
  return dot > sep ? path.mid(dot) : QString();
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and destruction

TMainForm::TMainForm(QWidget *AParent) : QWidget(AParent) {
  // The designed form: borderless, the menu colour, 280 x 350 client.
  // Not a tool window and without owner, so it stands on its own.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // The palette gives the form and the tree the menu colours for both background and text;
  // auto-fill paints the frame margin around the tree in that colour.
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Tavik"));
  const TMenuColours colours = MenuColours();
  QPalette pal = palette();
  pal.setColor(QPalette::Window, colours.Menu);
  pal.setColor(QPalette::Base, colours.Menu);
  pal.setColor(QPalette::Text, colours.MenuText);
  pal.setColor(QPalette::WindowText, colours.MenuText);
  setPalette(pal);
  setAutoFillBackground(true);

  TreeView = new TMenuTreeView(this);
  TreeView->setObjectName(QStringLiteral("TreeView"));
  TreeView->setPalette(pal);
  // The tree only forwards its events; the form's handlers do the work and hold the drag and drop
  // state.
  TreeView->OnCustomDrawItem = [this](QPainter &c, QTreeWidgetItem *row, const QRect &r) {
    TreeViewCustomDrawItem(c, row, r);
  };
  TreeView->OnMouseWheel = [this](QWheelEvent *e) {
    const int delta = e->angleDelta().y();
    // A sideways turn is no wheel message here: the tree scrolls.
    if (delta == 0 && e->angleDelta().x() != 0) return false;
    // Returning true swallows the event. Returning false lets the tree scroll, which happens for a
    // plain wheel turn because WMMouseWheel only acts while Ctrl is held.
    return WMMouseWheel(delta, e->modifiers().testFlag(Qt::ControlModifier));
  };
  TreeView->OnMouseDown = [this](Qt::MouseButton b, QPoint p) { TreeViewMouseDown(b, p); };
  TreeView->OnMouseUp = [this](Qt::MouseButton b, QPoint p) { TreeViewMouseUp(b, p); };
  TreeView->OnDragOver = [this](QObject *src, QPoint p, bool &accept) {
    TreeViewDragOver(src, p.x(), p.y(), accept);
  };
  TreeView->OnDragDrop = [this](QObject *src, QPoint p) { TreeViewDragDrop(src, p.x(), p.y()); };
  TreeView->OnEndDrag = [this] { TreeViewEndDrag(); };
  TreeView->setExpandsOnDoubleClick(false); // a click toggles a folder, twice for a double click
  // The form sees keys before the tree.
  TreeView->installEventFilter(this);
  // The client size plus the frame on both sides; resizeEvent insets the tree by the same frame
  // width.
  resize(280 + 2 * kMenuFrameWidth, 350 + 2 * kMenuFrameWidth);

  // Held this long, a press on a row starts a drag at once.
  TreeView->SetDragArming(kDragTimerMs, 0);
  // The drag timer belongs to the tree; the form keeps a pointer to it so that TreeViewMouseUp can
  // tell a click from a drag.
  tmrDrag = TreeView->DragTimer();
  tmrDrag->setObjectName(QStringLiteral("tmrDrag"));
  tmrClipboard = new QTimer(this);
  tmrClipboard->setObjectName(QStringLiteral("tmrClipboard"));
  popContext = new QMenu(this);
  popContext->setObjectName(QStringLiteral("popContext"));

  // Losing application focus hides the open menu through WMActivateApp.
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { WMActivateApp(state == Qt::ApplicationActive); });

  // FormCreate must run after the tree and popContext exist, because it sets the tree font and
  // fills the context menu.
  FormCreate();
}

TMainForm::~TMainForm() {
  // FormDestroy clears the rows before the model is freed, since each row points to a node.
  FormDestroy();
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::FormCreate() {
  // An empty vault until the first one is handed over.
  FVault = std::make_unique<TVault>();
  // Nothing is unlocked or shown until InitVault and ShowMenuAt run; the handlers check these
  // flags before acting.
  FUnlocked = FInitialized = FMenuVisible = FShowingMenu = false;
  FPendingURL.clear();
  FDropTargetNode = FContextNode = nullptr;
  FDropZone = TDropZone::dzNone;
  // No icons cached yet.
  FIconMap.clear();
  // The ini file in the user's configuration folder.
  FSettingsFile = tvplatform::SettingsFilePath();
  // The timer that clears a copied password from the clipboard.
  InitClipboardTimer(tmrClipboard);
  // The auto-lock timer, started when a vault is taken.
  FAutoLockTimer = new QTimer(this);
  // Started only by ResetAutoLockTimer; each opening of the menu and each vault hand-over restarts
  // the full interval.
  FAutoLockTimer->setInterval(kAutoLockMs);
  connect(FAutoLockTimer, &QTimer::timeout, this, [this] {
    try {
      AutoLockTimerTick();
    } catch (const std::exception &e) {
      ReportUnhandled(e);
    }
  });
  // The menu model, loaded once from the store.
  FMenuConfig = std::make_unique<TMenuConfig>();
  // The model has to be loaded before SetMenuFontSize reads the stored font size from it.
  FMenuConfig->LoadFromDB();
  // The stored menu font size.
  SetMenuFontSize(FMenuConfig->FontSize());
  // The rows' context menu.
  CreateContextMenu();
  // The session's lock and end reach the window through the session
  // watcher once it is wired up by the program's main block.
  // Hidden until the launcher opens the menu.
  hide();
}

void TMainForm::FormDestroy() {
  DestroyIcons();
  ClearTreeRows(*TreeView); // rows point into the model
  FMenuConfig.reset();
}

void TMainForm::ReportUnhandled(const std::exception &AError) {
  // A box runs an event loop: it opens from the main loop, never inside the
  // timer's, socket's or window's event that failed.
  const QString text = QString::fromUtf8(AError.what());
  // The text is copied into the lambda because the exception object is gone by the time the box
  // opens.
  tvplatform::RunFromMainLoop(this, [this, text] {
    tvplatform::MessageBoxes().Show(this, QStringLiteral("Fout"), text, tvplatform::IMessageBox::Icon::Error);
  });
}

void TMainForm::ReportSaveFailure(const std::exception &AError) {
  const QString text = QString::fromUtf8(AError.what());
  // The error also goes to stderr, so a failed save is recorded even if the box is never seen.
  std::fprintf(stderr, "tavik: %s\n", text.toLocal8Bit().constData());
  std::fflush(stderr);
  ReportUnhandled(AError);
}

// ---------------------------------------------------------------------------
// The tree

TMenuNode *TMainForm::GetMenuNode(const QTreeWidgetItem *ARow) const {
  if (!ARow) return nullptr;
  // Model rows carry their node as a void pointer under Qt::UserRole. Fixed rows have no such
  // data, so they give null, and that null is how the rest of the form tells them apart.
  return static_cast<TMenuNode *>(ARow->data(0, Qt::UserRole).value<void *>());
}

TMenuFixedRow TMainForm::FixedRowOf(const QTreeWidgetItem *ARow) {
  // A model row has no value under kFixedRowRole, so toInt() gives 0 for it.
  return ARow ? TMenuFixedRow(ARow->data(0, kFixedRowRole).toInt()) : TMenuFixedRow::None;
}

void TMainForm::BuildTree() {
  // Rows are about to go: nothing may keep pointing at them.
  FDropTargetNode = FContextNode = nullptr;
  FDropZone = TDropZone::dzNone;
  // Deletes every row together with its children. This is safe only because the two row pointers
  // above were cleared first.
  ClearTreeRows(*TreeView);
  for (const auto &child : FMenuConfig->Root()->Children())
    AddTreeNodes(nullptr, child.get());
  // The fixed rows always come after the model rows, so Quit is the last row of the menu.
  const std::pair<TMenuFixedRow, QString> fixedRows[] = {{TMenuFixedRow::Divider, kMenuRowDivider},
                                                         {TMenuFixedRow::Settings, kMenuRowSettings},
                                                         {TMenuFixedRow::About, kMenuRowAbout},
                                                         {TMenuFixedRow::Quit, kMenuRowQuit}};
  for (const auto &[kind, text] : fixedRows) {
    auto *row = new QTreeWidgetItem(QStringList{text});
    row->setData(0, kFixedRowRole, int(kind));
    TreeView->addTopLevelItem(row);
  }
}

// BuildMenuRows walks the node and its children and calls the lambda for each one. The lambda's
// returned row becomes the parent row for that node's children.
void TMainForm::AddTreeNodes(QTreeWidgetItem *AParentRow, TMenuNode *ANode) {
  BuildMenuRows(ANode, AParentRow, [this](TMenuNode *node, QTreeWidgetItem *parentRow) -> QTreeWidgetItem * {
    // Bookmarks get no row: they live on the browser's bookmark bar, not in this menu.
    if (node->ItemType() == TMenuItemType::mitBookmark) return nullptr;
    auto *row = new QTreeWidgetItem(QStringList{node->Name()});
    row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(node)));
    if (parentRow)
      parentRow->addChild(row);
    else
      TreeView->addTopLevelItem(row);
    UpdateNodeText(row);
    return row;
  });
}

// Separators show a fixed separator text instead of their name. Bookmarks and any other types keep
// the text the row was built with.
void TMainForm::UpdateNodeText(QTreeWidgetItem *ARow) {
  const TMenuNode *node = GetMenuNode(ARow);
  if (!node) return;
  switch (node->ItemType()) {
  case TMenuItemType::mitFolder:
  case TMenuItemType::mitApp:
  case TMenuItemType::mitFile:
  case TMenuItemType::mitDirectory:
    ARow->setText(0, node->Name());
    break;
  case TMenuItemType::mitSeparator:
    ARow->setText(0, kMenuSeparatorText);
    break;
  default:
    break;
  }
}

int TMainForm::VisibleRowCount() const {
  return TreeView->VisibleRowCount();
}

QTreeWidgetItem *TMainForm::FindTreeNode(const TMenuNode *ANode) const {
  // A linear walk over every row, expanded or not, so it finds rows inside collapsed folders too.
  if (!ANode) return nullptr;
  for (QTreeWidgetItemIterator it(TreeView); *it; ++it)
    if (GetMenuNode(*it) == ANode) return *it;
  return nullptr;
}

void TMainForm::ExpandToNode(TMenuNode *ANode) {
  // Outermost folder first, as the walk up gives them in reverse.
  std::vector<TMenuNode *> chain;
  // Walks up to, but not including, the root. For a node C in folder B in folder A the chain is C,
  // B, A; expanding runs A, B, C, so each parent row is open before its child. C is expanded too
  // when it is a folder.
  for (TMenuNode *n = ANode; n && n != FMenuConfig->Root(); n = n->Parent())
    chain.push_back(n);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (QTreeWidgetItem *row = FindTreeNode(*it)) row->setExpanded(true);
}

void TMainForm::SaveMenuConfig() {
  FMenuConfig->SaveToDB();
}

// ---------------------------------------------------------------------------
// Font size and sizing

int TMainForm::TreeFontPixelHeight() const {
  // Turns the point size into pixels using the tree's logical DPI, so the same size looks alike
  // across screens.
  return MenuFontPixelHeight(FTreeFontSize, TreeView->logicalDpiY());
}

int TMainForm::ClientWidth() const {
  return TreeView->width();
}
int TMainForm::ClientHeight() const {
  return TreeView->height();
}

void TMainForm::SetClientWidth(int AWidth) {
  // Only the client part is given; the frame on both sides is added back here.
  resize(AWidth + 2 * kMenuFrameWidth, height());
}
void TMainForm::SetClientHeight(int AHeight) {
  resize(width(), AHeight + 2 * kMenuFrameWidth);
}

QRect TMainForm::WorkAreaNear(QPoint APoint) const {
  // Uses the screen that contains the point. When no screen does, for example a point left of
  // every monitor, the nearest screen is chosen by squared distance to its rectangle.
  QScreen *best = QGuiApplication::screenAt(APoint);
  if (!best) {
    long long bestDist = std::numeric_limits<long long>::max();
    for (QScreen *s : QGuiApplication::screens()) {
      const QRect g = s->geometry();
      // Zero on an axis where the point lies inside the screen's span. For point (-50, 100) and a
      // screen at 0,0 of 1920x1080, dx is 50 and dy is 0, giving a distance of 2500.
      const long long dx = APoint.x() < g.left()    ? g.left() - APoint.x()
                           : APoint.x() > g.right() ? APoint.x() - g.right()
                                                    : 0;
      const long long dy = APoint.y() < g.top()      ? g.top() - APoint.y()
                           : APoint.y() > g.bottom() ? APoint.y() - g.bottom()
                                                     : 0;
      // The squares are computed in long long so large pixel offsets cannot overflow an int.
      if (dx * dx + dy * dy < bestDist) {
        bestDist = dx * dx + dy * dy;
        best = s;
      }
    }
  }
  if (!best) best = QGuiApplication::primaryScreen();
  // The available geometry leaves out taskbars and docks. The fixed 1024x768 rectangle is used
  // only when there is no screen at all.
  return best ? best->availableGeometry() : QRect(0, 0, 1024, 768);
}

void TMainForm::ClampIntoWorkArea(const QRect &AWorkArea) {
  move(ClampMenuPosition(pos(), size(), AWorkArea));
}

void TMainForm::SetMenuFontSize(int ASize) {
  // The size is clamped before it is stored, so a stored size outside the allowed range still
  // gives a usable font.
  const int size = ClampMenuFontSize(ASize);
  {
    // The update bracket: ended on every way out.
    struct TUpdateBracket {
      // Painting is switched off while the font, row height and geometry change. The destructor
      // switches it back on even if a step throws.
      QWidget *w;
      explicit TUpdateBracket(QWidget *AWidget) : w(AWidget) { w->setUpdatesEnabled(false); }
      ~TUpdateBracket() { w->setUpdatesEnabled(true); }
    } bracket(TreeView);

    FTreeFontSize = size;
    const int px = TreeFontPixelHeight();
    TreeView->setFont(WithPixelHeight(QApplication::font(), px));
    const int itemHeight = MenuRowHeight(px);
    TreeView->SetItemHeight(itemHeight);

    // The window is only resized and moved while shown. A hidden menu gets its size again in
    // ShowMenuAt.
    if (FMenuVisible) {
      const QRect work = WorkAreaNear(geometry().center());
      // The height follows the number of visible rows, so it changes when a folder opens or
      // closes, limited by the work area's height.
      SetClientHeight(MenuClientHeight(VisibleRowCount(), itemHeight, work.height()));
      if (Launcher()) {
        const QRect l = FLauncherWindow->frameGeometry();
        // With a launcher, the menu hangs directly below the launcher window's frame.
        move(l.left(), l.top() + l.height());
      }
      // The width for the new font first, so the clamps see the size the
      // menu will have and a grown menu stays inside the work area.
      AdjustMenuWidth();
      ClampIntoWorkArea(work);
    }
    // Also runs when the menu is hidden, so the width already fits the new font at the next
    // ShowMenuAt.
    AdjustMenuWidth();
  }
  TreeView->viewport()->update();
}

void TMainForm::SaveFontSize() {
  FMenuConfig->SetFontSize(FTreeFontSize);
  SaveMenuConfig();
}

void TMainForm::AdjustMenuWidth() {
  const QFont font = TreeView->font();
  const int px = TreeFontPixelHeight();
  int width = kMenuMinWidth;
  // The iterator visits every row, including those in collapsed folders, so the width does not
  // change when folders are toggled.
  for (QTreeWidgetItemIterator it(TreeView); *it; ++it) {
    const QTreeWidgetItem *row = *it;
    const TMenuNode *node = GetMenuNode(row);
    TMenuRowKind kind = TMenuRowKind::Other;
    if (!node)
      kind = TMenuRowKind::Fixed;
    else if (node->ItemType() == TMenuItemType::mitApp || node->ItemType() == TMenuItemType::mitFile)
      kind = TMenuRowKind::ProgramOrDocument;
    else if (node->ItemType() == TMenuItemType::mitFolder)
      kind = TMenuRowKind::Folder;
    // Each row asks for the width its kind needs: indent, icon or folder mark, and text. The
    // widest row wins, and the result never drops below kMenuMinWidth.
    width = std::max(width, MenuRowNeededWidth(kind, TMenuTreeView::Level(row), row->text(0), font, px));
  }
  SetClientWidth(width);
}

void TMainForm::ShowMenuAt(int ALeft, int ATop) {
  ResetAutoLockTimer();
  // The tree is rebuilt on every opening, so changes made by the browser or by drops show up.
  BuildTree();
  AdjustMenuWidth();
  const QRect work = WorkAreaNear(QPoint(ALeft, ATop));
  // The height uses the font height plus 14 as the row height, the same figure the context menu
  // uses.
  SetClientHeight(MenuClientHeight(VisibleRowCount(), TreeFontPixelHeight() + 14, work.height()));
  move(ClampMenuPosition(QPoint(ALeft, ATop), size(), work));
  // FShowingMenu stays true only while the window is shown and activated, so an activation change
  // fired during that step does not hide the menu again.
  FShowingMenu = true;
  FMenuVisible = true;
  show();
  raise();
  activateWindow();
  FShowingMenu = false;
}

void TMainForm::HideMenu() {
  FMenuVisible = false;
  hide();
}

// ---------------------------------------------------------------------------
// Icons

QIcon TMainForm::GetIconForPath(const QString &APath) {
  // Icons are cached by a lowercase key, so paths differing only in case share one icon.
  const QString lower = APath.toLower();
  if (lower.startsWith(QLatin1String("shell:"))) {
    if (auto it = FIconMap.find(lower); it != FIconMap.end()) return it->second;
    return FIconMap[lower] = MenuIconSource().ShellItemIcon(APath);
  }
  // A path without an extension uses ".unknown" as its key and its extension icon.
  QString ext = ExtractFileExt(lower);
  if (ext.isEmpty()) ext = QStringLiteral(".unknown");
  const bool program = IsProgramFileExtension(ext);
  // Programs are cached by their full path, because each program carries its own icon. Other files
  // share one icon per extension, so "a.TXT" and "b.txt" both use the key ".txt" unless that is a
  // program extension.
  const QString key = program ? lower : ext;
  if (auto it = FIconMap.find(key); it != FIconMap.end()) return it->second;
  QIcon icon;
  // A program path that is not an existing file falls back to the icon for its extension.
  if (program && QFileInfo(APath).isFile())
    icon = MenuIconSource().FileOwnIcon(APath);
  else
    icon = MenuIconSource().ExtensionIcon(ext);
  return FIconMap[key] = icon;
}

QIcon TMainForm::GetFolderIcon() {
  // A key that starts with underscores cannot clash with a path or extension key, since those are
  // a path or start with a dot.
  const QString key = QStringLiteral("__dir__");
  if (auto it = FIconMap.find(key); it != FIconMap.end()) return it->second;
  return FIconMap[key] = MenuIconSource().FolderIcon();
}

void TMainForm::DestroyIcons() {
  FIconMap.clear();
}

// ---------------------------------------------------------------------------
// Drawing

void TMainForm::TreeViewCustomDrawItem(QPainter &ACanvas, QTreeWidgetItem *ARow, const QRect &ARowRect) {
  TMenuNode *node = GetMenuNode(ARow);
  // Only the row under the mouse is drawn highlighted.
  const bool hot = TreeView->HotItem() == ARow;
  const int fontPx = TreeFontPixelHeight();
  const int level = TMenuTreeView::Level(ARow);
  const int top = ARowRect.top();
  const int rowHeight = ARowRect.height();
  TMenuRowPainter row(ACanvas, ARow, ARowRect, TreeView->font(), fontPx);

  const QString text = ARow->text(0);
  if (!node) {
    const TMenuFixedRow fixed = FixedRowOf(ARow);
    if (fixed == TMenuFixedRow::Divider) {
      // The divider is filled as not hot, so it never highlights under the mouse.
      row.Fill(false);
      ACanvas.setPen(QPen(MenuColours().GrayText, 1));
      // The middle of the row: for a row at top 40 that is 22 high, the line is drawn at y 51.
      const int y = (top + top + rowHeight) / 2;
      ACanvas.drawLine(8, y, ARowRect.width() - 8, y);
      return;
    }
    row.Fill(hot);
    if (fixed == TMenuFixedRow::About) {
      const QIcon appIcon = QApplication::windowIcon();
      // The icon is one font height square and centred in the row, and the text starts 12 pixels
      // past it.
      const int y = top + (rowHeight - fontPx) / 2;
      if (!appIcon.isNull())
        ACanvas.drawPixmap(QRect(MenuContentLeft(level), y, fontPx, fontPx), appIcon.pixmap(QSize(32, 32)));
      row.Text(level * kMenuLevelIndent + fontPx + 12, text);
    } else {
      row.Text(MenuContentLeft(level), text);
    }
    return;
  }

  row.Fill(hot);
  row.TreeLines();
  const int left = MenuContentLeft(level);

  QIcon icon;
  const TMenuItemType type = node->ItemType();
  // Only apps, files and directories with a path get an icon. Folders draw their own open or
  // closed mark below.
  if ((type == TMenuItemType::mitApp || type == TMenuItemType::mitFile) && !node->Path().isEmpty())
    icon = GetIconForPath(node->Path());
  else if (type == TMenuItemType::mitDirectory && !node->Path().isEmpty())
    icon = GetFolderIcon();

  if (!icon.isNull()) {
    const int side = fontPx;
    const int y = top + (rowHeight - side) / 2;
    ACanvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    ACanvas.drawPixmap(QRect(left, y, side, side), icon.pixmap(QSize(32, 32)));
    row.Text(left + side + 4, text);
  } else if (type == TMenuItemType::mitFolder) {
    // The folder mark is drawn two sizes smaller than the row text.
    row.Folder(left, ARow->isExpanded(), MenuFontPixelHeight(FTreeFontSize - 2, TreeView->logicalDpiY()),
               text);
  } else if (type != TMenuItemType::mitSeparator) {
    // Rows without an icon are indented by the width of "W " so their text lines up roughly with
    // rows that have icons.
    row.Text(left + QFontMetrics(row.RowFont()).horizontalAdvance(QStringLiteral("W ")), text);
  }

  // The drop mark shows where TreeViewDragOver would place the dragged node: before, after or
  // inside this row.
  if (ARow == FDropTargetNode) row.DropMark(FDropZone);
}

void TMainForm::SetDropTarget(QTreeWidgetItem *ARow, TDropZone AZone) {
  FDropTargetNode = ARow;
  // Without a row there is no zone, so a stale zone cannot be drawn.
  FDropZone = ARow ? AZone : TDropZone::dzNone;
  TreeView->viewport()->update();
}

// ---------------------------------------------------------------------------
// The frame and the window messages

void TMainForm::paintEvent(QPaintEvent *) {
  // A 1-pixel black line around the window, a white one inside it.
  QPainter p(this);
  const QRect r = rect();
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::NoBrush);
  // The rectangles are shrunk by one pixel on the right and bottom because drawRect with a 1-pixel
  // pen covers one pixel past the rectangle.
  p.drawRect(r.adjusted(0, 0, -1, -1));
  p.setPen(QPen(Qt::white, 1));
  p.drawRect(r.adjusted(1, 1, -2, -2));
}

void TMainForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The tree fills the window minus the frame on each side, leaving room for the two lines
  // paintEvent draws.
  TreeView->setGeometry(
      rect().adjusted(kMenuFrameWidth, kMenuFrameWidth, -kMenuFrameWidth, -kMenuFrameWidth));
}

IMenuLauncher *TMainForm::Launcher() const {
  // Null unless both the launcher and its window are set.
  return FLauncher && FLauncherWindow ? FLauncher : nullptr;
}

void TMainForm::SetLauncher(IMenuLauncher *ALauncher) {
  FLauncher = ALauncher;
  FLauncherWindow = ALauncher ? ALauncher->LauncherWindow() : nullptr;
}

bool TMainForm::WMSysCommand(uint32_t ACommand) {
  // The low four bits of the command are cleared before it is compared.
  const uint32_t cmd = ACommand & 0xFFF0;
  // Before the first vault is taken, and for any other command, this returns false so the caller
  // handles the event itself.
  if (!FInitialized || (cmd != tvplatform::kScRestore && cmd != kScMaximize)) return false;
  if (IMenuLauncher *launcher = Launcher()) {
    // A restore or maximise of the menu brings up the launcher instead; the menu window itself is
    // never restored or maximised.
    if (launcher->IsMinimizedToTaskbar()) {
      launcher->RestoreFromTaskbar();
    } else {
      FLauncherWindow->show();
      FLauncherWindow->raise();
      FLauncherWindow->activateWindow();
    }
  }
  return true;
}

bool TMainForm::WMMouseWheel(int ADelta, bool ACtrlDown) {
  if (!ACtrlDown) return false;
  // One step per wheel event, whatever the size of the delta.
  const int size = FTreeFontSize + (ADelta > 0 ? 1 : -1);
  // Outside the range nothing changes, but true is still returned, so Ctrl+wheel at the smallest
  // or largest size is swallowed instead of scrolling the tree.
  if (size >= kMenuMinFontSize && size <= kMenuMaxFontSize) {
    SetMenuFontSize(size);
    // Saved at once, so the size survives a restart.
    SaveFontSize();
  }
  return true;
}

void TMainForm::WMActivateApp(bool AActive) {
  // Only after the first vault was taken. Before that, switching applications leaves the window as
  // it is.
  if (!AActive && FMenuVisible && FInitialized) HideMenu();
}

void TMainForm::FormDeactivate() {
  // Skipped while ShowMenuAt is showing the window, where activation can change briefly.
  if (FMenuVisible && FInitialized && !FShowingMenu) HideMenu();
}

void TMainForm::FormKeyDown(int &AKey) {
  // A key set to 0 tells the caller that it was handled.
  if (AKey == Qt::Key_Escape) {
    HideMenu();
    AKey = 0;
  }
}

void TMainForm::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  // Losing activation, such as a click outside, hides the menu like a drop-down menu.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
    FormDeactivate();
  } else if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized) &&
             FInitialized) {
    // The window manager's maximise: never the menu, the launcher instead.
    setWindowState(windowState() & ~Qt::WindowMaximized);
    // Clearing the state first keeps the menu at its own size; the request then goes on to the
    // launcher.
    WMSysCommand(kScMaximize);
  }
}

void TMainForm::keyPressEvent(QKeyEvent *event) {
  int key = event->key();
  FormKeyDown(key);
  if (key == 0)
    event->accept();
  else
    QWidget::keyPressEvent(event);
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == TreeView && event->type() == QEvent::KeyPress) {
    int key = static_cast<QKeyEvent *>(event)->key();
    // Escape during a drag cancels only the drag; the menu stays open.
    if (key == Qt::Key_Escape && TreeView->Dragging()) {
      TreeView->CancelDrag();
      return true;
    }
    FormKeyDown(key);
    // Keys the form handled do not reach the tree. All other keys go on to the tree.
    if (key == 0) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent *event) {
  try {
    // Saving the vault inside FormCloseQuery can throw. In that case the close is refused.
    FormCloseQuery();
  } catch (const std::exception &e) {
    // The save failed: the vault stays open and the program keeps running.
    ReportSaveFailure(e);
    event->ignore();
    return;
  }
  event->accept();
  // The main form's close ends the program.
  QCoreApplication::quit();
}

// ---------------------------------------------------------------------------
// The vault

void TMainForm::InitVault(std::unique_ptr<TVault> AVault) {
  // A null or identical vault keeps the current one. This happens after an unlock that reopened
  // the same object, and then OnVaultReplaced is not called.
  if (AVault && AVault.get() != FVault.get()) {
    FVault = std::move(AVault);
    if (OnVaultReplaced) OnVaultReplaced(*FVault);
  }
  if (!FVault) return; // closed: there is no vault to take up again
  FUnlocked = true;
  // The menu is seeded from the vault's entries only while it is empty, so a menu the user already
  // built is never added to.
  if (FMenuConfig->Root()->Children().IsEmpty()) SeedMenuFromVault();
  BuildTree();
  // Set after the tree exists, because the window-message handlers act only once it is true.
  FInitialized = true;
  ResetAutoLockTimer();
  if (OnFetchMissingFavicons) OnFetchMissingFavicons();
  if (FBrowser) FBrowser->TakeVault(*FVault, *FMenuConfig);
  if (OnStartBlocklistUpdate) OnStartBlocklistUpdate();
  // A URL that arrived while locked is opened now. It stays pending if the browser refuses it.
  if (!FPendingURL.isEmpty() && FBrowser && FBrowser->OpenURL(FPendingURL)) FPendingURL.clear();
}

void TMainForm::SetBrowser(IMenuBrowser *ABrowser) {
  FBrowser = ABrowser;
  // A browser set before the first unlock gets the vault later, from InitVault.
  if (!FBrowser || !FUnlocked || !FVault) return;
  FBrowser->TakeVault(*FVault, *FMenuConfig);
  if (!FPendingURL.isEmpty() && FBrowser->OpenURL(FPendingURL)) FPendingURL.clear();
}

void TMainForm::SeedMenuFromVault() {
  if (!FUnlocked) return;
  std::vector<TMenuSeedEntry> entries;
  // Each entry's name, URL and group become a seed entry; SeedMenuFolders decides how they form
  // folders.
  const int count = FVault->EntryCount();
  entries.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    const TCredentialEntry entry = FVault->GetEntry(i);
    entries.push_back({entry.Name, entry.URL, entry.Group});
  }
  SeedMenuFolders(*FMenuConfig, entries);
  FMenuConfig->SaveToDB();
}

void TMainForm::ResetAutoLockTimer() {
  // Stopping first makes a running timer start again from the full interval.
  FAutoLockTimer->stop();
  FAutoLockTimer->start();
}

void TMainForm::AutoLockTimerTick() {
  // The timer is stopped so the lock does not repeat while the unlock dialog is open. InitVault
  // starts it again.
  FAutoLockTimer->stop();
  if (FUnlocked) LockVault();
}

bool TMainForm::SaveBeforeLock() {
  // An unmodified vault needs no save and may always be locked.
  if (!FVault->Modified()) return true;
  try {
    FVault->Save();
    return true;
  } catch (const std::exception &e) {
    // Locking now would drop the unsaved entries: the vault stays open.
    ReportSaveFailure(e);
    return false;
  }
}

void TMainForm::LockVault() {
  // FLocking keeps a second lock request, for example a timer tick while the first is under way,
  // from starting twice.
  if (!FVault || !FUnlocked || FLocking) return; // closed, locked, or under way
  // Saved before anything ends: what the user changed is on disk even if
  // closing a window fails.
  if (!SaveBeforeLock()) return;
  FLocking = true;
  // The vault is out of reach from here on, and every question open now ends
  // as cancelled: the answers given to them are not used. The windows and
  // pages those questions run in are freed only once their loops returned,
  // from the main loop; a question that opens meanwhile ends too.
  if (FBrowser) FBrowser->WithdrawVault();
  tvplatform::EndOpenQuestions();
  tvplatform::RunFromMainLoop(
      this, [this] { FinishLock(); }, [] { tvplatform::EndOpenQuestions(); });
}

void TMainForm::FinishLock() {
  // Between LockVault and this call the program may have closed the vault or locked it another
  // way; then FLocking is cleared and nothing more happens.
  if (!FVault || !FUnlocked) { // closed meanwhile
    FLocking = false;
    return;
  }
  // The save is retried because entries may have changed while the questions were ending. If it
  // fails, the browser gets back the vault that LockVault withdrew.
  if (!SaveBeforeLock()) {
    FLocking = false;
    if (FBrowser) FBrowser->TakeVault(*FVault, *FMenuConfig);
    return;
  }
  if (FBrowser) FBrowser->HideForLock();
  if (FMenuVisible) HideMenu();
  // The main browser window stays, but neither the credential it took from
  // the vault nor the page that holds what was filled or typed.
  if (FBrowser) FBrowser->DropVault();
  // The vault is locked only after the browser dropped its credential, so no window keeps using an
  // open vault.
  FVault->Lock();
  FUnlocked = false;
  FInitialized = false;

  // The dialog is freed on every way out.
  std::unique_ptr<TVault> opened;
  // The dialog runs its own loop. FLocking stays set until it returns, so OpenVault hands out
  // nothing meanwhile.
  const bool unlocked = ShowUnlockDialog(opened);
  FLocking = false;
  if (unlocked)
    InitVault(std::move(opened));
  else
    close();
}

void TMainForm::FormCloseQuery() {
  // The session watcher is unregistered by the program's main block.
  ClearClipboard();
  if (FBrowser) FBrowser->CloseBrowser();
  if (FVault) {
    // Only an unlocked vault can be saved. A Save that throws leaves the vault open and reaches
    // closeEvent, which then refuses the close.
    if (FUnlocked && FVault->Modified()) FVault->Save();
    FVault->Lock();
    FVault.reset();
  }
  // Without a vault nothing may act on one any more.
  FAutoLockTimer->stop();
  FUnlocked = false;
  FInitialized = false;
}

TOpenVaultFn TMainForm::OpenVault() {
  // The returned function reads the state each time it is called, not once when it is made, so a
  // lookup that runs after a lock gets null.
  return [this]() -> TVault * { return FUnlocked && !FLocking ? FVault.get() : nullptr; };
}

void TMainForm::LookupCredentials(const QString &ADomain, QString &AUsername, QString &APassword) {
  ::LookupCredentials(OpenVault(), ADomain, AUsername, APassword);
}

std::vector<TCredentialMatch> TMainForm::LookupAllCredentials(const QString &ADomain) {
  return ::LookupAllCredentials(OpenVault(), ADomain);
}

void TMainForm::SaveNewCredential(const QString &AName, const QString &AURL, const QString &AUsername,
                                  const QString &APassword, const QString &AUserField) {
  ::SaveNewCredential(OpenVault(), this, AName, AURL, AUsername, APassword, AUserField);
}

void TMainForm::DeleteCredential(int VaultIndex) {
  ::DeleteCredential(OpenVault(), VaultIndex);
}

void TMainForm::UpdateCredentialField(const QString &ADomain, const QString &AUsername,
                                      const QString &AUserField) {
  ::UpdateCredentialField(OpenVault(), ADomain, AUsername, AUserField);
}

void TMainForm::SaveVaultAsync() {
  // Passes no callback; while locked or without a vault nothing is saved.
  if (FUnlocked && FVault) FVault->SaveAsync(nullptr);
}

// ---------------------------------------------------------------------------
// The hand-over

void TMainForm::AddLinkToMenu(const QString &APath) {
  // A link handed over while the vault is locked is dropped, not kept for later.
  if (!FUnlocked) return;
  try {
    QString name = APath;
    // Trailing slashes are removed first, but never the last character, so "/home/u/docs/" gives
    // the name "docs".
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
      name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // A leading dot starts a hidden file's name, not an extension.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the first character cuts the name, so "report.pdf" gives "report" while
    // ".bashrc" stays whole.
    if (dot > 0) name.truncate(dot);
    TMenuNode *node = FMenuConfig->CreateNewNode(FMenuConfig->Root(), TMenuItemType::mitFile);
    node->SetName(name);
    node->SetPath(APath);
    SaveMenuConfig();
    BuildTree();
  } catch (const std::exception &e) {
    ReportUnhandled(e);
  }
}

void TMainForm::OpenURL(const QString &AURL) {
  // Any URL that cannot be opened now is kept and retried by InitVault or SetBrowser. Only the
  // latest such URL is kept.
  if (!FUnlocked || FLocking || !FBrowser || !FBrowser->OpenURL(AURL)) FPendingURL = AURL;
}

void TMainForm::RestoreRequested() {
  // Before the first vault the window is left alone; hidden, it stays hidden.
  if (!WMSysCommand(tvplatform::kScRestore) && isVisible() && isMinimized()) showNormal();
}

// ---------------------------------------------------------------------------
// Row actions: clicks, dragging, the context menu, opening and adding items

namespace {

// Draws the context menu's items through the menu window's handlers.
class TContextMenuStyle final : public QProxyStyle {
public:
  // Both the form and the menu must outlive the style; the style is made a child of the menu.
  TContextMenuStyle(TMainForm *AForm, QMenu *AMenu) : FForm(AForm), FMenu(AMenu) {}

  QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                         const QWidget *widget) const override {
    // Each menu item's size comes from OnContextMeasureItem. All other elements keep the base
    // style.
    if (type == CT_MenuItem)
      if (QAction *action = ActionFor(option)) {
        int w = 0, h = 0;
        FForm->OnContextMeasureItem(action, w, h);
        return {w, h};
      }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }

  void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                   const QWidget *widget) const override {
    if (element == CE_MenuItem)
      if (QAction *action = ActionFor(option)) {
        // The painter state is saved around the form's drawing so the pen and font it sets do not
        // leak into the menu's other drawing.
        painter->save();
        FForm->OnContextDrawItem(action, *painter, option->rect, option->state.testFlag(State_Selected));
        painter->restore();
        return;
      }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

private:
  // The option carries the item's text, not its action; the captions are
  // all different and the separator is the only one of its type.
  QAction *ActionFor(const QStyleOption *option) const {
    // Returns null when no action matches, and the base style then draws the item.
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!item) return nullptr;
    const bool separator = item->menuItemType == QStyleOptionMenuItem::Separator;
    for (QAction *a : FMenu->actions())
      if (separator ? a->isSeparator() : (!a->isSeparator() && a->text() == item->text)) return a;
    return nullptr;
  }

  TMainForm *FForm;
  QMenu *FMenu;
};

} // namespace

void TMainForm::CreateContextMenu() {
  // Each command runs inside a try block, so an exception from a handler becomes a message box
  // instead of leaving the event loop.
  auto add = [this](const QString &caption, void (TMainForm::*handler)()) {
    QAction *a = popContext->addAction(caption);
    connect(a, &QAction::triggered, this, [this, handler] {
      try {
        (this->*handler)();
      } catch (const std::exception &e) {
        ReportUnhandled(e);
      }
    });
    return a;
  };
  mnuEdit = add(QStringLiteral("Bewerken..."), &TMainForm::OnContextEditClick);
  mnuDelete = add(QStringLiteral("Verwijderen"), &TMainForm::OnContextDeleteClick);
  mnuSep1 = popContext->addSeparator();
  // The caption "-" is how OnContextDrawItem recognises the separator and draws a line for it.
  mnuSep1->setText(QStringLiteral("-"));
  mnuAddFolder = add(QStringLiteral("Menumap toevoegen..."), &TMainForm::btnAddFolderClick);
  mnuAddFile = add(QStringLiteral("Document toevoegen..."), &TMainForm::mnuAddFileClick);
  mnuAddApp = add(QStringLiteral("Programma toevoegen..."), &TMainForm::mnuAddAppClick);
  mnuAddDirectory = add(QStringLiteral("Directory toevoegen..."), &TMainForm::mnuAddDirectoryClick);
  mnuAddBookmark = add(QStringLiteral("Nieuwe bladwijzer..."), &TMainForm::mnuAddBookmarkClick);
  // The action still counts in actions(), so the object names below line up in the order the
  // actions were added.
  mnuAddBookmark->setVisible(false); // nothing shows it
  const QList<QAction *> actions = popContext->actions();
  const QStringList names{"mnuEdit",    "mnuDelete", "mnuSep1",         "mnuAddFolder",
                          "mnuAddFile", "mnuAddApp", "mnuAddDirectory", "mnuAddBookmark"};
  // Names are given by position in the order the actions were added above.
  for (int i = 0; i < actions.size() && i < names.size(); ++i)
    actions[i]->setObjectName(names[i]);
  auto *style = new TContextMenuStyle(this, popContext);
  style->setParent(popContext);
  popContext->setStyle(style);
}

void TMainForm::TreeViewMouseDown(Qt::MouseButton AButton, QPoint APos) {
  QTreeWidgetItem *row = TreeView->itemAt(APos);
  if (AButton == Qt::RightButton) {
    // The context menu opens only on model rows. The fixed rows (Settings, About, Quit, divider)
    // have no context menu.
    if (row && GetMenuNode(row)) {
      FContextNode = row;
      TreeView->setCurrentItem(row);
      popContext->popup(TreeView->viewport()->mapToGlobal(APos));
    }
  } else if (AButton == Qt::LeftButton) {
    if (row) {
      TreeView->setCurrentItem(row);
      // A left press only arms a drag. The action runs on release in TreeViewMouseUp, as long as
      // the drag timer has not fired yet.
      TreeView->ArmDrag(row);
    }
  }
}

void TMainForm::tmrDragTimer() {
  // Passes the tick to the tree, which decides whether the held press starts a drag.
  TreeView->DragTimerTick();
}

void TMainForm::TreeViewMouseUp(Qt::MouseButton AButton, QPoint) {
  // A release after the drag timer fired belongs to a drag and is not a click.
  if (AButton != Qt::LeftButton || !tmrDrag->isActive()) return;
  TreeView->DisarmDrag();
  QTreeWidgetItem *row = TreeView->DragRow();
  if (!row) return;
  TreeView->ClearDragRow();
  try {
    if (TMenuNode *node = GetMenuNode(row)) {
      switch (node->ItemType()) {
      case TMenuItemType::mitFolder:
        // The expanded state is stored in the model, so the folder opens the same way next time.
        row->setExpanded(!row->isExpanded());
        node->SetExpanded(row->isExpanded());
        SaveMenuConfig();
        // Applying the same size again re-derives the window height for the changed number of
        // visible rows.
        SetMenuFontSize(FTreeFontSize);
        break;
      case TMenuItemType::mitApp:
      case TMenuItemType::mitFile:
      case TMenuItemType::mitDirectory:
        // The menu hides before the item opens, so the opened window is not covered by it.
        HideMenu();
        OpenMenuItem(node);
        break;
      default:
        break;
      }
      return;
    }
    // Reached only for rows without a node, the fixed rows at the end.
    switch (FixedRowOf(row)) {
    case TMenuFixedRow::Settings:
      ShowSettings();
      break;
    case TMenuFixedRow::About:
      ShowAbout();
      break;
    case TMenuFixedRow::Quit:
      close();
      break;
    case TMenuFixedRow::Divider:
    case TMenuFixedRow::None:
      break;
    }
  } catch (const std::exception &e) {
    ReportUnhandled(e);
  }
}

void TMainForm::TreeViewDragOver(QObject *Source, int X, int Y, bool &Accept) {
  const TMenuNode *const dragged = GetMenuNode(TreeView->DragRow());
  // Only rows dragged from this tree that carry a node are accepted, so fixed rows can never be
  // moved.
  Accept = Source == TreeView && dragged;
  if (!Accept) return;
  QTreeWidgetItem *const row = TreeView->itemAt(QPoint(X, Y));
  std::optional<TMenuDropRow> under;
  // No row under the cursor leaves under empty; MenuDropPlace then decides how to place the node
  // at the end of the menu.
  if (row) under = TMenuDropRow{GetMenuNode(row), TreeView->visualItemRect(row)};
  const TMenuDropPlace place = MenuDropPlace(*dragged, under, QPoint(X, Y));
  Accept = place.Accepted;
  QTreeWidgetItem *const target = place.Target ? row : nullptr;
  // Nothing changed, so the repaint is skipped while the mouse moves within the same zone.
  if (target == FDropTargetNode && place.Zone == FDropZone) return;
  FDropTargetNode = target;
  FDropZone = place.Zone;
  TreeView->viewport()->update();
}

void TMainForm::TreeViewDragDrop(QObject *, int, int) {
  QTreeWidgetItem *const dragRow = TreeView->DragRow();
  if (!dragRow) return;
  TMenuNode *const dragged = GetMenuNode(dragRow);
  // No row under the cursor: the end of the menu.
  TMenuNode *newParent = nullptr;
  QString refused;
  try {
    // DropMenuNode moves the node in the model and gives its new parent, or null when nothing
    // moved.
    if (dragged)
      newParent = DropMenuNode(*dragged, GetMenuNode(FDropTargetNode), FDropZone, FMenuConfig->Root());
  } catch (const EMenuTooDeep &e) {
    // A drop that would nest too deeply is refused. The message is shown only after the drag state
    // is cleared.
    refused = QString::fromUtf8(e.what());
  }
  TreeView->ClearDragRow();
  FDropTargetNode = nullptr;
  FDropZone = TDropZone::dzNone;
  if (!refused.isEmpty())
    tvplatform::MessageBoxes().Show(this, QStringLiteral("Fout"), refused,
                                    tvplatform::IMessageBox::Icon::Warning);
  // Nothing moved, so nothing is saved or rebuilt.
  if (!newParent) return;
  try {
    SaveMenuConfig();
  } catch (const std::exception &e) {
    ReportUnhandled(e);
  }
  // The rebuild drops every row, so the new parent is opened again by node, not by row.
  BuildTree();
  ExpandToNode(newParent);
}

void TMainForm::TreeViewEndDrag() {
  // Runs after every drag, dropped or not, so no drop mark stays visible.
  TreeView->ClearDragRow();
  FDropTargetNode = nullptr;
  FDropZone = TDropZone::dzNone;
  TreeView->viewport()->update();
}

void TMainForm::OpenMenuItem(TMenuNode *ANode) {
  if (!ANode) return;
  // The directory tool settings are read from the ini file each time, so changes apply without a
  // restart.
  OpenMenuNode(*ANode, ReadDirectoryToolSettings(FSettingsFile), tvplatform::DesktopOpen());
}

void TMainForm::ShowSettings() {
  // The menu hides first, so the settings window does not sit under it.
  HideMenu();
  if (OnShowSettings) OnShowSettings();
}

void TMainForm::ShowAbout() {
  ::ShowAbout(this, TreeFontSize());
}

void TMainForm::AppendTopLevelRow(TMenuNode *ANode) {
  // Adds one row at the end of the model rows instead of rebuilding the tree.
  auto *row = new QTreeWidgetItem(QStringList{ANode->Name()});
  row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(ANode)));
  TreeView->addTopLevelItem(row);
  UpdateNodeText(row);
}

void TMainForm::btnAddFolderClick() {
  const std::optional<QString> name = tvplatform::InputPrompts().InputQuery(
      this, QStringLiteral("Nieuwe map"), QStringLiteral("Naam:"), QStringLiteral("Nieuwe map"));
  // A cancelled prompt and an empty name add nothing.
  if (!name || name->isEmpty()) return;
  TMenuNode *node = FMenuConfig->CreateNewNode(FMenuConfig->Root(), TMenuItemType::mitFolder);
  node->SetName(*name);
  // The new folder gets a row without a rebuild.
  AppendTopLevelRow(node);
  SaveMenuConfig();
}

void TMainForm::mnuAddFileClick() {
  const std::optional<QString> file = tvplatform::FileDialogs().OpenFile(
      this, {QStringLiteral("Bestand selecteren"), QStringLiteral("Alle bestanden (*.*)|*.*"), {}, {}});
  if (!file || file->isEmpty()) return;
  TMenuNode *node = FMenuConfig->CreateNewNode(FMenuConfig->Root(), TMenuItemType::mitFile);
  // The menu name is the file name without its extension; the full path goes into the node.
  node->SetName(NameWithoutExtension(*file));
  node->SetPath(*file);
  AppendTopLevelRow(node);
  SaveMenuConfig();
}

TMenuNode *TMainForm::CreateNodeAfterContext(TMenuItemType AType) {
  TMenuNode *parent = FMenuConfig->Root();
  int index = -1;
  // With a context row the new node goes into that row's folder, right after it. Otherwise it goes
  // into the root.
  if (TMenuNode *context = GetMenuNode(FContextNode); context && context->Parent()) {
    parent = context->Parent();
    index = parent->IndexOf(context) + 1;
  }
  TMenuNode *node = FMenuConfig->CreateNewNode(parent, AType);
  const int last = parent->Children().Count() - 1;
  // The node is moved to index only when that place is before the last slot. When the context node
  // was last, for example with 4 children before (last becomes 4, index 4), the node stays where
  // CreateNewNode put it.
  if (index >= 0 && index < last) parent->Children().Insert(index, parent->Children().Extract(node));
  return node;
}

void TMainForm::mnuAddAppClick() {
  QString name, path;
  if (!tvplatform::InputPrompts().PickApplication(name, path)) return;
  TMenuNode *node = CreateNodeAfterContext(TMenuItemType::mitApp);
  node->SetName(name);
  node->SetPath(path);
  // A rebuild is needed because the node may sit in the middle of the list or inside a folder.
  BuildTree();
  SaveMenuConfig();
}

void TMainForm::mnuAddDirectoryClick() {
  QString name, path, mode;
  // A new directory starts with an empty name and path and the open mode "explorer".
  if (!tvplatform::InputPrompts().InputDirectory(QString(), QString(), QStringLiteral("explorer"), name, path,
                                                 mode))
    return;
  TMenuNode *node = CreateNodeAfterContext(TMenuItemType::mitDirectory);
  node->SetName(name);
  node->SetPath(path);
  node->SetOpenMode(mode);
  BuildTree();
  SaveMenuConfig();
}

void TMainForm::mnuAddBookmarkClick() {
  const std::optional<QString> name = tvplatform::InputPrompts().InputQuery(
      this, QStringLiteral("Nieuwe bladwijzer"), QStringLiteral("Naam:"), QString());
  if (!name || name->isEmpty()) return;
  const std::optional<QString> url = tvplatform::InputPrompts().InputQuery(
      this, QStringLiteral("Nieuwe bladwijzer"), QStringLiteral("URL:"), QStringLiteral("https://"));
  // A URL left at the bare prefix counts as no URL.
  if (!url || url->isEmpty() || *url == QLatin1String("https://")) return;
  // Bookmarks go under the bookmark root and get no row in the tree, so only the browser's
  // bookmark bar is refreshed.
  TMenuNode *node = FMenuConfig->CreateNewNode(FMenuConfig->BookmarkRoot(), TMenuItemType::mitBookmark);
  node->SetName(*name);
  node->SetPath(*url);
  SaveMenuConfig();
  if (FBrowser) FBrowser->RefreshBookmarkBar();
}

void TMainForm::OnContextEditClick() {
  TMenuNode *node = GetMenuNode(FContextNode);
  if (!node) return;
  switch (node->ItemType()) {
  case TMenuItemType::mitFolder: {
    const std::optional<QString> name = tvplatform::InputPrompts().InputQuery(
        this, QStringLiteral("Map bewerken"), QStringLiteral("Naam:"), node->Name());
    // Saving is skipped when the name is cancelled, empty or unchanged.
    if (!name || name->isEmpty() || *name == node->Name()) return;
    node->SetName(*name);
    break;
  }
  case TMenuItemType::mitApp:
  case TMenuItemType::mitFile: {
    QString name, path;
    if (!tvplatform::InputPrompts().InputNameValue(QStringLiteral("Snelkoppeling bewerken"),
                                                   QStringLiteral("Pad:"), node->Name(), node->Path(), name,
                                                   path))
      return;
    node->SetName(name);
    node->SetPath(path);
    break;
  }
  case TMenuItemType::mitDirectory: {
    QString name, path, mode;
    if (!tvplatform::InputPrompts().InputDirectory(node->Name(), node->Path(), node->OpenMode(), name, path,
                                                   mode))
      return;
    node->SetName(name);
    node->SetPath(path);
    node->SetOpenMode(mode);
    break;
  }
  default:
    // Separators and other types have nothing to edit.
    return;
  }
  // Only this row's text is refreshed; the node stays in the same place.
  UpdateNodeText(FContextNode);
  SaveMenuConfig();
}

void TMainForm::OnContextDeleteClick() {
  QTreeWidgetItem *row = FContextNode;
  TMenuNode *node = GetMenuNode(row);
  // The root is never deleted, and fixed rows have no node.
  if (!node || !node->Parent()) return;
  const QString text = QStringLiteral("Item \"%1\" verwijderen?").arg(node->Name());
  if (tvplatform::MessageBoxes().AskYesNo(this, QStringLiteral("Bevestigen"), text,
                                          tvplatform::IMessageBox::Icon::Question) !=
      tvplatform::IMessageBox::Answer::Yes)
    return;
  // The question served events: a lock and unlock meanwhile rebuilt the
  // tree, and the row asked about may be gone. The item is looked up again.
  if (FContextNode != row) row = FindTreeNode(node);
  if (!row) return;
  // The row goes with the rows below it: nothing may keep pointing at them.
  FDropTargetNode = FContextNode = nullptr;
  FDropZone = TDropZone::dzNone;
  // Deleting the row also deletes its child rows, before the model drops the node and the nodes
  // those rows point to.
  delete row;
  node->Parent()->Children().Remove(node);
  SaveMenuConfig();
}

void TMainForm::OnContextMeasureItem(QAction *Sender, int &Width, int &Height) {
  const QString caption = Sender->text();
  // Width is the caption plus 32 pixels of margin. Height matches the row height ShowMenuAt uses.
  Width = QFontMetrics(TreeView->font()).horizontalAdvance(caption) + 32;
  Height = TreeFontPixelHeight() + 14;
}

void TMainForm::OnContextDrawItem(QAction *Sender, QPainter &ACanvas, const QRect &ARect, bool Selected) {
  const TMenuColours colours = MenuColours();
  QFont font = TreeView->font();
  font.setBold(Selected);
  ACanvas.setFont(font);
  // The selected item is drawn white and bold instead of in a highlight colour.
  ACanvas.fillRect(ARect, Selected ? QColor(Qt::white) : colours.Menu);
  const int left = ARect.left();
  const int right = ARect.left() + ARect.width();
  const int top = ARect.top();
  const int bottom = ARect.top() + ARect.height();
  const QString caption = Sender->text();
  // The separator has the caption "-" set in CreateContextMenu, so it is drawn as a line with 4
  // pixels free on each side.
  if (caption == QLatin1String("-")) {
    ACanvas.setPen(QPen(colours.GrayText, 1));
    const int y = (top + bottom) / 2;
    ACanvas.drawLine(left + 4, y, right - 4, y);
    return;
  }
  ACanvas.setPen(colours.MenuText);
  // The caption is centred by font height and starts 8 pixels from the item's left edge.
  MenuTextOut(ACanvas, left + 8, top + (ARect.height() - TreeFontPixelHeight()) / 2, caption);
}

bool TMainForm::AddAppFromLink(const QString &ALinkPath) {
  // A link the helper refuses leaves the model and the tree unchanged and returns false to the
  // caller.
  if (!DropProgramLink(*FMenuConfig, ALinkPath)) return false;
  BuildTree();
  return true;
}

bool TMainForm::AddBookmarkFromURL(const QString &AURLPath) {
  if (!DropWebLink(*FMenuConfig, AURLPath)) return false;
  BuildTree();
  if (FBrowser) FBrowser->RefreshBookmarkBar();
  return true;
}

bool TMainForm::AddFileFromDrop(const QString &AFilePath) {
  // The file is placed according to DropFolderPath().
  if (!DropFile(*FMenuConfig, AFilePath, DropFolderPath())) return false;
  BuildTree();
  return true;
}

void TMainForm::AddBookmark(const QString &AName, const QString &AURL, const QString &AIconData) {
  TMenuNode *node = FMenuConfig->CreateNewNode(FMenuConfig->BookmarkRoot(), TMenuItemType::mitBookmark);
  node->SetName(AName);
  node->SetPath(AURL);
  // The icon data is stored on the node together with its name and URL.
  node->SetIconData(AIconData);
  SaveMenuConfig();
  if (FBrowser) FBrowser->RefreshBookmarkBar();
}

void TMainForm::OnBookmarkMenuChanged() {
  SaveMenuConfig();
  // The tree is rebuilt because a change through the bookmark menu can touch nodes the tree shows.
  BuildTree();
  if (FBrowser) FBrowser->RefreshBookmarkBar();
}
