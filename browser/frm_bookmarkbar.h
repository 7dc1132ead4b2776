// The bookmark bar under the browser's toolbar and the dropdown it opens under
// a folder label. Neither saves the menu model: every change is reported
// through OnMenuChanged, and the window that hosts the bar saves the model and
// refreshes the other views.
#pragma once

#include "browser/tv_menutreeview.h"
#include "store/tv_dropzone.h"
#include "store/tv_menuconfig.h"

#include <QFrame>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class QWheelEvent;
class TBookmarkBar;
class TBookmarkDropdownForm;

// The events between the bar and the window that hosts it. Each is called
// only when set.
using TMenuChangedEvent = std::function<void()>;
using TNavigateEvent = std::function<void(const QString &AURL)>;
using TBarResizedEvent = std::function<void(int ANewFontSize)>;

// A name as the bar and the dropdown show it: without its bidirectional
// controls (StripBidiControls), then the text itself up to 50 UTF-16 code
// units, else its first 50 and "...".
QString TruncateBookmarkCaption(const QString &text);

// True when a bookmark lies anywhere below the folder.
bool FolderHasBookmarks(const TMenuNode *folder);

// One label of the bar; Node is the bookmark or folder it stands for.
class TBookmarkLabel : public QLabel {
  Q_OBJECT
public:
  // A name is shown as the text it is, never as markup.
  explicit TBookmarkLabel(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
  TMenuNode *Node = nullptr;
};

class TBookmarkBar : public QFrame {
  Q_OBJECT
public:
  // Create: the strip with its scroll panel, scroll buttons and popup menu.
  explicit TBookmarkBar(QWidget *AOwner = nullptr);
  // Destroy: the dropdown first, then the labels.
  ~TBookmarkBar() override;

  // Only stores the model (lent, not owned); Rebuild follows.
  void SetMenuConfig(TMenuConfig *AConfig);
  void Rebuild();
  // Point size of the toolbar font, 7 to 24; also sets the host's height.
  void SetFontSize(int ASize);
  void CloseDropdown();
  bool IsDropdownVisible() const;
  void ResetFolderCaptions();

  const TMenuChangedEvent &OnMenuChanged() const { return FOnMenuChanged; }
  void SetOnMenuChanged(TMenuChangedEvent e) { FOnMenuChanged = std::move(e); }
  const TNavigateEvent &OnNavigate() const { return FOnNavigate; }
  void SetOnNavigate(TNavigateEvent e) { FOnNavigate = std::move(e); }
  const TNavigateEvent &OnOpenNewWindow() const { return FOnOpenNewWindow; }
  void SetOnOpenNewWindow(TNavigateEvent e) { FOnOpenNewWindow = std::move(e); }
  const TBarResizedEvent &OnBarResized() const { return FOnBarResized; }
  void SetOnBarResized(TBarResizedEvent e) { FOnBarResized = std::move(e); }

  // State, read by the host and the tests.
  const std::vector<TBookmarkLabel *> &ToolbarLabels() const { return FToolbarLabels; }
  TBookmarkDropdownForm *Dropdown() const { return FDropdown.get(); }
  TMenuNode *ActiveFolder() const { return FActiveFolder; }
  // The node remembered by "Knippen", or nullptr once it left the bookmarks.
  TMenuNode *ClipboardNode();
  int ContentWidth() const { return FContentWidth; }
  int ScrollOffset() const { return FScrollOffset; }
  QWidget *ScrollPanel() const { return FScrollPanel; }
  QLabel *BtnLeft() const { return FBtnLeft; }
  QLabel *BtnRight() const { return FBtnRight; }
  QMenu *ToolbarPopup() const { return FToolbarPopup; }

  QWidget *pnlToolbar = nullptr;

protected:
  void resizeEvent(QResizeEvent *event) override; // SizeChanged
  void wheelEvent(QWheelEvent *event) override;   // WMMouseWheel
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  friend class TBookmarkDropdownForm;

