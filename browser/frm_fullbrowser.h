// The browser window: a window around the web view with its toolbar and
// address box, bookmark bar, page scripts and messages, request filter and
// credential handling. This file holds the window itself, its creation, the
// web view's start, navigation with the page state that each navigation
// resets, the caption, the load-error page, new-window requests, secondary
// windows, hiding with paused media and closing; the request filter with its
// warning page; the injection of the page scripts; the page messages with
// the page's context menu and navigation popup; and the credentials of the
// current page: filling, choosing, learning, saving and generating.
#pragma once

#include "browser/tv_browserkeys.h"
#include "browser/tv_credentials.h"
#include "browser/tv_pagemessages.h"
#include "browser/tv_requestfilter.h"
#include "platform/webview/web_view.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;
class QKeyEvent;
class QWheelEvent;
class TBrowserToolbar;

class TVault;
class TMenuConfig;
class TBookmarkBar;

class TFullBrowserForm;
class QJsonObject;

// Number of browser windows in existence.
extern int BrowserWindowCount;
// True only while OpenInNewWindow constructs a window.
extern bool CreatingSecondaryWindow;
// The main browser window, filled and cleared by the program's main block.
extern TFullBrowserForm *FullBrowserForm;

class TFullBrowserForm : public QWidget {
  Q_OBJECT
public:
  // Creates the window hidden and starts its web view (FormCreate).
  explicit TFullBrowserForm(QWidget *AOwner = nullptr);
  // Destroy.
  ~TFullBrowserForm() override;

  // What the window and its pages ask for: web pages, the blank page and the
  // help page.
  void Navigate(const QString &URL);
  // What the user asked for from outside (the command line, the hand-over):
  // also the user's own local files.
  void NavigateUserRequest(const QString &URL);
  void OpenInNewWindow(const QString &URL);
  // Lends the menu window's vault (null while it is locked); the credential
  // chosen from the one lent before is wiped.
  void InitVault(TVault *AVault);
  void SetMenuConfig(TMenuConfig *AConfig);
  void RefreshBookmarkBar();
  // Called after the bookmark bar changed the menu model and it was saved
  // (the menu window rebuilds its tree).
  std::function<void()> OnBookmarksChanged;
  void CloseBookmarkDropdown();
  void CloseBrowser();
  // Replaces the page with a new blank one in a renderer process of its own,
  // so what was typed or filled into the old one ends with its process (at
  // the vault's lock); the history goes too.
  void ShowBlankPage();
  void HideWithPause();
  void ShowAndResume();
  void ForceForeground();
  void NavigateWithCredentials(const QString &URL, const QString &AUser, const QString &APass);

  // Credentials of the current page.
  // Sets or clears the selected credential for the site of the address
  // AAddress (scheme, host and port); with several saved credentials the
  // picker lets the user choose, once per site and page. The picker is shown
  // from the main loop, after this returns; AFillAfter fills the page with
  // the credential chosen there.
  void SelectCredentialForDomain(const QString &AAddress, bool AFillAfter = false);
  // Saves the login of a "formsubmit" or "formdata" message.
  void HandleFormCredentials(const TFormCredentialMessage &AMessage);
  // AURL and ADomain: the page's address or site.
  void SaveCredential(const QString &AName, const QString &AURL, const QString &AUsername,
                      const QString &APassword, const QString &AUserField);
  void LearnUserField(const QString &ADomain, const QString &AUsername, const QString &AUserField);
  void DeleteCredential(int AIndex);
  // Replaces the credential picker (tests); an empty one restores the real one.
  void SetCredentialPicker(TPickCredentialFn APick);

  // Items of the page's context menu.
  void mnuCutClick();
  void mnuCopyClick();
  void mnuPasteClick();
  void mnuSaveCredentialClick();
  void mnuGeneratePasswordClick();
  void mnuOpenVideoClick();
  // Shows the context-menu items for a right-click (the "contextmenu"
  // message's fields).
  void SetContextMenuItems(bool AIsInput, bool AHasSelection, bool AIsPassword, const QString &AVideoURL);

  // Window behaviour the messages drive.
  void ToggleFullScreen();
  // The small navigation popup at FPopupPos, for right-clicks that get no
  // context menu.
  void ShowNavPopup();
  void NavPopupButtonClick(int ATag);
  // Opens the local help page when it is installed.
  void btnHelpClick();

