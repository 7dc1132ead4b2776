#include "browser/frm_fullbrowser.h"

#include "browser/tv_pagescripts.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "store/tv_adblock.h"
#include "store/tv_cookieconsent.h"
#include "store/tv_database.h"
#include "store/tv_utils.h"
#include "vault/tv_securemem.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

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

bool IsHelpPageAddress(const QString &url) {
  return url.startsWith(QLatin1String("file:")) && url.contains(QLatin1String("help.html"));
}

// A value for a double-quoted string inside an inline script of an HTML
// page: script-string escapes, and no "<" either, so that the value can
// neither end the string nor the script element.
QString InlineScriptString(const QString &value) {
  return EscapeJSString(value).replace(QLatin1Char('<'), QLatin1String("\\x3C"));
}

} // namespace

QString WebErrorStatusText(int Status) {
  static const char *const kTexts[] = {
      "Onbekende fout",
      "Certificaatnaam komt niet overeen",
      "Certificaat is verlopen",
      "Clientcertificaat bevat fouten",
      "Certificaat is ingetrokken",
      "Certificaat is ongeldig",
      "Server is onbereikbaar",
      "Verbinding verlopen (time-out)",
      "Ongeldig serverantwoord",
      "Verbinding afgebroken",
      "Verbinding gereset door server",
      "Verbinding verbroken",
      "Kan niet verbinden met server",
      "Host niet gevonden (DNS-fout)",
      "Bewerking geannuleerd",
      "Omleiding is mislukt",
      "Onverwachte fout",
      "Authenticatie vereist",
      "Proxy-authenticatie vereist",
  };
  if (Status >= 0 && Status < static_cast<int>(std::size(kTexts)))
    return QString::fromUtf8(kTexts[Status]);
  return QStringLiteral("Foutcode %1").arg(Status);
}

QString BuildErrorPageHTML(const QString &StatusText) {
  return QStringLiteral(
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
             "html,body{height:100%;margin:0;}"
             "body{background:#f5f5f5;display:flex;align-items:center;justify-content:center;"
             "font-family:'Segoe UI',sans-serif;}"
             ".box{max-width:480px;padding:40px;text-align:center;}"
             "h1{font-size:22px;color:#333;margin:0 0 16px 0;}"
             "p{color:#555;line-height:1.5;margin:0 0 24px 0;}"
             "button{border:none;border-radius:4px;color:#fff;font-size:14px;padding:10px 20px;"
             "margin:0 6px;cursor:pointer;}"
             "#retry{background:#4a7c59;}#retry:hover{background:#3a6347;}"
             "#back{background:#888;}"
             "</style></head><body><div class=\"box\">"
             "<h1>%1</h1>"
             "<p>De pagina kon niet worden geladen. Controleer je internetverbinding en probeer het "
             "opnieuw.</p>"
             "<div><button id=\"retry\" onclick=\"window.chrome.webview.postMessage("
             "JSON.stringify({type:'retry'}))\">Opnieuw proberen</button>"
             "<button id=\"back\" onclick=\"history.back()\">Ga terug</button></div>"
             "</div></body></html>")
      .arg(StatusText.toHtmlEscaped());
}

QString FindRuntimeFolderIn(const QString &Root, const QString &ExeName) {
  QDir dir(Root);
  if (Root.isEmpty() || !dir.exists())
    return {};
  QString best;
  for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (name.isEmpty() || name[0] < QLatin1Char('0') || name[0] > QLatin1Char('9'))
      continue;
    if (best.isEmpty() || QString::compare(name, best, Qt::CaseSensitive) > 0)
      best = name;
  }
  if (best.isEmpty())
    return {};
  const QString folder = dir.filePath(best);
  return QFileInfo::exists(QDir(folder).filePath(ExeName)) ? folder : QString();
}

QString FindWebView2RuntimeFolder() {
  return FindRuntimeFolderIn(QString(), QString());
}

