// The menu window: the application's main form. A borderless pop-up that
// shows the user's start menu as a tree (the menu root's folders, programs,
// documents, directories and separators, then four fixed rows) and owns the
// opened vault. The launcher icon opens it under itself with ShowMenuAt; it
// hides when it loses the focus, on Esc and when an item is opened.
#pragma once

#include "browser/tv_menutreeview.h"
#include "desktop/tv_credentialops.h"
#include "platform/handover.h"
#include "store/tv_dropzone.h"

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QPainter;
class QTimer;
class TMenuConfig;
class TMenuNode;
enum class TMenuItemType;
enum class TMenuFixedRow;
class TVault;

// The system commands the menu window answers itself.
inline constexpr uint32_t kScMaximize = 0xF030;

// The launcher icon as the menu window sees it. The program's main block
// hands it over with TMainForm::SetLauncher once the launcher exists.
class IMenuLauncher {
public:
  virtual ~IMenuLauncher() = default;
  // The launcher's window, for its place and size; the menu window watches
  // it and stops calling this object once the window is gone.
  virtual QWidget *LauncherWindow() = 0;
  virtual bool IsMinimizedToTaskbar() = 0;
  virtual void RestoreFromTaskbar() = 0;
};

// The browser windows as the menu window sees them. The program's main block
// hands them over with TMainForm::SetBrowser; without them the menu window
// works alone and keeps a handed-over address until a browser takes it.
class IMenuBrowser {
public:
  virtual ~IMenuBrowser() = default;
  // A newly opened vault, and the model whose bookmarks the bar shows.
  virtual void TakeVault(TVault &AVault, TMenuConfig &AMenuConfig) = 0;
  // A lock is under way: from now on no browser window reads or changes the
  // vault, and nothing it asked of the vault before is used.
  virtual void WithdrawVault() = 0;
  // Before a lock: the browser windows go out of sight, and those holding
  // the vault object itself close, as the next unlock frees it.
  virtual void HideForLock() = 0;
  // The vault is locked: neither what was taken from it nor the page that
  // holds what was filled or typed stays.
  virtual void DropVault() = 0;
  // Opens the address as the user's own request, in front; false when no
  // browser window is there to take it.
  virtual bool OpenURL(const QString &AURL) = 0;
  virtual void RefreshBookmarkBar() = 0;
  // The program ends.
  virtual void CloseBrowser() = 0;
};

class TMainForm : public QWidget, public tvplatform::IHandoverReceiver {
  Q_OBJECT
public:
  // FormCreate: the database (AppDatabase) must be open already.
  explicit TMainForm(QWidget *AParent = nullptr);
  // FormDestroy. The vault has been saved, locked and freed by the close.
  ~TMainForm() override;

  TMenuConfig *MenuConfig() const { return FMenuConfig.get(); }
  TVault *Vault() const { return FVault.get(); }

  // Builds, sizes and places the menu with its top-left corner at the given
  // screen point (clamped into the work area), then shows and activates it.
  void ShowMenuAt(int ALeft, int ATop);
  void HideMenu();
  // Rebuilds all rows from the model.
  void BuildTree();
  // Saves the whole model.
  void SaveMenuConfig();
  void SetMenuFontSize(int ASize);
  void SaveFontSize();
  void AdjustMenuWidth();
  int VisibleRowCount() const;

  void AddTreeNodes(QTreeWidgetItem *AParentRow, TMenuNode *ANode);
  void UpdateNodeText(QTreeWidgetItem *ARow);
  // The node a row was built from; null for the fixed rows and for no row.
  TMenuNode *GetMenuNode(const QTreeWidgetItem *ARow) const;
  // Which fixed row a row is; None for the rows of the model and for no row.
  static TMenuFixedRow FixedRowOf(const QTreeWidgetItem *ARow);
  QTreeWidgetItem *FindTreeNode(const TMenuNode *ANode) const;
  void ExpandToNode(TMenuNode *ANode);

  // Cached icons; a failed lookup is cached as a null icon.
  QIcon GetIconForPath(const QString &APath);
  QIcon GetFolderIcon();
  void DestroyIcons();
  const std::map<QString, QIcon> &IconMap() const { return FIconMap; }

  void TreeViewCustomDrawItem(QPainter &ACanvas, QTreeWidgetItem *ARow, const QRect &ARowRect);