  // The toolbar and the address box (frm_fullbrowser_toolbar.cpp).
  // Shows the toolbar (and the bookmark panel when there are bookmarks) and
  // starts the hide timer.
  void ShowToolbar();
  // Every second: hides toolbar and bookmark panel after five ticks with the
  // mouse away, never while the address box has the focus or the bookmark
  // dropdown is open.
  void HideDelayTimerTick();
  // Places the toolbar's controls for the toolbar font size and stores it.
  void LayoutToolbar();
  void BookmarkBarResized(int ANewFontSize);
  // Ctrl+wheel over the toolbar changes the toolbar font size; true when
  // the event was taken.
  bool WMMouseWheel(QWheelEvent *AEvent);
  void URLEnter();
  void URLChange();
  // True when the key was consumed.
  bool edtURLKeyDown(QKeyEvent *AEvent);
  void AutoCompleteTimerTick();
  // Opens typed text: an address as it is or over https, else a search.
  void NavigateFromInput(const QString &AText);
  // Back, reload, forward and the search page, by the clicked button.
  void btnNavClick(QObject *ASender);
  // The window's shortcut keys, seen before the focused control; true when
  // the key was consumed.
  bool FormKeyDown(QKeyEvent *AEvent);
  // Carries out a shortcut, typed in the window or passed on by the page;
  // false when the key is left to the focused control.
  bool RunWindowKey(TWindowKey AKey, Qt::FocusReason AFocusReason);
  // Adds the page as bookmark (bookmark button, Ctrl+D).
  void mnuAddBookmarkClick();
  void BookmarkMenuChanged();
  void UpdateBookmarkDomains();
  // The launcher icon's window, which follows the toolbar in full screen
  // (empty or null: none).
  std::function<QWidget *()> LauncherWindow;
  int ToolbarFontSize() const { return FToolbarFontSize; }
  int MenuFontSize() const { return FMenuFontSize; }
  int HideCounter() const { return FHideCounter; }
  const QString &ACBookmarkURL() const { return FACBookmarkURL; }
  QWidget *HoverStrip() const { return FHoverStrip; }
  QTimer *HideDelayTimer() const { return FHideDelayTimer; }
  QTimer *AutoCompleteTimer() const { return FAutoCompleteTimer; }
  // The point the next navigation popup opens at (set by right-clicks).
  void SetPopupPos(QPoint APos) { FPopupPos = APos; }

  // Event handlers of the web view.
  void EdgeBrowser1CreateWebViewCompleted(tvplatform::WebViewCreation AResult);
  void EdgeBrowser1NavigationStarting(const QString &AUri);
  void EdgeBrowser1NavigationCompleted(bool AIsSuccess, int AWebErrorStatus);
  void EdgeBrowser1NewWindowRequested(tvplatform::NewWindowRequest &ARequest);
  void EdgeBrowser1WebMessageReceived(const tvplatform::WebMessage &AMessage);
  void PauseHideTimerTick();
  void UpdateCaption();

  // The request filter, once after the web view started; nothing when it
  // exists already or there is no web view.
  void InstallRequestFilter();
  // Runs the page scripts in the current document, after each successful
  // navigation; nothing without a web view, failures swallowed.
  void InjectPageScripts();

  // The controls, top to bottom.
  QWidget *pnlToolbar = nullptr;
  QToolButton *btnBack = nullptr;
  QToolButton *btnRefresh = nullptr;
  QToolButton *btnForward = nullptr;
  QToolButton *btnSearch = nullptr;
  QToolButton *btnBookmark = nullptr;
  QToolButton *btnHelp = nullptr;
  QLineEdit *edtURL = nullptr;
  QWidget *pnlBookmarks = nullptr;
  tvplatform::WebView *EdgeBrowser1 = nullptr;
  // The page's context menu.
  QMenu *popBrowser = nullptr;
  QAction *mnuCut = nullptr;
  QAction *mnuCopy = nullptr;
  QAction *mnuPaste = nullptr;
  QAction *mnuSep1 = nullptr;
  QAction *mnuGeneratePassword = nullptr;
  QAction *mnuSaveCredential = nullptr;
  QAction *mnuSep2 = nullptr;
  QAction *mnuOpenVideo = nullptr;
  QAction *mnuSepVideo = nullptr;