QString BuildBlockedPageHTML(const QString &ADomain, const QString &ACategory, const QString &AURL) {
  return QStringLiteral(
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
             "body{margin:0;font-family:'Segoe UI',sans-serif;background:#1a1a2e;color:#eee;"
             "display:flex;align-items:center;justify-content:center;min-height:100vh;}"
             ".card{background:#16213e;border:2px solid #e74c3c;border-radius:16px;padding:48px;"
             "max-width:600px;text-align:center;box-shadow:0 8px 32px rgba(0,0,0,0.5);}"
             ".icon{font-size:64px;}"
             "h1{color:#e74c3c;font-size:24px;}"
             ".domain{background:#0f3460;font-family:monospace;font-size:16px;color:#e94560;"
             "padding:8px 16px;border-radius:6px;word-break:break-all;margin:16px 0;}"
             ".reason{color:#a0a0a0;font-size:14px;line-height:1.5;}"
             "button{font-family:inherit;border-radius:6px;font-size:14px;padding:10px 24px;"
             "margin:16px 6px 0 6px;cursor:pointer;}"
             ".back{background:#e74c3c;color:#fff;border:none;}"
             ".back:hover{background:#c0392b;}"
             ".trust{background:transparent;color:#888;border:1px solid #444;}"
             "</style></head><body><div class=\"card\">"
             "<div class=\"icon\">\u26A0\uFE0F</div>"
             "<h1>Geblokkeerde website</h1>"
             "<div class=\"domain\">") +
         ADomain.toHtmlEscaped() +
         QStringLiteral("</div><p class=\"reason\">Deze site is gemarkeerd als: <b>") + ACategory.toHtmlEscaped() +
         QStringLiteral(
             "</b><br>Tavik heeft de toegang geblokkeerd om u te beschermen.</p>"
             "<button class=\"back\" onclick=\"history.back()\">Ga terug</button>"
             "<button class=\"trust\" onclick=\"trustSite()\">Ik vertrouw deze site</button>"
             "</div><script>"
             "function trustSite(){window.chrome.webview.postMessage(JSON.stringify("
             "{type:'trustdomain',domain:\"") +
         InlineScriptString(ADomain) + QStringLiteral("\",url:\"") + InlineScriptString(AURL) +
         QStringLiteral("\"}));}</script></body></html>");
}

TWebResourceRequestedHandler::TWebResourceRequestedHandler(tvplatform::WebView *AEnvironment,
                                                           TFullBrowserForm *AForm)
    : FEnvironment(AEnvironment), FForm(AForm) {}

void TWebResourceRequestedHandler::UpdatePageDomain(const QString &ADomain) {
  FPageDomain = ADomain;
}

int32_t TWebResourceRequestedHandler::Invoke(tvplatform::WebView *, tvplatform::WebResourceRequest &Args) {
  if (!FEnvironment)
    return 0;
  try {
    const tvplatform::WebResourceContext context = Args.ResourceContext();
    const QString uri = Args.Uri();
    if (context == tvplatform::WebResourceContext::Document) {
      // Documents are only tested for the dangerous lists; an advertising
      // frame loads, and its own requests meet the filter below.
      const QString domain = ExtractDomain(uri);
      QString category;
      if (AdBlocker && AdBlocker->IsMalwareOrPhishing(domain, category)) {
        const QByteArray page = BuildBlockedPageHTML(domain, category, uri).toUtf8();
        Args.PutResponse(tvplatform::CreateWebResourceResponse(
            &page, 200, QStringLiteral("OK"), QStringLiteral("Content-Type: text/html; charset=utf-8")));
        if (FForm)
          ++FForm->FBlockedCount;
      }
      return 0;
    }
    if (AdBlocker && AdBlocker->ShouldBlock(uri, FPageDomain)) {
      Args.PutResponse(tvplatform::CreateWebResourceResponse(nullptr, 204, QStringLiteral("Blocked"), QString()));
      if (FForm)
        ++FForm->FBlockedCount;
    }
  } catch (...) {
    // The request goes out unchanged.
  }
  return 0;
}