  // What the platform's window messages become here. WMSysCommand and
  // WMMouseWheel return true when they handled the message themselves.
  bool WMSysCommand(uint32_t ACommand);
  bool WMMouseWheel(int ADelta, bool ACtrlDown);
  void WMActivateApp(bool AActive);
  void FormDeactivate();
  void FormKeyDown(int &AKey);

  // The vault. InitVault takes a newly opened vault (null: keep the held
  // one), seeds an empty menu from it, rebuilds the tree and hands it to the
  // browser.
  void InitVault(std::unique_ptr<TVault> AVault);
  void SeedMenuFromVault();
  void ResetAutoLockTimer();
  void AutoLockTimerTick();
  // Saves and locks the vault and asks for the passphrase again; a cancelled
  // unlock closes the window and so ends the program. A save that fails is
  // reported and leaves the vault open, its entries in memory.
  // Locks the vault and asks for the passphrase again. Called from whatever
  // event brings the lock: it saves the vault and ends every open question
  // at once; the rest runs from the main loop once their loops have returned.
  void LockVault();
  // True from a lock's start until the passphrase dialog has been answered.
  bool Locking() const { return FLocking; }
  // The close: the vault is saved when changed, locked and freed.
  void FormCloseQuery();
  void SaveVaultAsync();

  // The way to the open vault for what may outlive a lock (the credential
  // operations, the settings window, the imports): null while locked.
  TOpenVaultFn OpenVault();

  // The credential operations on this window's vault, each doing nothing
  // while it is locked (the rules are in tv_credentialops).
  void LookupCredentials(const QString &ADomain, QString &AUsername, QString &APassword);
  std::vector<TCredentialMatch> LookupAllCredentials(const QString &ADomain);
  void SaveNewCredential(const QString &AName, const QString &AURL, const QString &AUsername,
                         const QString &APassword, const QString &AUserField);
  void DeleteCredential(int VaultIndex);
  void UpdateCredentialField(const QString &ADomain, const QString &AUsername, const QString &AUserField);

  // The rows' mouse handling and the dragging of rows (viewport
  // coordinates). A press and release within the drag timer's 500 ms is a
  // click; holding the left button that long starts a drag. The timer is the
  // tree's (tmrDrag).
  void TreeViewMouseDown(Qt::MouseButton AButton, QPoint APos);
  void TreeViewMouseUp(Qt::MouseButton AButton, QPoint APos);
  void tmrDragTimer();
  void TreeViewDragOver(QObject *Source, int X, int Y, bool &Accept);
  void TreeViewDragDrop(QObject *Source, int X, int Y);
  void TreeViewEndDrag();

  // Opens a program, document or directory item (see OpenMenuNode).
  void OpenMenuItem(TMenuNode *ANode);
  void ShowSettings();
  void ShowAbout();
  // What ShowSettings does after hiding the menu; wired by the program's
  // main block to the settings window.
  std::function<void()> OnShowSettings;

  // The context menu's items.
  void btnAddFolderClick();
  void mnuAddFileClick();
  void mnuAddAppClick();
  void mnuAddDirectoryClick();
  void mnuAddBookmarkClick();
  void OnContextEditClick();
  void OnContextDeleteClick();
  // Its owner drawing, in the tree's font.
  void OnContextMeasureItem(QAction *Sender, int &Width, int &Height);
  void OnContextDrawItem(QAction *Sender, QPainter &ACanvas, const QRect &ARect, bool Selected);

  // Items added from outside, each with the tree rebuilt (the rules are in
  // tv_menudrops). Each returns true when it added an item; on false the
  // model is unchanged.
  bool AddAppFromLink(const QString &ALinkPath);
  bool AddBookmarkFromURL(const QString &AURLPath);
  bool AddFileFromDrop(const QString &AFilePath);
  void AddBookmark(const QString &AName, const QString &AURL, const QString &AIconData);
  void OnBookmarkMenuChanged();

  // The drag and context state.
  QTreeWidgetItem *DragNode() const { return TreeView->DragRow(); }
  QTreeWidgetItem *DropTargetNode() const { return FDropTargetNode; }
  TDropZone DropZone() const { return FDropZone; }
  QTreeWidgetItem *ContextNode() const { return FContextNode; }

  // The hand-over from a second start.
  void AddLinkToMenu(const QString &APath) override;
  void OpenURL(const QString &AURL) override;
  void RestoreRequested() override;