  void SizeChanged();
  void WMMouseWheel(QWheelEvent *event);
  void BuildLabels();
  void UpdateScrollButtons();
  void ScrollLeft();
  void ScrollRight();
  int ScrollMax() const;
  void ApplyFontSize(int ASize);
  void ScrollButtonMouseDown(QLabel *button, QMouseEvent *event);
  void ScrollButtonMouseUp();
  void ScrollTimerTick();
  void BarMouseDown(QMouseEvent *event);
  void BarMouseMove(QMouseEvent *event);
  void BarMouseUp(QMouseEvent *event);
  void LabelMouseDown(TBookmarkLabel *label, QMouseEvent *event);
  void LabelMouseMove(TBookmarkLabel *label, QMouseEvent *event);
  void LabelMouseUp(TBookmarkLabel *label, QMouseEvent *event);
  void LabelMouseEnter(TBookmarkLabel *label);
  void LabelMouseLeave(TBookmarkLabel *label);
  bool LabelDragOver(TBookmarkLabel *label) const;
  void LabelDragDrop(TBookmarkLabel *label);
  void StartDragScroll(QMouseEvent *event);
  void DragScrollTo(int cursorX);
  void EndDragScroll();
  void OpenBookmark(TMenuNode *node);
  void ToggleFolderDropdown(TBookmarkLabel *label);
  void ShowDropdownAt(TBookmarkLabel *label);
  void DropdownMenuChanged();
  void ShowPopup(const QPoint &globalPos);
  void OpenInNewWindowClick();
  void AddFolderClick();
  void DeleteClick();
  void CutClick();
  void PasteClick();
  bool IsBookmarkNode(const TMenuNode *node) const;
  // The model's bookmark root, null without a model.
  TMenuNode *BookmarkRoot() const;
  TBookmarkLabel *LabelOf(const TMenuNode *node) const;
  void FireMenuChanged();

  TMenuConfig *FMenuConfig = nullptr;
  std::vector<TBookmarkLabel *> FToolbarLabels; // children of FScrollPanel
  std::unique_ptr<TBookmarkDropdownForm> FDropdown;
  TMenuNode *FActiveFolder = nullptr;
  QWidget *FScrollPanel = nullptr;
  QLabel *FBtnLeft = nullptr;
  QLabel *FBtnRight = nullptr;
  int FContentWidth = 0;
  int FScrollOffset = 0;
  bool FDragging = false;
  int FDragStartX = 0;
  int FDragStartOffset = 0;
  TMenuChangedEvent FOnMenuChanged;
  TNavigateEvent FOnNavigate;
  TNavigateEvent FOnOpenNewWindow;
  TBarResizedEvent FOnBarResized;
  QTimer *FScrollTimer = nullptr;
  int FScrollDirection = 0;
  QMenu *FToolbarPopup = nullptr;
  TMenuNode *FToolbarContextNode = nullptr;
  TMenuCut FCut; // "Knippen" on the bar or in the dropdown
};

// One row of the dropdown; Node is nullptr for a row without a menu node.
class TDropdownItem : public QTreeWidgetItem {
public:
  TDropdownItem(TMenuNode *node, const QString &text) : Node(node) { setText(0, text); }
  TMenuNode *Node = nullptr;
};

class TBookmarkDropdownForm : public QWidget {
  Q_OBJECT
public:
  // CreateDropdown: a borderless, stay-on-top tool window without parent;
  // the bar frees it.
  explicit TBookmarkDropdownForm(TBookmarkBar *AOwner);
  ~TBookmarkDropdownForm() override;

  // Fills the tree with the folder's content and shows the window at the
  // screen point, kept inside the work area; hides it for an empty folder.
  void ShowFolder(TMenuNode *AFolder, int AScreenLeft, int AScreenTop);

  void SetOnMenuChanged(TMenuChangedEvent e) { FOnMenuChanged = std::move(e); }
  void SetOnNavigate(TNavigateEvent e) { FOnNavigate = std::move(e); }