TFullBrowserForm::TFullBrowserForm(QWidget *AOwner) : QWidget(AOwner, Qt::Window) {
  // 1. Count the window; the initial field values are set where declared.
  ++BrowserWindowCount;
  FBlockedCount = 0;
  FLastCtxIsPassword = false;
  FInitRetried = false;
  FMenuFontSize = 10;
  setWindowTitle(QStringLiteral("Tavik Browser"));

  // The controls, top to bottom.
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pnlToolbar = new QWidget(this);
  pnlToolbar->setAutoFillBackground(true);
  pnlToolbar->setStyleSheet(QStringLiteral("background:white;"));
  auto *bar = new QHBoxLayout(pnlToolbar);
  bar->setContentsMargins(4, 2, 4, 2);
  for (QToolButton **b : {&btnBack, &btnRefresh, &btnForward, &btnSearch, &btnBookmark, &btnHelp}) {
    *b = new QToolButton(pnlToolbar);
    bar->addWidget(*b);
  }
  edtURL = new QLineEdit(pnlToolbar);
  bar->addWidget(edtURL, 1);
  pnlToolbar->hide();
  layout->addWidget(pnlToolbar);
  pnlBookmarks = new QWidget(this);
  pnlBookmarks->setStyleSheet(QStringLiteral("background:white;"));
  pnlBookmarks->hide();
  layout->addWidget(pnlBookmarks);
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

  // 2. Settings file and the help-page switch.
  FSettingsFile = tvplatform::JoinPath(tvplatform::AppDataDir(), QStringLiteral("tavik.ini"));
  FShowHelpAtStartup =
      tvplatform::IniFile(FSettingsFile).ReadBool(QStringLiteral("Browser"), QStringLiteral("ShowHelpAtStartup"), true);

  // 3. 90 % of the work area of the nearest monitor, centred in it.
  QScreen *screen = QGuiApplication::screenAt(geometry().center());
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    const int w = area.width() * 90 / 100;
    const int h = area.height() * 90 / 100;
    setGeometry(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
  }

  // 4. A runtime of its own, when one is installed.
  const QString runtime = FindWebView2RuntimeFolder();
  if (!runtime.isEmpty())
    EdgeBrowser1->SetBrowserExecutableFolder(runtime);

  // 6. The delay between pausing media and hiding.
  FPauseHideTimer = new QTimer(this);
  FPauseHideTimer->setInterval(200);
  connect(FPauseHideTimer, &QTimer::timeout, this, &TFullBrowserForm::PauseHideTimerTick);

  // 8. The toolbar font size from the store (12 when absent or no integer).
  if (AppDatabase) {
    bool ok = false;
    const int size = AppDatabase->GetMeta(QStringLiteral("toolbarFontSize"), QStringLiteral("12")).toInt(&ok);
    FToolbarFontSize = ok ? size : 12;
  }

  // 9. The address box's completion delay.
  FAutoCompleteTimer = new QTimer(this);
  FAutoCompleteTimer->setInterval(150);

  // 10. The bookmark panel stays hidden until the bar has bookmarks.
  pnlBookmarks->hide();

  // 11. The toolbar's hide delay.
  FHideDelayTimer = new QTimer(this);
  FHideDelayTimer->setInterval(1000);
  FHideCounter = 0;

  // 12. Start the web view.
  EdgeBrowser1->CreateWebView();
}

TFullBrowserForm::~TFullBrowserForm() {
  delete FNavPopup.data();
  if (EdgeBrowser1->WebViewCreated()) {
    if (FAdBlockToken != 0)
      EdgeBrowser1->RemoveWebResourceRequested(FAdBlockToken);
    FAdBlockToken = 0;
    FAdBlockHandlerRef = nullptr;
    FAdBlockHandler.reset();
    if (BrowserWindowCount <= 1)
      EdgeBrowser1->CloseBrowserProcess();
  }
  WipeCredential();
  if (FullBrowserForm == this)
    FullBrowserForm = nullptr;
  --BrowserWindowCount;
}

void TFullBrowserForm::WipeCredential() {
  SecureWipeString(FUsername);
  SecureWipeString(FPassword);
}

void TFullBrowserForm::SetAddressText(const QString &Text) {
  FUpdatingURL = true;
  edtURL->setText(Text);
  FUpdatingURL = false;
}

void TFullBrowserForm::ShowToolbar() {
  // The toolbar behaviour adds the hide timer and the bookmark bar here.
  FHideCounter = 0;
  pnlToolbar->show();
}