  // The launcher icon (null: none). See IMenuLauncher.
  void SetLauncher(IMenuLauncher *ALauncher);
  // The browser windows (null: none). See IMenuBrowser.
  // A browser linked while the vault is open (the program builds it once
  // the launcher has painted) takes the vault and the address that waited.
  void SetBrowser(IMenuBrowser *ABrowser);
  // The row and zone a pending drop marks; repaints the tree.
  void SetDropTarget(QTreeWidgetItem *ARow, TDropZone AZone);

  bool MenuVisible() const { return FMenuVisible; }
  bool Unlocked() const { return FUnlocked; }
  bool Initialized() const { return FInitialized; }
  const QString &PendingURL() const { return FPendingURL; }
  const QString &SettingsFile() const { return FSettingsFile; }
  QTimer *AutoLockTimer() const { return FAutoLockTimer; }
  // The tree font's size in points, and its em height in pixels.
  int TreeFontSize() const { return FTreeFontSize; }
  int TreeFontPixelHeight() const;
  int ClientWidth() const;
  int ClientHeight() const;

  // Calls into units that the program's main block wires up: the background
  // refresh (started by InitVault after the tree is built) and the main
  // block's copy of the passphrase for the database at rest, renewed
  // whenever a newly opened vault replaces the held one.
  std::function<void()> OnFetchMissingFavicons;
  std::function<void()> OnStartBlocklistUpdate;
  std::function<void(TVault &)> OnVaultReplaced;

  // The window's tree, timers and context menu, owned by the window (the
  // drag timer through the tree); public so the tests can drive them as the
  // user does.
  TMenuTreeView *TreeView = nullptr;
  QTimer *tmrDrag = nullptr; // the tree's drag timer
  QTimer *tmrClipboard = nullptr;
  QMenu *popContext = nullptr;
  QAction *mnuEdit = nullptr;
  QAction *mnuDelete = nullptr;
  QAction *mnuSep1 = nullptr;
  QAction *mnuAddFolder = nullptr;
  QAction *mnuAddFile = nullptr;
  QAction *mnuAddApp = nullptr;
  QAction *mnuAddDirectory = nullptr;
  QAction *mnuAddBookmark = nullptr;

protected:
  void paintEvent(QPaintEvent *event) override; // the frame
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void FormCreate();
  void FormDestroy();
  void SetClientWidth(int AWidth);
  void SetClientHeight(int AHeight);
  QRect WorkAreaNear(QPoint APoint) const;
  void ClampIntoWorkArea(const QRect &AWorkArea);
  IMenuLauncher *Launcher() const;
  // Where the platform would report an exception that escaped an event.
  void ReportUnhandled(const std::exception &AError);
  // Reports a failed save of the vault once the current event is done (also
  // on standard error), so that the lock or close that failed has returned
  // and a later one can run while the message waits.
  void ReportSaveFailure(const std::exception &AError);
  void CreateContextMenu();
  // Puts a new item at the end of the top level without a rebuild.
  void AppendTopLevelRow(TMenuNode *ANode);
  // A new program or directory item after the context row's node.
  TMenuNode *CreateNodeAfterContext(TMenuItemType AType);

  // Fields, in declared order.
  std::unique_ptr<TVault> FVault;
  bool FUnlocked = false;
  bool FLocking = false; // a lock waits for the loops of its ended questions
  // The rest of a lock, from the main loop.
  void FinishLock();
  // Saves a modified vault; false after a failure, which it reports.
  bool SaveBeforeLock();
  std::unique_ptr<TMenuConfig> FMenuConfig;
  QString FSettingsFile;
  QString FPendingURL;
  bool FInitialized = false;
  bool FMenuVisible = false;
  bool FShowingMenu = false;
  QTreeWidgetItem *FDropTargetNode = nullptr;
  TDropZone FDropZone = TDropZone::dzNone;
  QTreeWidgetItem *FContextNode = nullptr;
  std::map<QString, QIcon> FIconMap;
  QTimer *FAutoLockTimer = nullptr;

  int FTreeFontSize = 9;
  IMenuLauncher *FLauncher = nullptr;
  QPointer<QWidget> FLauncherWindow;
  IMenuBrowser *FBrowser = nullptr;
};

// The program-wide menu window, filled and cleared by the program's main block.
extern TMainForm *MainForm;
