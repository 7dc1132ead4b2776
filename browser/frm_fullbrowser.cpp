#include "browser/frm_fullbrowser.h"

#include "browser/frm_bookmarkbar.h"
#include "browser/frm_browsertoolbar.h"
#include "browser/frm_navpopup.h"
#include "browser/frm_pagedialog.h"
#include "browser/tv_addressbox.h"
#include "browser/tv_toolbarlayout.h"

#include "browser/frm_credpicker.h"
#include "browser/tv_navigation.h"
#include "browser/tv_pagemessages.h"
#include "browser/tv_pagescripts.h"
#include "browser/tv_windowtexts.h"
#include "platform/desktop_open.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/nested_loops.h"
#include "platform/wait_cursor.h"
#include "platform/webview/web_engine.h"
#include "store/tv_adblock.h"
#include "store/tv_cookieconsent.h"
#include "store/tv_database.h"
#include "store/tv_menuconfig.h"
#include "store/tv_tranco.h"
#include "store/tv_utils.h"
#include "vault/tv_clipboard.h"
#include "vault/tv_passgen.h"
#include "vault/tv_securemem.h"
#include "vault/tv_vault.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

int BrowserWindowCount = 0;
bool CreatingSecondaryWindow = false;
TFullBrowserForm *FullBrowserForm = nullptr;

namespace {

// Pauses every playing media element of the document and of each frame whose
// document is reachable, marking it for the resume script.
const char kPauseScript[] =
    "(function(){function p(d){try{d.querySelectorAll('video,audio').forEach(function(m){"
    "try{if(!m.paused&&!m.ended){m._tavikWasPlaying=true;m.pause();}}catch(e){}});"
    "d.querySelectorAll('iframe,frame').forEach(function(f){try{if(f.contentDocument)"
    "p(f.contentDocument);}catch(e){}});}catch(e){}}p(document);})();";

// Plays again what the pause script paused.
const char kResumeScript[] =
    "(function(){function r(d){try{d.querySelectorAll('video,audio').forEach(function(m){"
    "try{if(m._tavikWasPlaying){delete m._tavikWasPlaying;var x=m.play();"
    "if(x&&x.catch)x.catch(function(){});}}catch(e){}});"
    "d.querySelectorAll('iframe,frame').forEach(function(f){try{if(f.contentDocument)"
    "r(f.contentDocument);}catch(e){}});}catch(e){}}r(document);})();";

} // namespace