void TFullBrowserForm::EdgeBrowser1CreateWebViewCompleted(int32_t AResult) {
  if (AResult != tvplatform::kWebViewOk) {
    if (!FInitRetried && !EdgeBrowser1->BrowserExecutableFolder().isEmpty()) {
      FInitRetried = true;
      EdgeBrowser1->SetBrowserExecutableFolder(QString());
      EdgeBrowser1->CreateWebView();
      return;
    }
    EdgeBrowser1->setEnabled(false);
    const QString code = QString::number(static_cast<uint32_t>(AResult), 16).toUpper().rightJustified(8, QLatin1Char('0'));
    tvplatform::MessageBoxes().Show(
        this, QStringLiteral("Tavik Browser"),
        QStringLiteral("WebView2 kon niet worden gestart (fout $%1).\r\nDe browser is niet beschikbaar.").arg(code),
        tvplatform::IMessageBox::Icon::Error);
    close();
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
  if (FAdBlockHandler || !EdgeBrowser1->WebViewCreated())
    return;
  auto handler = std::make_shared<TWebResourceRequestedHandler>(EdgeBrowser1, this);
  // The registration holds its own reference, as the view's event source
  // would; the window drops both in its destructor.
  const int64_t token = EdgeBrowser1->AddWebResourceRequested(
      [handler, view = EdgeBrowser1](tvplatform::WebResourceRequest &request) { handler->Invoke(view, request); });
  if (token == 0)
    return;
  FAdBlockHandler = std::move(handler);
  FAdBlockHandlerRef = FAdBlockHandler.get();
  FAdBlockToken = token;
}

void TFullBrowserForm::InjectPageScripts() {
  if (!EdgeBrowser1->WebViewCreated())
    return;
  using World = tvplatform::WebView::ScriptWorld;
  try {
    EdgeBrowser1->ExecuteScript(BuildGuardResetScript());
    EdgeBrowser1->ExecuteScript(BuildFocusScript());
    if (CookieConsent) {
      const QString consent = CookieConsent->BuildConsentJS();
      if (!consent.isEmpty())
        EdgeBrowser1->ExecuteScript(consent);
    }
    EdgeBrowser1->ExecuteScript(BuildCollapseScript());
    EdgeBrowser1->ExecuteScript(BuildContextMenuScript());
    EdgeBrowser1->ExecuteScript(BuildSubmitCaptureScript());
    EdgeBrowser1->ExecuteScript(BuildSubmitCaptureRelayScript(), World::Page);
    const QString url = EdgeBrowser1->LocationURL();
    if (IsVideoSiteURL(url))
      EdgeBrowser1->ExecuteScript(BuildVideoAdScript());
    if (AdBlocker && AdBlocker->SponsoredFilterEnabled() && IsSponsoredFilterSite(url))
      EdgeBrowser1->ExecuteScript(BuildSponsoredFilterScript(AdBlocker->GetCosmeticSelectorsCSS(ExtractDomain(url))));
    EdgeBrowser1->ExecuteScript(BuildExternalLinkScript());
    if (!FNewPasswordHint)
      EdgeBrowser1->ExecuteScript(BuildNewPasswordCheckScript());
  } catch (...) {
    // The scripts not yet run are skipped for this navigation.
  }
}

void TFullBrowserForm::Navigate(const QString &URL) {
  FAutoCompleteTimer->stop();
  FACBookmarkURL.clear();
  FShowingErrorPage = false;
  FPendingURL = URL;
  FCurrentURL = URL;
  FBlockedCount = 0;
  FNewPasswordHint = false;
  ShowToolbar();
  WipeCredential();
  FUserField.clear();
  FCredentialDomain.clear();
  FCredPickerDomain.clear();
  if (FAdBlockHandlerRef)
    FAdBlockHandlerRef->UpdatePageDomain(ExtractDomain(URL));
  if (EdgeBrowser1->WebViewCreated()) {
    EdgeBrowser1->Navigate(URL);
    FPendingURL.clear();
  }
}

QString FormatBrowserCaption(const QString &Title, int BlockedCount, bool NewPasswordHint) {
  QString extra;
  if (BlockedCount > 0)
    extra = QStringLiteral("[%1 geblokkeerd]").arg(BlockedCount);
  if (NewPasswordHint) {
    if (!extra.isEmpty())
      extra += QLatin1Char(' ');
    extra += QStringLiteral("[Nieuw wachtwoord? Rechtermuisklik → Genereer]");
  }
  if (!Title.isEmpty() && !extra.isEmpty())
    return QStringLiteral("%1 — Tavik %2").arg(Title, extra);
  if (!Title.isEmpty())
    return Title + QStringLiteral(" — Tavik");
  if (!extra.isEmpty())
    return QStringLiteral("Tavik Browser ") + extra;
  return QStringLiteral("Tavik Browser");
}

void TFullBrowserForm::UpdateCaption() {
  const QString title = EdgeBrowser1->WebViewCreated() ? EdgeBrowser1->DocumentTitle() : QString();
  setWindowTitle(FormatBrowserCaption(title, FBlockedCount, FNewPasswordHint));
}

void TFullBrowserForm::EdgeBrowser1NavigationStarting(const QString &AUri) {
  if (FExternLinkForm)
    FExternLinkForm->hide();
  if (FShowingErrorPage) {
    if (AUri == QLatin1String("about:blank"))
      return;
    FShowingErrorPage = false;
  }
  if (!IsHelpPageAddress(AUri))
    SetAddressText(AUri);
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
    // The visited domain for the suggestions joins here by its own code.
    if (FAdBlockHandlerRef)
      FAdBlockHandlerRef->UpdatePageDomain(ExtractDomain(FCurrentURL));
    // The credential for the domain is selected here by its own code.
    InjectPageScripts();
    UpdateCaption();
    return;
  }
  if (FShowingErrorPage)
    return;
  FShowingErrorPage = true;
  FFailedURL = EdgeBrowser1->LocationURL();
  const QString status = WebErrorStatusText(AWebErrorStatus);
  setWindowTitle(QStringLiteral("Tavik Browser - %1").arg(status));
  SetAddressText(FFailedURL);
  EdgeBrowser1->NavigateToString(BuildErrorPageHTML(status));
}