  // Read access for the menu window, the launcher icon and tests.
  const QString &CurrentURL() const { return FCurrentURL; }
  const QString &PendingURL() const { return FPendingURL; }
  const QString &FailedURL() const { return FFailedURL; }
  bool ShowingErrorPage() const { return FShowingErrorPage; }
  bool IsSecondary() const { return FSecondary; }
  bool MutedByTavik() const { return FMutedByTavik; }
  int BlockedCount() const { return FBlockedCount; }
  TVault *Vault() const { return FVault; }
  TMenuConfig *MenuConfig() const { return FMenuConfig; }
  const QString &Username() const { return FUsername; }
  const QString &Password() const { return FPassword; }
  const QString &CredentialDomain() const { return FCredentialDomain; }
  TWebResourceRequestedHandler *RequestFilter() const { return FAdBlockHandlerRef; }
  const QString &UserField() const { return FUserField; }
  bool CredPickerActive() const { return FCredPickerActive; }
  const QString &CredPickerDomain() const { return FCredPickerDomain; }
  bool NewPasswordHint() const { return FNewPasswordHint; }
  bool ShowHelpAtStartup() const { return FShowHelpAtStartup; }
  bool FullScreen() const { return FFullScreen; }
  bool LastCtxIsPassword() const { return FLastCtxIsPassword; }
  const QString &ContextVideoURL() const { return FContextVideoURL; }
  QPoint PopupPos() const { return FPopupPos; }
  QWidget *NavPopup() const { return FNavPopup.data(); }
  QWidget *ExternLinkForm() const { return FExternLinkForm; }
  QLabel *ExternLinkLabel() const { return FExternLinkLabel; }

protected:
  // FormClose: secondary windows free themselves, the main window hides.
  void closeEvent(QCloseEvent *event) override;
  // Minimising any browser window hides it with paused media instead.
  void changeEvent(QEvent *event) override;
  // A full-screen window that goes (hidden, closed, locked away) gives the
  // screen back to the launcher it had hidden.
  void hideEvent(QHideEvent *event) override;
  // Keys that no control took: the window's shortcut keys.
  void keyPressEvent(QKeyEvent *event) override;

  // Esc and F11 for the window itself, before the page sees them.
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Navigate's work once the address is allowed.
  void NavigateTo(const QString &URL);
  void SetAddressText(const QString &Text);
  void WipeCredential();
  // AText in an error box, opened from the main loop.
  void ReportLater(const QString &AText);
  // The picker that SelectCredentialForDomain queued for ASite, while the
  // vault lent then (ALend) is still the window's.
  void ChooseCredential(const QString &ASite, uint64_t ALend, bool AFillAfter);
  // WipeCredential, and the site, user field and picker choice it was for.
  void ForgetCredential();
  // One accepted message.
  void ActOnPageMessage(const TPageMessage &AMessage);
  void KeyMessage(TPageKey AKey);
  void ShowExternLink(const QString &ADomain);
  void AddBookmarkFromPage(const QString &ATitle, const QString &AURL, const QString &AIcon);
  void ShowBookmarksWhenAny();
  // The launcher shown again, above this full-screen window.
  void ShowLauncherOverFullScreen();

  // Fields, in declared order.
  TVault *FVault = nullptr; // lent by the menu window, never freed here
  uint64_t FVaultLends = 0; // counts InitVault, so a dialog can tell the vault changed under it
  QString FUsername;
  QString FPassword;
  QString FUserField;
  QString FCredentialDomain;
  QString FCurrentURL;
  QString FPendingURL;
  TWebResourceRequestedHandler *FAdBlockHandlerRef = nullptr;
  std::shared_ptr<TWebResourceRequestedHandler> FAdBlockHandler; // keeps the filter alive
  int64_t FAdBlockToken = 0;
  int FBlockedCount = 0;
  bool FLastCtxIsPassword = false;
  bool FFullScreen = false;
  // True while a change of the window's frame hides and shows it again.
  bool FChangingFrame = false;
  bool FSecondary = false;
  QRect FSavedBounds;
  Qt::WindowFlags FSavedBorderStyle;
  int FMenuFontSize = 10;
  QPoint FPopupPos;
  QTimer *FPauseHideTimer = nullptr;
  QString FContextVideoURL;
  bool FCredPickerActive = false;
  bool FReplaceQuestionOpen = false; // the question whether a saved password is replaced
  QString FCredPickerDomain;
  bool FNewPasswordHint = false;
  TMenuConfig *FMenuConfig = nullptr; // lent by the menu window
  void CreateBookmarkBar();
  TBookmarkBar *FBookmarkBar = nullptr;
  TBrowserToolbar *FToolbar = nullptr; // pnlToolbar
  QWidget *FHoverStrip = nullptr;
  QTimer *FHideDelayTimer = nullptr;
  int FHideCounter = 0;
  int FToolbarFontSize = 12;
  QTimer *FAutoCompleteTimer = nullptr;
  bool FUpdatingURL = false;
  bool FACForward = false;
  QString FACBookmarkURL;
  QWidget *FExternLinkForm = nullptr;
  QLabel *FExternLinkLabel = nullptr;
  QPointer<QWidget> FNavPopup;
  bool FShowHelpAtStartup = true;
  QString FSettingsFile;
  bool FShowingErrorPage = false;
  QString FFailedURL;
  bool FMutedByTavik = false;
  TPickCredentialFn FPickCredential; // empty: the real picker
};