TFullBrowserForm::TFullBrowserForm(QWidget *AOwner) : QWidget(AOwner, Qt::Window) {
  // Count the window; the initial field values are set where declared.
  ++BrowserWindowCount;
  FBlockedCount = 0;
  FLastCtxIsPassword = false;
  FMenuFontSize = 10;
  setWindowTitle(QStringLiteral("Tavik Browser"));

  // The controls, top to bottom.
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *hoverStrip = new THoverStrip(this);
  FHoverStrip = hoverStrip;
  layout->addWidget(FHoverStrip);
  FToolbar = new TBrowserToolbar(this);
  pnlToolbar = FToolbar;
  btnBack = FToolbar->btnBack;
  btnRefresh = FToolbar->btnRefresh;
  btnForward = FToolbar->btnForward;
  btnSearch = FToolbar->btnSearch;
  btnBookmark = FToolbar->btnBookmark;
  btnHelp = FToolbar->btnHelp;
  edtURL = FToolbar->edtURL;
  pnlToolbar->hide();
  layout->addWidget(pnlToolbar);
  pnlBookmarks = new QWidget(this);
  pnlBookmarks->setStyleSheet(QStringLiteral("background:white;"));
  pnlBookmarks->hide();
  layout->addWidget(pnlBookmarks);
  CreateBookmarkBar();
  EdgeBrowser1 = new tvplatform::WebView(this);
  layout->addWidget(EdgeBrowser1, 1);

  popBrowser = new QMenu(this);
  mnuCut = popBrowser->addAction(QStringLiteral("Knippen"));
  mnuCopy = popBrowser->addAction(QStringLiteral("Kopiëren"));
  mnuPaste = popBrowser->addAction(QStringLiteral("Plakken"));
  mnuSep1 = popBrowser->addSeparator();
  mnuGeneratePassword = popBrowser->addAction(QStringLiteral("Wachtwoord genereren"));
  mnuSaveCredential = popBrowser->addAction(QStringLiteral("Credential opslaan..."));
  mnuSep2 = popBrowser->addSeparator();
  mnuOpenVideo = popBrowser->addAction(QStringLiteral("Video openen in nieuw venster"));
  mnuSepVideo = popBrowser->addSeparator();
  connect(mnuCut, &QAction::triggered, this, &TFullBrowserForm::mnuCutClick);
  connect(mnuCopy, &QAction::triggered, this, &TFullBrowserForm::mnuCopyClick);
  connect(mnuPaste, &QAction::triggered, this, &TFullBrowserForm::mnuPasteClick);
  connect(mnuGeneratePassword, &QAction::triggered, this, &TFullBrowserForm::mnuGeneratePasswordClick);
  connect(mnuSaveCredential, &QAction::triggered, this, &TFullBrowserForm::mnuSaveCredentialClick);
  connect(mnuOpenVideo, &QAction::triggered, this, &TFullBrowserForm::mnuOpenVideoClick);
  // The page's context menu is drawn at the menu font size.
  auto *menuStyle = new TBrowserMenuStyle();
  menuStyle->setParent(this);
  popBrowser->setStyle(menuStyle);
  for (QToolButton *b : {btnBack, btnRefresh, btnForward, btnSearch})
    connect(b, &QToolButton::clicked, this, [this, b] { btnNavClick(b); });
  connect(btnBookmark, &QToolButton::clicked, this, &TFullBrowserForm::mnuAddBookmarkClick);
  connect(btnHelp, &QToolButton::clicked, this, &TFullBrowserForm::btnHelpClick);
  hoverStrip->OnHover = [this] { ShowToolbar(); };

  // The red external-link label window, hidden until a hovered link leads
  // to another site.
  FExternLinkForm = new QWidget(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                          Qt::WindowDoesNotAcceptFocus);
  FExternLinkForm->setAttribute(Qt::WA_ShowWithoutActivating);
  FExternLinkForm->setStyleSheet(QStringLiteral("background:red;"));
  auto *linkLayout = new QVBoxLayout(FExternLinkForm);
  linkLayout->setContentsMargins(0, 0, 0, 0);
  FExternLinkLabel = new QLabel(FExternLinkForm);
  FExternLinkLabel->setTextFormat(Qt::PlainText);
  FExternLinkLabel->setAlignment(Qt::AlignCenter);
  // The window takes the size measured for the text, not the label's own.
  FExternLinkLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  FExternLinkLabel->setStyleSheet(QStringLiteral("background:transparent;color:white;"));
  QFont linkFont = FExternLinkLabel->font();
  linkFont.setPointSize(9);
  linkFont.setBold(true);
  FExternLinkLabel->setFont(linkFont);
  linkLayout->addWidget(FExternLinkLabel);
  FExternLinkForm->hide();

  connect(EdgeBrowser1, &tvplatform::WebView::CreateWebViewCompleted, this,
          &TFullBrowserForm::EdgeBrowser1CreateWebViewCompleted);
  connect(EdgeBrowser1, &tvplatform::WebView::NavigationStarting, this,
          &TFullBrowserForm::EdgeBrowser1NavigationStarting);
  connect(EdgeBrowser1, &tvplatform::WebView::NavigationCompleted, this,
          &TFullBrowserForm::EdgeBrowser1NavigationCompleted);
  connect(EdgeBrowser1, &tvplatform::WebView::NewWindowRequested, this,
          &TFullBrowserForm::EdgeBrowser1NewWindowRequested, Qt::DirectConnection);
  connect(EdgeBrowser1, &tvplatform::WebView::WebMessageReceived, this,
          &TFullBrowserForm::EdgeBrowser1WebMessageReceived);
  InstallPageDialogs(*EdgeBrowser1, this);

  // Settings file and the help-page switch.
  FSettingsFile = tvplatform::SettingsFilePath();
  FShowHelpAtStartup = tvplatform::IniFile(FSettingsFile)
                           .ReadBool(QStringLiteral("Browser"), QStringLiteral("ShowHelpAtStartup"), true);

  // 90 % of the work area of the nearest monitor, centred in it.
  QScreen *screen = QGuiApplication::screenAt(geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    const int w = area.width() * 90 / 100;
    const int h = area.height() * 90 / 100;
    setGeometry(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
  }

  // The delay between pausing media and hiding.
  FPauseHideTimer = new QTimer(this);
  FPauseHideTimer->setInterval(200);
  connect(FPauseHideTimer, &QTimer::timeout, this, &TFullBrowserForm::PauseHideTimerTick);

  // The toolbar font size from the store (12 when absent or no integer).
  // A stored size out of range (a damaged store) is brought into range.
  if (AppDatabase) {
    bool ok = false;
    const int size = AppDatabase->GetMeta(QStringLiteral("toolbarFontSize"), QStringLiteral("12")).toInt(&ok);
    FToolbarFontSize = ok ? ClampBarFontSize(size) : 12;
  }
  LayoutToolbar();

  // The address box's completion delay and its handlers.
  FAutoCompleteTimer = new QTimer(this);
  FAutoCompleteTimer->setInterval(150);
  connect(FAutoCompleteTimer, &QTimer::timeout, this, &TFullBrowserForm::AutoCompleteTimerTick);
  FToolbar->edtURL->OnKeyDown = [this](QKeyEvent *e) { return FormKeyDown(e) || edtURLKeyDown(e); };
  FToolbar->edtURL->OnEnter = [this] { URLEnter(); };
  connect(edtURL, &QLineEdit::textChanged, this, &TFullBrowserForm::URLChange);
  FToolbar->OnWheel = [this](QWheelEvent *e) { return WMMouseWheel(e); };

  // The bookmark panel stays hidden until the bar has bookmarks.
  pnlBookmarks->hide();

  // The toolbar's hide delay.
  FHideDelayTimer = new QTimer(this);
  FHideDelayTimer->setInterval(1000);
  FHideCounter = 0;
  connect(FHideDelayTimer, &QTimer::timeout, this, &TFullBrowserForm::HideDelayTimerTick);

  // Esc and F11 reach the window before any page: whatever a page does with
  // its key events, full screen can always be left.
  qApp->installEventFilter(this);

  // Start the web view.
  EdgeBrowser1->CreateWebView();
}

bool TFullBrowserForm::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
    return QWidget::eventFilter(watched, event);
  auto *widget = static_cast<QWidget *>(watched);
  if (widget->window() != this) return QWidget::eventFilter(watched, event);
  const auto *key = static_cast<QKeyEvent *>(event);
  if (key->key() == Qt::Key_F11 && key->modifiers() == Qt::NoModifier) {
    if (!key->isAutoRepeat()) ToggleFullScreen();
    return true;
  }
  if (key->key() == Qt::Key_Escape && FFullScreen) {
    ToggleFullScreen();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

TFullBrowserForm::~TFullBrowserForm() {
  delete FNavPopup.data();
  if (EdgeBrowser1->WebViewCreated()) {
    if (FAdBlockToken != 0) EdgeBrowser1->RemoveWebResourceRequested(FAdBlockToken);
    FAdBlockToken = 0;
    FAdBlockHandlerRef = nullptr;
    FAdBlockHandler.reset();
    if (BrowserWindowCount <= 1) EdgeBrowser1->CloseBrowserProcess();
  }
  WipeCredential();
  if (FullBrowserForm == this) FullBrowserForm = nullptr;
  --BrowserWindowCount;
}

void TFullBrowserForm::WipeCredential() {
  WipeSecret(FUsername);
  WipeSecret(FPassword);
}

void TFullBrowserForm::SetAddressText(const QString &Text) {
  FUpdatingURL = true;
  edtURL->setText(Text);
  FUpdatingURL = false;
}

void TFullBrowserForm::EdgeBrowser1CreateWebViewCompleted(tvplatform::WebViewCreation AResult) {
  if (AResult != tvplatform::WebViewCreation::Created) {
    EdgeBrowser1->setEnabled(false);
    // The box from the main loop, not inside the engine's report.
    tvplatform::RunFromMainLoop(this, [this, AResult] {
      tvplatform::MessageBoxes().Show(this, QStringLiteral("Tavik Browser"),
                                      WebViewStartFailureText(static_cast<int32_t>(AResult)),
                                      tvplatform::IMessageBox::Icon::Error);
      close();
    });
    return;
  }
  // The engine has no status bar, developer tools, browser accelerator keys,
  // password store or autofill of its own; its default context menu is
  // the one to turn off.
  EdgeBrowser1->SetDefaultContextMenusEnabled(false);
  InstallRequestFilter();
  EdgeBrowser1->ExecuteScript(BuildContextMenuScript());
  if (!FPendingURL.isEmpty()) {
    EdgeBrowser1->Navigate(FPendingURL);
    FPendingURL.clear();
  }
}

void TFullBrowserForm::InstallRequestFilter() {
  if (FAdBlockHandler || !EdgeBrowser1->WebViewCreated()) return;
  auto handler = std::make_shared<TWebResourceRequestedHandler>(EdgeBrowser1, [this] { ++FBlockedCount; });
  // Requests of the workers that belong to no page meet the same filter.
  if (tvplatform::WebEngineSession *session = tvplatform::WebEngineSession::Current())
    session->SetProfileRequestHook(FilterRequestWithoutWindow);
  // The registration holds its own reference, as the view's event source
  // would; the window drops both in its destructor.
  const int64_t token = EdgeBrowser1->AddWebResourceRequested(
      [handler, view = EdgeBrowser1](tvplatform::WebResourceRequest &request) {
        handler->Invoke(view, request);
      });
  if (token == 0) return;
  FAdBlockHandler = std::move(handler);
  FAdBlockHandlerRef = FAdBlockHandler.get();
  FAdBlockToken = token;
}

void TFullBrowserForm::InjectPageScripts() {
  if (!EdgeBrowser1->WebViewCreated()) return;
  using World = tvplatform::WebView::ScriptWorld;
  try {
    EdgeBrowser1->ExecuteScript(BuildGuardResetScript());
    EdgeBrowser1->ExecuteScript(BuildFocusScript());
    const QString url = EdgeBrowser1->LocationURL();
    if (CookieConsent) {
      const QString consent = CookieConsent->BuildConsentJS(url);
      if (!consent.isEmpty()) EdgeBrowser1->ExecuteScript(consent);
    }
    EdgeBrowser1->ExecuteScript(BuildCollapseScript());
    EdgeBrowser1->ExecuteScript(BuildContextMenuScript());
    EdgeBrowser1->ExecuteScript(BuildSubmitCaptureScript());
    // The relay goes into the page's world once per document; whether it is
    // in is known only to the isolated world, where the page can't reach.
    QPointer<tvplatform::WebView> view = EdgeBrowser1;
    EdgeBrowser1->ExecuteScript(BuildRelayGuardScript(), World::Isolated, [view](const QVariant &install) {
      if (view && install.toBool()) view->ExecuteScript(BuildSubmitCaptureRelayScript(), World::Page);
    });
    if (IsVideoSiteURL(url)) EdgeBrowser1->ExecuteScript(BuildVideoAdScript());
    if (AdBlocker && AdBlocker->SponsoredFilterEnabled() && IsSponsoredFilterSite(url))
      EdgeBrowser1->ExecuteScript(
          BuildSponsoredFilterScript(AdBlocker->GetCosmeticSelectorsCSS(ExtractDomain(url))));
    EdgeBrowser1->ExecuteScript(BuildExternalLinkScript());
    if (!FNewPasswordHint) EdgeBrowser1->ExecuteScript(BuildNewPasswordCheckScript());
  } catch (...) {
    // The scripts not yet run are skipped for this navigation.
  }
}

void TFullBrowserForm::Navigate(const QString &URL) {
  // Only web pages, the blank page and the help page: a javascript: or data:
  // address (a bookmarklet, an imported bookmark) runs nothing, whoever asks.
  if (IsNavigableAddress(URL)) NavigateTo(URL);
}

void TFullBrowserForm::NavigateUserRequest(const QString &URL) {
  if (IsUserRequestAddress(URL)) NavigateTo(URL);
}

void TFullBrowserForm::NavigateTo(const QString &URL) {
  FAutoCompleteTimer->stop();
  FACBookmarkURL.clear();
  FShowingErrorPage = false;
  FPendingURL = URL;
  FCurrentURL = URL;
  FBlockedCount = 0;
  FNewPasswordHint = false;
  ShowToolbar();
  ForgetCredential();
  if (FAdBlockHandlerRef) FAdBlockHandlerRef->UpdatePageDomain(ExtractDomain(URL));
  if (EdgeBrowser1->WebViewCreated()) {
    EdgeBrowser1->Navigate(URL);
    FPendingURL.clear();
  }
}

void TFullBrowserForm::UpdateCaption() {
  const QString title = EdgeBrowser1->WebViewCreated() ? EdgeBrowser1->DocumentTitle() : QString();
  setWindowTitle(FormatBrowserCaption(title, FBlockedCount, FNewPasswordHint));
}

void TFullBrowserForm::EdgeBrowser1NavigationStarting(const QString &AUri) {
  if (FExternLinkForm) FExternLinkForm->hide();
  if (FShowingErrorPage) {
    if (AUri == QLatin1String("about:blank")) return;
    FShowingErrorPage = false;
  }
  if (!IsHelpPageAddress(AUri)) SetAddressText(AUri);
  // A page of another site has no use for this site's credential (one of
  // the same site may: a login over two pages).
  if ((!FUsername.isEmpty() || !FPassword.isEmpty()) && CredentialSiteOf(AUri).Key() != FCredentialDomain)
    ForgetCredential();
}

void TFullBrowserForm::EdgeBrowser1NavigationCompleted(bool AIsSuccess, int AWebErrorStatus) {
  if (AIsSuccess) {
    if (FShowingErrorPage) {
      SetAddressText(FFailedURL);
      return;
    }
    FCurrentURL = EdgeBrowser1->LocationURL();
    if (IsHelpPageAddress(FCurrentURL)) {
      SetAddressText(QString());
      EdgeBrowser1->ExecuteScript(BuildHelpStartupScript(!FShowHelpAtStartup));
    } else {
      SetAddressText(FCurrentURL);
    }
    // The address box completes the sites visited in this run.
    if (TrancoList && !FCurrentURL.isEmpty() &&
        !FCurrentURL.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
      TrancoList->AddVisitedDomain(ExtractDomain(FCurrentURL));
    if (FAdBlockHandlerRef) FAdBlockHandlerRef->UpdatePageDomain(ExtractDomain(FCurrentURL));
    SelectCredentialForDomain(FCurrentURL);
    InjectPageScripts();
    UpdateCaption();
    return;
  }
  if (FShowingErrorPage) return;
  if (AWebErrorStatus == static_cast<int>(tvplatform::WebErrorStatus::OperationCanceled)) {
    // A load the engine abandoned (a download, a navigation that a newer one
    // replaced) leaves the page shown as it is.
    FCurrentURL = EdgeBrowser1->LocationURL();
    if (!IsHelpPageAddress(FCurrentURL)) SetAddressText(FCurrentURL);
    return;
  }
  FShowingErrorPage = true;
  FFailedURL = EdgeBrowser1->LocationURL();
  const QString status = WebErrorStatusText(AWebErrorStatus);
  setWindowTitle(QStringLiteral("Tavik Browser - %1").arg(status));
  SetAddressText(FFailedURL);
  EdgeBrowser1->NavigateToString(BuildErrorPageHTML(status));
}

void TFullBrowserForm::EdgeBrowser1NewWindowRequested(tvplatform::NewWindowRequest &ARequest) {
  ARequest.Handled = true;
  // It replaces the page shown: only web addresses, and only when the user
  // asked for it.
  if (IsNewWindowRequestAllowed(ARequest.Uri, ARequest.UserInitiated)) Navigate(ARequest.Uri);
}

void TFullBrowserForm::EdgeBrowser1WebMessageReceived(const tvplatform::WebMessage &AMessage) {
  QString text;
  if (!AMessage.TryGetWebMessageAsString(text)) return;
  // A "formdata" message carries a password.
  const TWipeOnExit wipe(text);
  const std::optional<TPageMessage> message =
      ReadPageMessage(text, AMessage.Source, FCredentialDomain, AdBlocker);
  if (!message) return;
  try {
    ActOnPageMessage(*message);
  } catch (const std::exception &e) {
    // An exception must not leave the engine's event; the user hears of it
    // as of any other failed action.
    ReportLater(QString::fromUtf8(e.what()));
  }
}

void TFullBrowserForm::ReportLater(const QString &AText) {
  // A box runs an event loop: never inside the engine's event that failed.
  tvplatform::RunFromMainLoop(this, [this, AText] {
    tvplatform::MessageBoxes().Show(this, QStringLiteral("Fout"), AText,
                                    tvplatform::IMessageBox::Icon::Error);
  });
}

void TFullBrowserForm::ActOnPageMessage(const TPageMessage &AMessage) {
  std::visit(
      [this](const auto &m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, TContextMenuMessage>) {
          FLastCtxIsPassword = m.IsPassword;
          // Only the video site's own frames open in a window of their own.
          FContextVideoURL = IsVideoFrameAddress(m.VideoURL) ? m.VideoURL : QString();
          FPopupPos = QCursor::pos();
          SetContextMenuItems(m.IsInput, m.HasSelection, FLastCtxIsPassword, FContextVideoURL);
          if (ContextMenuWanted(m.IsInput, m.HasSelection, FContextVideoURL))
            popBrowser->popup(FPopupPos);
          else
            ShowNavPopup();
        } else if constexpr (std::is_same_v<T, TFormCredentialMessage>) {
          // Saving may ask before a stored password is replaced: from the
          // main loop, and only into the vault that was lent when the page
          // sent it. The kept copy wipes itself when the call is dropped.
          const auto kept = std::make_shared<const TFormCredentialMessage>(m);
          const uint64_t lend = FVaultLends;
          tvplatform::RunFromMainLoop(this, [this, kept, lend] {
            if (FVaultLends != lend) return;
            try {
              HandleFormCredentials(*kept);
            } catch (const std::exception &e) {
              ReportLater(QString::fromUtf8(e.what()));
            }
          });
        } else if constexpr (std::is_same_v<T, TLearnFieldMessage>) {
          FUserField = m.UserField;
          if (!FUserField.isEmpty() && !FCredentialDomain.isEmpty())
            LearnUserField(FCredentialDomain, FUsername, FUserField);
        } else if constexpr (std::is_same_v<T, TFocusCredMessage>) {
          const tvplatform::WaitCursor hourglass;
          SelectCredentialForDomain(EdgeBrowser1->LocationURL(), true);
          if (!FUsername.isEmpty() || !FPassword.isEmpty()) {
            QString script = BuildAutofillScript(FUserField, FUsername, FPassword);
            const TWipeOnExit wipe(script);
            EdgeBrowser1->ExecuteScript(script);
          }
        } else if constexpr (std::is_same_v<T, TSpaNavMessage>) {
          FCurrentURL = m.URL;
          SetAddressText(FCurrentURL);
          FNewPasswordHint = false;
          SelectCredentialForDomain(FCurrentURL);
        } else if constexpr (std::is_same_v<T, TKeyMessage>) {
          KeyMessage(m.Key);
        } else if constexpr (std::is_same_v<T, TNewPasswordMessage>) {
          FNewPasswordHint = true;
          UpdateCaption();
        } else if constexpr (std::is_same_v<T, TTrustDomainMessage>) {
          // The question from the main loop, not inside the page's message.
          tvplatform::RunFromMainLoop(this, [this, m] {
            QString category;
            if (AdBlocker && AdBlocker->IsMalwareOrPhishing(m.Domain, category) &&
                ConfirmTrustDomain(this, m.Domain, category)) {
              AdBlocker->AddToWhitelist(m.Domain);
              EdgeBrowser1->Navigate(m.URL);
            }
          });
        } else if constexpr (std::is_same_v<T, TAddBookmarkMessage>) {
          AddBookmarkFromPage(m.Title, m.URL, m.Icon);
        } else if constexpr (std::is_same_v<T, TCloseHelpMessage>) {
          if (EdgeBrowser1->CanGoBack())
            EdgeBrowser1->GoBack();
          else
            EdgeBrowser1->Navigate(QStringLiteral("about:blank"));
          ShowToolbar();
          ShowBookmarksWhenAny();
        } else if constexpr (std::is_same_v<T, THelpStartupMessage>) {
          FShowHelpAtStartup = !m.Hide;
          tvplatform::IniFile ini(FSettingsFile);
          ini.WriteBool(QStringLiteral("Browser"), QStringLiteral("ShowHelpAtStartup"), FShowHelpAtStartup);
          ini.Save();
        } else if constexpr (std::is_same_v<T, TShareByEmailMessage>) {
          tvplatform::DesktopOpen().OpenUrl(QUrl::fromLocalFile(WriteShareMessage()));
        } else if constexpr (std::is_same_v<T, TRetryMessage>) {
          if (!FFailedURL.isEmpty()) Navigate(FFailedURL);
        } else if constexpr (std::is_same_v<T, TExternLinkMessage>) {
          ShowExternLink(m.Domain);
        } else {
          static_assert(sizeof(T) == 0, "every page message is acted on");
        }
      },
      AMessage);
}

void TFullBrowserForm::KeyMessage(TPageKey AKey) {
  // The focus is in the page, so Escape never belongs to the address box here.
  RunWindowKey(WindowKeyOf(AKey), Qt::OtherFocusReason);
}

void TFullBrowserForm::ShowExternLink(const QString &ADomain) {
  if (ADomain.isEmpty()) {
    FExternLinkForm->hide();
    return;
  }
  const QString text = ExternLinkText(ADomain);
  FExternLinkLabel->setText(text);
  const QFontMetrics metrics(font());
  const int w = metrics.horizontalAdvance(text) + 16;
  const int h = metrics.height() + 8;
  FExternLinkForm->resize(w, h);
  // Lower left corner on the lower left corner of the client area.
  FExternLinkForm->move(mapToGlobal(QPoint(0, height() - h)));
  FExternLinkForm->show();
}

void TFullBrowserForm::ShowBookmarksWhenAny() {
  if (FMenuConfig && FMenuConfig->BookmarkRoot()->Children().Count() > 0) pnlBookmarks->show();
}

void TFullBrowserForm::AddBookmarkFromPage(const QString &ATitle, const QString &AURL, const QString &AIcon) {
  if (!FMenuConfig) return;
  TMenuNode *node = FMenuConfig->CreateNewNode(FMenuConfig->BookmarkRoot(), TMenuItemType::mitBookmark);
  node->SetName(ATitle);
  node->SetPath(AURL);
  node->SetIconData(AIcon);
  FMenuConfig->SaveToDB();
  RefreshBookmarkBar();
  ShowBookmarksWhenAny();
}

void TFullBrowserForm::SetContextMenuItems(bool AIsInput, bool AHasSelection, bool AIsPassword,
                                           const QString &AVideoURL) {
  const TContextMenuItems items = ContextMenuItems(AIsInput, AHasSelection, AIsPassword, AVideoURL);
  mnuCut->setVisible(items.Cut);
  mnuCopy->setVisible(items.Copy);
  mnuPaste->setVisible(items.Paste);
  mnuSep1->setVisible(items.Sep1);
  mnuGeneratePassword->setVisible(items.GeneratePassword);
  mnuSaveCredential->setVisible(items.SaveCredential);
  mnuSep2->setVisible(items.Sep2);
  mnuOpenVideo->setVisible(items.OpenVideo);
  mnuSepVideo->setVisible(items.SepVideo);
}

void TFullBrowserForm::mnuCutClick() {
  // The engine's own edit command, which the page can't refuse for want of
  // a user gesture as it would refuse a script's command.
  if (EdgeBrowser1->WebViewCreated()) EdgeBrowser1->Page()->triggerAction(QWebEnginePage::Cut);
}

void TFullBrowserForm::mnuCopyClick() {
  if (EdgeBrowser1->WebViewCreated()) EdgeBrowser1->Page()->triggerAction(QWebEnginePage::Copy);
}

void TFullBrowserForm::mnuPasteClick() {
  if (!EdgeBrowser1->WebViewCreated()) return;
  EdgeBrowser1->ExecuteScript(BuildRefocusScript());
  EdgeBrowser1->FocusPage();
  // Ctrl+V as the keyboard would type it, into the engine's input widget.
  QWidget *target = EdgeBrowser1->EngineView() ? EdgeBrowser1->EngineView()->focusProxy() : nullptr;
  if (!target) target = EdgeBrowser1->EngineView();
  if (!target) return;
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier));
  QCoreApplication::postEvent(
      target, new QKeyEvent(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v")));
  QCoreApplication::postEvent(
      target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v")));
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier));
}

void TFullBrowserForm::mnuSaveCredentialClick() {
  if (EdgeBrowser1->WebViewCreated()) EdgeBrowser1->ExecuteScript(BuildSaveCredentialScript());
}

void TFullBrowserForm::mnuGeneratePasswordClick() {
  QString password = GeneratePassword(20, csUpper | csLower | csDigits | csSymbols);
  const TWipeOnExit wipe(password);
  if (EdgeBrowser1->WebViewCreated()) {
    QString script = BuildGeneratePasswordScript(password);
    const TWipeOnExit wipeScript(script);
    EdgeBrowser1->ExecuteScript(script);
  }
  CopyWithAutoClear(password);
  if (FNewPasswordHint) {
    FNewPasswordHint = false;
    UpdateCaption();
  }
}

void TFullBrowserForm::mnuOpenVideoClick() {
  if (!IsVideoFrameAddress(FContextVideoURL)) return;
  OpenInNewWindow(VideoWatchURL(FContextVideoURL));
}

void TFullBrowserForm::SetCredentialPicker(TPickCredentialFn APick) {
  FPickCredential = std::move(APick);
}

void TFullBrowserForm::SelectCredentialForDomain(const QString &AAddress, bool AFillAfter) {
  // The key of a site: scheme, host and port; none for other addresses.
  const QString site = CredentialSiteOf(AAddress).Key();
  if (!site.isEmpty() && site == FCredPickerDomain) return;
  WipeCredential();
  FUserField.clear();
  FCredentialDomain.clear();
  // Several matches ask the user: the picker is not shown inside the engine's
  // or the page's event that got here, but from the main loop, once no other
  // question runs. One match is taken at once.
  bool queued = false;
  const TPickCredentialFn later = [&queued](const QStringList &, int &) {
    queued = true;
    return -1;
  };
  auto m = SelectCredentialMatch(FVault, site, FCredPickerActive, FCredPickerDomain, later, [](int) {});
  if (m) {
    FUsername = m->Username;
    FPassword = m->Password;
    FUserField = m->UserField;
  }
  if (!FUsername.isEmpty()) FCredentialDomain = site;
  if (!queued) return;
  FCredPickerActive = true;
  const uint64_t lend = FVaultLends;
  tvplatform::RunFromMainLoop(this,
                              [this, site, lend, AFillAfter] { ChooseCredential(site, lend, AFillAfter); });
}

void TFullBrowserForm::ChooseCredential(const QString &ASite, uint64_t ALend, bool AFillAfter) {
  FCredPickerActive = false;
  // Asked for a vault, a page or a site that is no longer here: a lock lent
  // another vault, or the window went to another site meanwhile.
  const auto stillAsked = [this, ASite, ALend] {
    return FVaultLends == ALend && FCredPickerDomain == ASite &&
           CredentialSiteOf(EdgeBrowser1->LocationURL()).Key() == ASite;
  };
  if (!stillAsked()) {
    if (FCredPickerDomain == ASite) FCredPickerDomain.clear();
    return;
  }
  const TPickCredentialFn pick =
      FPickCredential ? FPickCredential : [this](const QStringList &names, int &deleted) {
        return PickCredential(names, deleted, this);
      };
  // The picker runs an event loop of its own. Nothing frees this window while
  // it runs (a lock waits for it to end and ends it first), but the vault may
  // have been lent anew or the page gone elsewhere when it returns: then its
  // answer is dropped, and no password is read for it.
  const TPickCredentialFn pickHere = [&](const QStringList &names, int &deleted) {
    const int chosen = pick(names, deleted);
    if (stillAsked()) return chosen;
    deleted = -1;
    return -1;
  };
  FCredPickerDomain.clear();
  auto m = SelectCredentialMatch(FVault, ASite, FCredPickerActive, FCredPickerDomain, pickHere,
                                 [this](int i) { DeleteCredential(i); });
  if (!m || FVaultLends != ALend) return;
  WipeCredential();
  FUsername = m->Username;
  FPassword = m->Password;
  FUserField = m->UserField;
  FCredentialDomain = ASite;
  if (AFillAfter && !FUsername.isEmpty()) {
    QString script = BuildAutofillScript(FUserField, FUsername, FPassword);
    const TWipeOnExit wipe(script);
    EdgeBrowser1->ExecuteScript(script);
  }
}

void TFullBrowserForm::HandleFormCredentials(const TFormCredentialMessage &AMessage) {
  SaveCredential(AMessage.Title, AMessage.URL, AMessage.Username, AMessage.Password, AMessage.UserField);
}

void TFullBrowserForm::SaveCredential(const QString &AName, const QString &AURL, const QString &AUsername,
                                      const QString &APassword, const QString &AUserField) {
  TVault *const vault = FVault;
  const uint64_t lend = FVaultLends;
  const QPointer<TFullBrowserForm> self(this);
  const auto confirm = [&](const QString &user, const QString &site) {
    // One question at a time: a page that captures again while it is open
    // replaces nothing.
    if (FReplaceQuestionOpen) return false;
    FReplaceQuestionOpen = true;
    const bool yes = tvplatform::MessageBoxes().AskYesNoDefaultNo(
                         this, QStringLiteral("Credential opslaan"), ReplacePasswordQuestion(user, site),
                         tvplatform::IMessageBox::Icon::Question) == tvplatform::IMessageBox::Answer::Yes;
    // The window or its vault may have gone while the question was open (a
    // vault lent after a lock may sit where the old one was: the lend count
    // tells them apart).
    if (!self) return false;
    FReplaceQuestionOpen = false;
    return yes && FVaultLends == lend;
  };
  SaveSiteCredential(vault, AName, CredentialSiteOf(AURL), AUsername, APassword, AUserField, confirm);
}

void TFullBrowserForm::LearnUserField(const QString &ADomain, const QString &AUsername,
                                      const QString &AUserField) {
  LearnSiteUserField(FVault, CredentialSiteOf(ADomain), AUsername, AUserField);
}

void TFullBrowserForm::DeleteCredential(int AIndex) {
  DeleteVaultCredential(FVault, AIndex);
}

void TFullBrowserForm::OpenInNewWindow(const QString &URL) {
  CreatingSecondaryWindow = true;
  TFullBrowserForm *w = nullptr;
  try {
    w = new TFullBrowserForm(nullptr);
  } catch (...) {
    CreatingSecondaryWindow = false;
    throw;
  }
  CreatingSecondaryWindow = false;
  // Secondary windows have no owner, a taskbar entry of their own, and free
  // themselves when closed.
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->FSecondary = true;
  if (FullBrowserForm) {
    w->InitVault(FullBrowserForm->FVault);
    w->SetMenuConfig(FullBrowserForm->FMenuConfig);
    w->LauncherWindow = FullBrowserForm->LauncherWindow;
  }
  w->move(x() + 20, y() + 20);
  w->Navigate(URL);
  w->show();
}

void TFullBrowserForm::InitVault(TVault *AVault) {
  // The credential came from the vault lent before: it goes with it, and the
  // next focus asks the new one.
  ForgetCredential();
  FVault = AVault;
  ++FVaultLends;
}

void TFullBrowserForm::ForgetCredential() {
  WipeCredential();
  FUserField.clear();
  FCredentialDomain.clear();
  FCredPickerDomain.clear();
}

void TFullBrowserForm::CreateBookmarkBar() {
  auto *box = new QHBoxLayout(pnlBookmarks);
  box->setContentsMargins(0, 0, 0, 0);
  FBookmarkBar = new TBookmarkBar(pnlBookmarks);
  box->addWidget(FBookmarkBar);
  FBookmarkBar->SetOnNavigate([this](const QString &url) { Navigate(url); });
  FBookmarkBar->SetOnOpenNewWindow([this](const QString &url) { OpenInNewWindow(url); });
  // The bar never saves the model itself: every change it reports is saved
  // here and shown again in the bar and in the menu window.
  FBookmarkBar->SetOnMenuChanged([this] { BookmarkMenuChanged(); });
  FBookmarkBar->SetOnBarResized([this](int size) { BookmarkBarResized(size); });
  FBookmarkBar->SetFontSize(FToolbarFontSize);
}

void TFullBrowserForm::SetMenuConfig(TMenuConfig *AConfig) {
  FMenuConfig = AConfig;
  if (FBookmarkBar) FBookmarkBar->SetMenuConfig(AConfig);
  RefreshBookmarkBar();
  LayoutToolbar();
}

void TFullBrowserForm::RefreshBookmarkBar() {
  // Every change of the bookmarks passes here, so the suggestions follow.
  UpdateBookmarkDomains();
  if (!FBookmarkBar) return;
  FBookmarkBar->Rebuild();
  pnlBookmarks->setVisible(FMenuConfig && FMenuConfig->BookmarkRoot()->Children().Count() > 0);
}

void TFullBrowserForm::CloseBookmarkDropdown() {
  if (FBookmarkBar) FBookmarkBar->CloseDropdown();
}

void TFullBrowserForm::CloseBrowser() {
  WipeCredential();
  ShowBlankPage();
  if (EdgeBrowser1->WebViewCreated() && BrowserWindowCount <= 1) EdgeBrowser1->CloseBrowserProcess();
}

void TFullBrowserForm::ShowBlankPage() {
  if (!EdgeBrowser1->WebViewCreated()) return;
  // A blank document alone leaves what the pages held (a filled password
  // among it) in the freed memory of their renderer process: the page is
  // renewed, which ends that process.
  EdgeBrowser1->RenewPage();
  EdgeBrowser1->Navigate(QStringLiteral("about:blank"));
}

void TFullBrowserForm::ForceForeground() {
  show();
  raise();
  activateWindow();
  // Only now: a launcher shown before the raise would end up under the
  // full-screen window.
  if (FFullScreen) ShowLauncherOverFullScreen();
}

void TFullBrowserForm::NavigateWithCredentials(const QString &URL, const QString &AUser,
                                               const QString &APass) {
  if (!IsNavigableAddress(URL)) return;
  Navigate(URL);
  FUsername = AUser;
  FPassword = APass;
  FCredentialDomain = CredentialSiteOf(URL).Key();
  if (!isVisible()) ForceForeground();
}

void TFullBrowserForm::HideWithPause() {
  if (!EdgeBrowser1->WebViewCreated()) {
    hide();
    return;
  }
  EdgeBrowser1->ExecuteScript(QString::fromLatin1(kPauseScript));
  FPauseHideTimer->start();
}

void TFullBrowserForm::PauseHideTimerTick() {
  FPauseHideTimer->stop();
  if (EdgeBrowser1->WebViewCreated()) {
    EdgeBrowser1->SetMuted(true);
    FMutedByTavik = true;
  }
  CloseBookmarkDropdown();
  hide();
}

void TFullBrowserForm::ShowAndResume() {
  if (FMutedByTavik && EdgeBrowser1->WebViewCreated()) EdgeBrowser1->SetMuted(false);
  FMutedByTavik = false;
  ShowToolbar();
  // With nothing shown yet and the start-up switch on, the help page opens.
  if (FCurrentURL.isEmpty() && FShowHelpAtStartup) btnHelpClick();
  ForceForeground();
  if (EdgeBrowser1->WebViewCreated()) EdgeBrowser1->ExecuteScript(QString::fromLatin1(kResumeScript));
}

void TFullBrowserForm::closeEvent(QCloseEvent *event) {
  CloseBookmarkDropdown();
  FAutoCompleteTimer->stop();
  FHideDelayTimer->stop();
  FHideCounter = 0;
  WipeCredential();
  if (EdgeBrowser1->WebViewCreated()) EdgeBrowser1->Navigate(QStringLiteral("about:blank"));
  // A secondary window frees itself (it was made with WA_DeleteOnClose); the
  // main window only hides.
  event->accept();
}

void TFullBrowserForm::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    HideWithPause();
  }
}