  // Point size of the tree font (the bar's toolbar size).
  void SetTreeFontSize(int ASize);
  // R: the tree font's pixel height + 14.
  int RowHeight() const;
  // Rows whose ancestors are all expanded.
  int VisibleRowCount() const;
  // The decoded 16 by 16 site icon, or nullptr (drawn as the globe).
  const QImage *GetFavicon(const QString &AIconData);

  // State, read by the tests.
  QWidget *ClientArea() const { return FClient; }
  TMenuTreeView *Tree() const { return FTreeView; }
  QMenu *Popup() const { return FPopup; }
  QWidget *IndicatorTop() const { return FIndicatorTop; }
  QWidget *IndicatorBottom() const { return FIndicatorBottom; }
  TMenuNode *Folder() const { return FFolder; }
  TDropZone DropZone() const { return FDropZone; }
  TMenuNode *DropTargetMenuNode() const;
  // The row showing the node, or nullptr.
  QTreeWidgetItem *ItemOf(const TMenuNode *node) const;
  // Draws one row as on screen (the tree's own drawing calls this too).
  void TreeCustomDrawItem(QPainter &canvas, const TDropdownItem *item, const QRect &rowRect);

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override; // the 2-pixel frame
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  friend class TBookmarkBar;

  void LoadGlobeIcon();
  void AddTreeNodes(TDropdownItem *parent, TMenuNode *node);
  TDropdownItem *RowAt(QPoint viewportPos) const;
  TDropdownItem *DragItem() const;
  void UpdateIndicators();
  void PaintIndicator(QWidget &box, bool up);
  void ScrollRows(int direction);
  void IndicatorMouseDown(int direction, QMouseEvent *event);
  void IndicatorMouseUp();
  void IndicatorTimerTick();
  void UpdateTimerTick();
  void RestartUpdateTimer();
  void WMMouseWheel(QWheelEvent *event, bool &handled);
  void TreeMouseDown(Qt::MouseButton button, QPoint pos);
  void TreeMouseUp(Qt::MouseButton button, QPoint pos);
  // Where a drag is over, on the tree or on a folder label of the bar;
  // whether a drop there is accepted.
  bool DragOverAt(const QPoint &globalPos);
  bool TreeDragOver(const QPoint &pos);
  void TreeDragDrop();
  void TreeEndDrag();
  void ClearDragState();
  void EditClick();
  void DeleteClick();
  void CutClick();
  void PasteClick();
  void OpenClick();
  void OpenInNewWindowClick();
  void AddFolderClick();
  void AddBookmarkClick();
  TMenuNode *ReceivingFolder() const;
  TMenuNode *ContextMenuNode() const;
  void CloseSelf();
  void RefreshFolder();
  void DoMenuChanged();
  void FormDeactivate();
  int TreeFontPixels() const;

  TMenuTreeView *FTreeView = nullptr;
  TBookmarkBar *FOwnerBar = nullptr;
  QPixmap FGlobeIcon;
  QHash<QString, QImage> FIconCache; // a null image marks a text that failed
  TDropdownItem *FContextNode = nullptr;
  TDropdownItem *FDropTargetNode = nullptr;
  TDropZone FDropZone = TDropZone::dzNone;
  TMenuNode *FFolder = nullptr;
  QMenu *FPopup = nullptr;
  TMenuChangedEvent FOnMenuChanged;
  TNavigateEvent FOnNavigate;
  QWidget *FIndicatorTop = nullptr;
  QWidget *FIndicatorBottom = nullptr;
  QWidget *FPaintTop = nullptr;
  QWidget *FPaintBottom = nullptr;
  QTimer *FIndicatorTimer = nullptr;
  int FIndicatorScrollDir = 0;
  QTimer *FUpdateTimer = nullptr;

  // The client area inside the frame; the tree and the strips live in it.
  QWidget *FClient = nullptr;
  // The folder label a drag is over, outside the tree.
  QPointer<TBookmarkLabel> FDragLabel;
};