void TFullBrowserForm::EdgeBrowser1NewWindowRequested(tvplatform::NewWindowRequest &ARequest) {
  ARequest.Handled = true;
  Navigate(ARequest.Uri);
}

void TFullBrowserForm::EdgeBrowser1WebMessageReceived(const tvplatform::WebMessage &AMessage) {
  QString text;
  if (!AMessage.TryGetWebMessageAsString(text))
    return;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  if (!doc.isObject())
    return;
  const QString type = doc.object().value(QStringLiteral("type")).toString();
  // The other page messages are dispatched here by their own code.
  if (type == QLatin1String("retry")) {
    if (!FFailedURL.isEmpty())
      Navigate(FFailedURL);
  }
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
  }
  w->move(x() + 20, y() + 20);
  w->Navigate(URL);
  w->show();
}

void TFullBrowserForm::InitVault(TVault *AVault) {
  FVault = AVault;
}

void TFullBrowserForm::SetMenuConfig(TMenuConfig *AConfig) {
  // The bookmark bar and the bookmark domains of the suggestions follow the
  // configuration here once they exist.
  FMenuConfig = AConfig;
}

void TFullBrowserForm::RefreshBookmarkBar() {
  // Rebuilds the bookmark bar, which doesn't exist yet.
}

void TFullBrowserForm::CloseBookmarkDropdown() {
  // Closes the bookmark bar's dropdown, which doesn't exist yet.
}

void TFullBrowserForm::CloseBrowser() {
  WipeCredential();
  if (EdgeBrowser1->WebViewCreated()) {
    EdgeBrowser1->Navigate(QStringLiteral("about:blank"));
    if (BrowserWindowCount <= 1)
      EdgeBrowser1->CloseBrowserProcess();
  }
}

void TFullBrowserForm::ForceForeground() {
  show();
  raise();
  activateWindow();
}

void TFullBrowserForm::NavigateWithCredentials(const QString &URL, const QString &AUser,
                                               const QString &APass) {
  Navigate(URL);
  FUsername = AUser;
  FPassword = APass;
  FCredentialDomain = ExtractDomain(URL);
  if (!isVisible())
    ForceForeground();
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
  if (FMutedByTavik && EdgeBrowser1->WebViewCreated())
    EdgeBrowser1->SetMuted(false);
  FMutedByTavik = false;
  ShowToolbar();
  // With nothing shown yet and the start-up switch on, the help page opens
  // here (toolbar behaviour).
  ForceForeground();
  if (EdgeBrowser1->WebViewCreated())
    EdgeBrowser1->ExecuteScript(QString::fromLatin1(kResumeScript));
}

void TFullBrowserForm::closeEvent(QCloseEvent *event) {
  CloseBookmarkDropdown();
  FAutoCompleteTimer->stop();
  FHideDelayTimer->stop();
  FHideCounter = 0;
  WipeCredential();
  if (EdgeBrowser1->WebViewCreated())
    EdgeBrowser1->Navigate(QStringLiteral("about:blank"));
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
