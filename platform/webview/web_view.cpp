#include "platform/webview/web_view.h"

#include "platform/local_document.h"
#include "platform/nested_loops.h"
#include "platform/webview/web_engine.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHideEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTranslator>
#include <QUuid>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <vector>

namespace tvplatform {

WebErrorStatus WebErrorStatusFromLoad(int errorCode, bool isHttpStatus) {
  using S = WebErrorStatus;
  if (isHttpStatus) {
    if (errorCode == 401) return S::ValidAuthenticationCredentialsRequired;
    if (errorCode == 407) return S::ValidProxyAuthenticationRequired;
    return S::Unknown;
  }
  switch (errorCode) {
  case -200:
  case -210:
    return S::CertificateCommonNameIsIncorrect; // name invalid, non-unique name
  case -201:
  case -213:
    return S::CertificateExpired; // date invalid, validity too long
  case -206:
    return S::CertificateRevoked;
  case -110:
  case -117:
  case -134:
  case -135:
  case -141:
    return S::ClientCertificateContainsErrors; // client certificate needed or refused
  case -108:
  case -109:
    return S::ServerUnreachable; // address invalid or unreachable
  case -7:
  case -118:
    return S::Timeout;
  case -103:
    return S::ConnectionAborted;
  case -101:
    return S::ConnectionReset;
  case -100:
  case -106:
  case -21:
    return S::Disconnected; // closed, offline, network changed
  case -102:
  case -104:
  case -111:
  case -120:
  case -130:
    return S::CannotConnect; // refused, failed, tunnel, socks, proxy
  case -105:
  case -137:
    return S::HostNameNotResolved;
  case -3:
    return S::OperationCanceled;
  case -303:
  case -310:
  case -311:
    return S::RedirectFailed;
  case -9:
    return S::UnexpectedError;
  case -115:
  case -127:
    return S::ValidProxyAuthenticationRequired;
  default:
    break;
  }
  if (errorCode <= -200 && errorCode > -300) return S::CertificateIsInvalid; // the other certificate errors
  if (errorCode <= -800 && errorCode > -900) return S::HostNameNotResolved;  // resolver errors
  if (errorCode <= -320 && errorCode > -400) return S::ErrorHttpInvalidServerResponse;
  return S::Unknown;
}

QStringList FileChooserNameFilters(const QStringList &acceptedTypes) {
  // A suffix goes into the filter as it is: nothing in it may end or split
  // a pattern.
  static const QRegularExpression suffix(QStringLiteral("^\\.[^\\s()\\[\\];,*?\"]+$"));
  const QMimeDatabase types;
  QStringList all;
  QStringList each;
  const auto add = [&](const QString &name, QStringList globs) {
    globs.removeDuplicates();
    if (globs.isEmpty()) return;
    all << globs;
    const QString joined = globs.join(QLatin1Char(' '));
    each << (name.isEmpty() ? joined : name + QStringLiteral(" (") + joined + QLatin1Char(')'));
  };
  for (const QString &entry : acceptedTypes) {
    const QString type = entry.trimmed().toLower();
    if (suffix.match(type).hasMatch()) {
      add({}, {QLatin1Char('*') + type});
    } else if (type.endsWith(QLatin1String("/*")) && type.size() > 2) {
      const QString family = type.chopped(1);
      QStringList globs;
      for (const QMimeType &m : types.allMimeTypes())
        if (m.name().startsWith(family)) globs << m.globPatterns();
      add(type, globs);
    } else if (const QMimeType m = types.mimeTypeForName(type); m.isValid()) {
      add(m.comment(), m.globPatterns());
    }
  }
  if (all.isEmpty()) return {};
  all.removeDuplicates();
  return QStringList{QStringLiteral("Toegestane bestanden (%1)").arg(all.join(QLatin1Char(' ')))} + each;
}

WebResourceResponse CreateWebResourceResponse(const QByteArray *content, int statusCode,
                                              const QString &reasonPhrase, const QString &headers) {
  WebResourceResponse r;
  r.HasContent = content != nullptr;
  if (content) r.Content = *content;
  r.StatusCode = statusCode;
  r.ReasonPhrase = reasonPhrase;
  r.Headers = headers;
  return r;
}

namespace {

WebResourceContext ContextOf(QWebEngineUrlRequestInfo::ResourceType type) {
  using T = QWebEngineUrlRequestInfo;
  using C = WebResourceContext;
  switch (type) {
  case T::ResourceTypeMainFrame:
  case T::ResourceTypeSubFrame:
  case T::ResourceTypeNavigationPreloadMainFrame:
  case T::ResourceTypeNavigationPreloadSubFrame:
    return C::Document;
  case T::ResourceTypeStylesheet:
    return C::Stylesheet;
  case T::ResourceTypeScript:
  case T::ResourceTypeWorker:
  case T::ResourceTypeSharedWorker:
  case T::ResourceTypeServiceWorker:
    return C::Script;
  case T::ResourceTypeImage:
  case T::ResourceTypeFavicon:
    return C::Image;
  case T::ResourceTypeFontResource:
    return C::Font;
  case T::ResourceTypeMedia:
    return C::Media;
  case T::ResourceTypeXhr:
    return C::XmlHttpRequest;
  case T::ResourceTypePing:
    return C::Ping;
  case T::ResourceTypeCspReport:
    return C::CspViolationReport;
  case T::ResourceTypeWebSocket:
    return C::WebSocket;
  default:
    return C::Other;
  }
}

// The MIME type of a generated answer from its header text (text/html
// when none is given).
QByteArray MimeTypeOf(const QString &headers) {
  static const QRegularExpression re(QStringLiteral("^\\s*content-type\\s*:\\s*(.+?)\\s*$"),
                                     QRegularExpression::CaseInsensitiveOption |
                                         QRegularExpression::MultilineOption);
  const auto m = re.match(headers);
  return m.hasMatch() ? m.captured(1).toLatin1() : QByteArrayLiteral("text/html; charset=utf-8");
}

// The document that a generated answer of the request hook makes for a page
// load of StandsFor.
GeneratedDocument GeneratedAnswer(const WebResourceResponse &r, const QString &standsFor, const void *owner) {
  GeneratedDocument doc;
  doc.Content = r.Content;
  doc.MimeType = MimeTypeOf(r.Headers);
  doc.StandsFor = standsFor;
  doc.Owner = owner;
  return doc;
}

bool IsOwnDocumentScheme(const QUrl &url) {
  const QString s = url.scheme();
  return s == QLatin1String(kGeneratedScheme) || s == QLatin1String("data") || s == QLatin1String("blob");
}

// Runs in our isolated world at document creation, main frame only:
// window.chrome.webview.postMessage over the channel, with the posting
// document's address. The page's own world never sees the channel. Our own
// generated documents (our scheme) get the same call in their own world,
// relayed through a DOM event that only those documents listen for, so that
// their buttons can post.
const char kShimScript[] = R"JS(
(function () {
  'use strict';
  if (window.chrome && window.chrome.webview) return;
  var host = null, queue = [];
  function call(f) { if (host) f(host); else queue.push(f); }
  function send(text, isString) {
    var source = String(location.href);
    call(function (h) { h.post(source, text, isString); });
  }
  function postMessage(message) {
    if (typeof message === 'string') send(message, true);
    else send(String(JSON.stringify(message)), false);
  }
  if (!window.chrome) window.chrome = {};
  window.chrome.webview = { postMessage: postMessage };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.tavikHost;
    var pending = queue; queue = [];
    pending.forEach(function (f) { f(host); });
  });
  // The document is shown (loaded, or back from the cache): the view's
  // own sign of a finished load. A page can't make a trusted event.
  window.addEventListener('pageshow', function (e) {
    if (!e.isTrusted) return;
    var source = String(location.href);
    call(function (h) { h.shown(source); });
  });
  if (location.protocol === 'tavik:') {
    document.addEventListener('tavik-post', function (e) {
      try {
        var m = JSON.parse(String(e.detail));
        send(String(m.t), !!m.s);
      } catch (err) {}
    });
  }
})();
)JS";

// Runs in the page's own world at document creation, main frame only, and
// acts only in our generated documents: their postMessage goes to the
// isolated world above as a DOM event.
const char kGeneratedPageScript[] = R"JS(
(function () {
  'use strict';
  if (location.protocol !== 'tavik:') return;
  window.chrome = window.chrome || {};
  window.chrome.webview = { postMessage: function (m) {
    var s = typeof m === 'string';
    document.dispatchEvent(new CustomEvent('tavik-post',
      { detail: JSON.stringify({ s: s, t: s ? m : JSON.stringify(m) }) }));
  } };
})();
)JS";

QString ChannelScriptSource() {
  QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString lib;
  if (f.open(QIODevice::ReadOnly)) lib = QString::fromUtf8(f.readAll());
  return lib + QLatin1Char('\n') + QString::fromUtf8(kShimScript);
}

} // namespace

// The object the shim talks to over the channel.
class ChannelHost : public QObject {
  Q_OBJECT
public:
  explicit ChannelHost(WebView &view) : view_(view) {}
public slots:
  void post(const QString &source, const QString &text, bool isString) {
    view_.DeliverMessage(source, text, isString);
  }
  void shown(const QString &source) { view_.DocumentShown(QUrl(source)); }

private:
  WebView &view_;
};

// The engine asks whether to leave a page whose beforeunload handler wants
// to stay through the same call as a page's own confirm, with a fixed text of
// its own that is looked up as a translation. Translated here into a marker
// that no page can know, it tells the two apart.
class LeavePageMarker : public QTranslator {
public:
  LeavePageMarker()
      : marker_(QStringLiteral("tavik-leave-page:") + QUuid::createUuid().toString(QUuid::Id128)) {}
  QString translate(const char *context, const char *sourceText, const char *, int) const override {
    if (context && sourceText && qstrcmp(context, "QWebEnginePage") == 0 &&
        QByteArrayView(sourceText).startsWith("Are you sure you want to leave this page"))
      return marker_;
    return {};
  }
  bool isEmpty() const override { return false; }
  const QString &Marker() const { return marker_; }

private:
  QString marker_;
};

// The marker, installed on first use for the rest of the application's life.
const QString &LeavePageText() {
  static const LeavePageMarker *marker = [] {
    auto *m = new LeavePageMarker;
    m->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(m);
    return m;
  }();
  return marker->Marker();
}

// The file chooser a page opens: a dialog of our own, a child of the view
// (it goes with the view), that ends choosing nothing when the page goes or
// leaves its document. The engine's own would outlive the page under it.
QStringList ChooseFiles(WebView &view, QWebEnginePage::FileSelectionMode mode, const QString &proposed,
                        const QStringList &acceptedTypes) {
  // On the heap: the view may go, and take the dialog along, while it is
  // open; its exec then answers as cancelled.
  const QPointer<QFileDialog> dialog = new QFileDialog(&view);
  const auto free = qScopeGuard([&dialog] { delete dialog.data(); });
  dialog->setWindowModality(Qt::WindowModal);
  QObject::connect(&view, &WebView::PageDialogEnding, dialog, &QDialog::reject);
  switch (mode) {
  case QWebEnginePage::FileSelectOpen:
  case QWebEnginePage::FileSelectOpenMultiple:
    dialog->setFileMode(mode == QWebEnginePage::FileSelectOpen ? QFileDialog::ExistingFile
                                                               : QFileDialog::ExistingFiles);
    if (const QStringList filters = FileChooserNameFilters(acceptedTypes); !filters.isEmpty()) {
      dialog->setNameFilters(filters);
      dialog->setOption(QFileDialog::HideNameFilterDetails);
    }
    break;
  case QWebEnginePage::FileSelectUploadFolder:
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    break;
  case QWebEnginePage::FileSelectSave:
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    // The page proposes a name, never a place.
    if (const QString name = QFileInfo(proposed).fileName(); !name.isEmpty()) dialog->selectFile(name);
    break;
  }
  int answer = QDialog::Rejected;
  {
    const NestedLoop nested;
    answer = dialog->exec();
  }
  if (answer != QDialog::Accepted || !dialog) return {};
  return dialog->selectedFiles();
}

// The page: its navigation requests, its dialogs and its file chooser go to
// the view first (the engine's own dialogs would block the whole program). A
// dialog or chooser runs a loop of its own inside the engine's call that asked for it, and the page
// must outlive that call: a view that lets the page go meanwhile leaves it
// to free itself once the call has returned.
class ViewPage : public QWebEnginePage {
public:
  ViewPage(QWebEngineProfile *profile, WebView &view) : QWebEnginePage(profile, &view), view_(&view) {}

  bool DialogOpen() const { return openDialogs_ > 0; }
  // Cut off from the view (which may go before the page): no navigation,
  // message or dialog of the page reaches it from now on.
  void LetGo() {
    if (view_) QObject::disconnect(this, nullptr, view_, nullptr);
    view_ = nullptr;
    setWebChannel(nullptr);
    setParent(nullptr);
  }

protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override {
    return view_ && view_->AcceptNavigation(url, type, isMainFrame);
  }
  void javaScriptAlert(const QUrl &origin, const QString &message) override {
    QString text;
    Ask({PageDialog::Kind::Alert, origin, message, {}}, text);
  }
  bool javaScriptConfirm(const QUrl &origin, const QString &message) override {
    QString text;
    if (message == LeavePageText()) return Ask({PageDialog::Kind::LeavePage, origin, {}, {}}, text);
    return Ask({PageDialog::Kind::Confirm, origin, message, {}}, text);
  }
  bool javaScriptPrompt(const QUrl &origin, const QString &message, const QString &offered,
                        QString *result) override {
    QString text;
    const bool ok = Ask({PageDialog::Kind::Prompt, origin, message, offered}, text);
    if (ok && result) *result = text;
    return ok;
  }
  // Nothing is chosen for a page let go.
  QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                          const QStringList &acceptedMimeTypes) override {
    if (!view_) return {};
    ++openDialogs_;
    const QStringList chosen = ChooseFiles(*view_, mode, oldFiles.value(0), acceptedMimeTypes);
    --openDialogs_;
    return StillShown() ? chosen : QStringList();
  }

private:
  // The handler's answer; without a handler or a view, or once the page was
  // let go, a page is left and its own dialogs read as cancelled.
  bool Ask(const PageDialog &dialog, QString &text) {
    const bool unanswered = dialog.Type == PageDialog::Kind::LeavePage;
    if (!view_) return unanswered;
    // A copy: the view, and its handler with it, may go while the dialog is
    // open.
    const PageDialogHandler handler = view_->PageDialogs();
    if (!handler) return unanswered;
    ++openDialogs_;
    const bool answer = handler(dialog, text);
    --openDialogs_;
    return StillShown() ? answer : unanswered;
  }
  // After a dialog's call: false when the view let the page go meanwhile;
  // the page is then freed once the engine's call has returned.
  bool StillShown() {
    if (view_) return true;
    if (openDialogs_ == 0) deleteLater();
    return false;
  }

  QPointer<WebView> view_;
  int openDialogs_ = 0;
};

// Every request of a profile: of its pages and their frames, and of the
// service and shared workers that belong to no page (which a page's own
// interceptor never sees). A request goes to the view whose top document it
// is made for, so that the view's hook decides with that page in mind and
// counts it; one that no view claims goes to the session's profile hook.
class ProfileInterceptor : public QWebEngineUrlRequestInterceptor {
public:
  ProfileInterceptor(WebEngineSession &session, QWebEngineProfile *profile)
      : session_(session), profile_(profile) {}
  void interceptRequest(QWebEngineUrlRequestInfo &info) override {
    const QUrl url = info.requestUrl();
    if (IsOwnDocumentScheme(url)) return;
    const auto type = info.resourceType();
    const bool mainFrame = type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
                           type == QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame;
    // A page load is the navigation's matter (AcceptNavigation); what a
    // local page loads besides is decided here, before any hook. A worker
    // counts as a script here, and a local page gets none.
    if (!mainFrame && info.firstPartyUrl().isLocalFile() &&
        !LocalPageMayLoad(info.firstPartyUrl(), url, ContextOf(type))) {
      info.block(true);
      return;
    }
    WebResourceRequest request(ContextOf(type), url.toString(QUrl::FullyEncoded), mainFrame,
                               info.firstPartyUrl().toString(QUrl::FullyEncoded));
    WebView *view = session_.ViewShowing(profile_, info.firstPartyUrl());
    // A page load may come before the engine shows its address as the top
    // document's: the view that asked for it is the one loading it.
    if (!view && mainFrame) view = session_.ViewShowing(profile_, url);
    if (view)
      view->InterceptRequest(request);
    else
      session_.RunProfileHook(request);
    if (!request.HasResponse()) return;
    const WebResourceResponse &r = request.Response();
    if (r.HasContent && view && mainFrame) {
      info.redirect(session_.AddDocument(GeneratedAnswer(r, request.Uri(), view)));
    } else {
      // A generated answer only ever replaces a page of a view; anything else
      // is refused.
      info.block(true);
    }
  }

private:
  WebEngineSession &session_;
  QWebEngineProfile *profile_;
};

std::unique_ptr<QWebEngineUrlRequestInterceptor> MakeProfileInterceptor(WebEngineSession &session,
                                                                        QWebEngineProfile *profile) {
  return std::make_unique<ProfileInterceptor>(session, profile);
}

PendingNavigation::EndOf PendingNavigation::EngineEnded(const QString &address) {
  if (!address_.isEmpty() && address != address_) {
    if (!shown_) {
      endTaken_ = true;
      return EndOf::OlderLoad;
    }
    Clear();
    return EndOf::ShownNavigation;
  }
  Clear();
  return EndOf::Navigation;
}

bool PendingNavigation::DocumentShown(const QString &address) {
  if (address_.isEmpty() || address != address_) return false;
  if (!endTaken_) {
    shown_ = true; // the engine's end is still to come
    return false;
  }
  Clear();
  return true;
}

WebView::WebView(QWidget *parent) : QWidget(parent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  dataFolder_ = BrowserDataFolder();
  connect(&OpenQuestions::Instance(), &OpenQuestions::Ending, this, &WebView::EndPageQuestions);
}

WebView::~WebView() {
  ReleasePage();
  if (WebEngineSession *s = WebEngineSession::Current()) s->Detach(this);
}

QWebEnginePage *WebView::MakePage(bool local) {
  host_ = std::make_unique<ChannelHost>(*this);
  channel_ = std::make_unique<QWebChannel>();
  channel_->registerObject(QStringLiteral("tavikHost"), host_.get());

  auto *page = new ViewPage(profile_, *this);
  page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  // A local document shares its origin with every file, so whatever it read
  // a script of its own could send out by ways no request filter sees
  // (peer connections, QUIC): no page script runs in it. Set once for the
  // page's life, never switched under a document: a local document leaves
  // with its page.
  page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !local);
  localPage_ = local;
  // Before the page's first dialog: the engine looks its text up then.
  LeavePageText();
  page->setWebChannel(channel_.get(), QWebEngineScript::ApplicationWorld);
  QWebEngineScript shim;
  shim.setName(QStringLiteral("tavik-webview"));
  shim.setSourceCode(ChannelScriptSource());
  shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
  shim.setWorldId(QWebEngineScript::ApplicationWorld);
  shim.setRunsOnSubFrames(false);
  page->scripts().insert(shim);
  QWebEngineScript generated;
  generated.setName(QStringLiteral("tavik-generated-page"));
  generated.setSourceCode(QString::fromUtf8(kGeneratedPageScript));
  generated.setInjectionPoint(QWebEngineScript::DocumentCreation);
  generated.setWorldId(QWebEngineScript::MainWorld);
  generated.setRunsOnSubFrames(false);
  page->scripts().insert(generated);
  connect(page, &QWebEnginePage::loadingChanged, this, &WebView::OnLoadingChanged);
  connect(page, &QWebEnginePage::newWindowRequested, this, &WebView::OnNewWindow);
  return page;
}

void WebView::CreateWebView() {
  auto report = [this](WebViewCreation result) {
    QMetaObject::invokeMethod(
        this,
        [this, result] {
          if (result == WebViewCreation::Created && !page_) return; // released before the report
          if (result == WebViewCreation::Created) created_ = true;
          emit CreateWebViewCompleted(result);
        },
        Qt::QueuedConnection);
  };
  if (page_) {
    report(WebViewCreation::Created);
    return;
  }
  WebEngineSession *session = WebEngineSession::Current();
  profile_ = session ? session->ProfileFor(dataFolder_) : nullptr;
  if (!profile_) {
    report(WebViewCreation::NoProfile);
    return;
  }

  page_ = MakePage(false);

  view_ = new QWebEngineView(this);
  view_->setPage(page_);
  view_->setContextMenuPolicy(contextMenus_ ? Qt::DefaultContextMenu : Qt::NoContextMenu);
  layout()->addWidget(view_);
  session->Attach(this);
  report(WebViewCreation::Created);
}

namespace {

// Frees APage after the calls queued so far, in whichever loop runs them. Not
// deleteLater: that waits for the loop it was called from, and a lock goes on
// into the passphrase dialog's loop, where the old page (and its renderer,
// with what the user filled or typed) would stay until the dialog ends.
void FreeAfterQueuedCalls(QWebEnginePage *APage) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [page = QPointer<QWebEnginePage>(APage)] { delete page.data(); },
      Qt::QueuedConnection);
}

} // namespace

void WebView::DisposePage(QWebEnginePage *page) {
  auto *own = static_cast<ViewPage *>(page);
  if (!own) return;
  const bool dialogOpen = own->DialogOpen();
  if (dialogOpen) emit PageDialogEnding();
  own->LetGo();
  // Kept by the session too: a page not freed yet when the engine ends is
  // freed before its profile.
  if (WebEngineSession *s = WebEngineSession::Current()) s->KeepUntilFreed(own);
  // Later, not now: the engine tells a page's popup controllers that their
  // popup is gone from calls it queued on the view, and those must find the
  // page.
  if (!dialogOpen) FreeAfterQueuedCalls(own);
}

void WebView::EndPageDialog() {
  if (page_ && static_cast<ViewPage *>(page_.data())->DialogOpen()) emit PageDialogEnding();
}

void WebView::EndPageQuestions() {
  EndPageDialog();
  if (!view_) return;
  // The engine opens them as windows of its view. Gathered first: ending
  // one may free another.
  std::vector<QPointer<QWidget>> windows;
  for (QWidget *w : view_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
    if (w->isWindow()) windows.emplace_back(w);
  for (const QPointer<QWidget> &w : windows) {
    if (!w) continue;
    if (auto *dialog = qobject_cast<QDialog *>(w.data())) {
      // The colour picker: the page's chooser ends as cancelled, and the
      // dialog frees itself.
      dialog->reject();
    } else if (w->inherits("QtWebEngineWidgetUI::AutofillPopupWidget")) {
      // A datalist's suggestions: only the popup's own Escape makes the
      // engine let go of it (closing it leaves the engine's controller in
      // the view, to be used for the next page). The engine frees the popup
      // and tells the page from a queued call.
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(w.data(), &escape);
      if (w) w->hide();
    } else if (w->windowType() == Qt::Popup) {
      // A select's list or a date input's calendar, which the engine draws
      // itself: its close tells the engine.
      w->close();
    }
  }
}

void WebView::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  // A question over a page that is no longer shown would outlive it there.
  if (!event->spontaneous()) EndPageQuestions();
}

void WebView::ReleasePage() {
  if (!page_ && !view_) return;
  // While the page and the view still live: the engine hears of each end.
  EndPageQuestions();
  delete view_;
  view_ = nullptr;
  QWebEnginePage *page = page_.data();
  page_ = nullptr;
  // Before its channel: the page holds it.
  DisposePage(page);
  channel_.reset();
  host_.reset();
  handlers_.clear();
  failedUrl_.clear();
  startedUrl_.clear();
  pending_.Clear();
  created_ = false;
  profile_ = nullptr;
}

void WebView::RenewPage() {
  if (!WebViewCreated()) return;
  ReplacePage(localPage_, false);
}

void WebView::ReplacePage(bool local, bool later) {
  EndPageQuestions();
  // The old page goes first, then its channel: its renderer process ends with
  // it, and what its documents held goes with that process.
  const std::unique_ptr<ChannelHost> oldHost = std::move(host_);
  const std::unique_ptr<QWebChannel> oldChannel = std::move(channel_);
  QWebEnginePage *oldPage = page_.data();
  const bool muted = oldPage->isAudioMuted();
  page_ = MakePage(local);
  page_->setAudioMuted(muted);
  view_->setPage(page_);
  if (later && !static_cast<ViewPage *>(oldPage)->DialogOpen()) {
    // Asked for from within one of the old page's own calls (a new window
    // it asked for): it goes once that call has returned.
    static_cast<ViewPage *>(oldPage)->LetGo();
    FreeAfterQueuedCalls(oldPage);
    if (WebEngineSession *s = WebEngineSession::Current()) s->KeepUntilFreed(oldPage);
  } else {
    DisposePage(oldPage);
  }
  failedUrl_.clear();
  startedUrl_.clear();
}

void WebView::LoadInItsPage(const QUrl &url) {
  // Local documents and the others never share a page: a local one gets a
  // page without page scripts, and leaves with it.
  if (url.isLocalFile() != localPage_) ReplacePage(url.isLocalFile(), true);
  page_->load(url);
}

void WebView::Navigate(const QString &url) {
  if (!WebViewCreated()) return;
  EndPageQuestions();
  ++navigationsAsked_;
  LoadInItsPage(QUrl(url));
}

void WebView::NavigateToString(const QString &html) {
  WebEngineSession *session = WebEngineSession::Current();
  if (!WebViewCreated() || !session) return;
  EndPageQuestions();
  // Served from our scheme rather than set as data: the document then has an
  // origin of its own that no web page shares.
  GeneratedDocument doc;
  doc.Content = html.toUtf8();
  doc.MimeType = QByteArrayLiteral("text/html; charset=utf-8");
  doc.StandsFor = QStringLiteral("about:blank");
  doc.Owner = this;
  ++navigationsAsked_;
  LoadInItsPage(session->AddDocument(std::move(doc)));
}

void WebView::GoBack() {
  if (!WebViewCreated()) return;
  EndPageQuestions();
  ++navigationsAsked_;
  page_->triggerAction(QWebEnginePage::Back);
}

void WebView::GoForward() {
  if (!WebViewCreated()) return;
  EndPageQuestions();
  ++navigationsAsked_;
  page_->triggerAction(QWebEnginePage::Forward);
}

void WebView::Refresh() {
  if (!WebViewCreated()) return;
  EndPageQuestions();
  ++navigationsAsked_;
  page_->triggerAction(QWebEnginePage::Reload);
}

bool WebView::CanGoBack() const {
  return page_ && page_->history()->canGoBack();
}

bool WebView::CanGoForward() const {
  return page_ && page_->history()->canGoForward();
}

QString WebView::PublicAddress(const QUrl &url) const {
  if (WebEngineSession *s = WebEngineSession::Current())
    if (const GeneratedDocument *doc = s->FindDocument(url)) return doc->StandsFor;
  return url.toString(QUrl::FullyEncoded);
}

QString WebView::LocationURL() const {
  if (!page_) return {};
  if (!failedUrl_.isEmpty()) return failedUrl_;
  return PublicAddress(page_->url());
}

QString WebView::DocumentTitle() const {
  if (!page_) return {};
  const QString title = page_->title();
  // Without a title of its own the engine names a document by its address;
  // a generated document is then named by the address it stands for.
  if (title.startsWith(QLatin1String(kGeneratedScheme) + QLatin1Char(':'))) return PublicAddress(QUrl(title));
  return title;
}

void WebView::ExecuteScript(const QString &script, ScriptWorld world) {
  ExecuteScript(script, world, {});
}

void WebView::ExecuteScript(const QString &script, ScriptWorld world,
                            std::function<void(const QVariant &)> done) {
  if (!WebViewCreated()) return;
  const quint32 worldId =
      world == ScriptWorld::Isolated ? QWebEngineScript::ApplicationWorld : QWebEngineScript::MainWorld;
  if (done)
    page_->runJavaScript(script, worldId, done);
  else
    page_->runJavaScript(script, worldId);
}

void WebView::SetDefaultContextMenusEnabled(bool enabled) {
  contextMenus_ = enabled;
  if (view_) view_->setContextMenuPolicy(enabled ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

int64_t WebView::AddWebResourceRequested(ResourceHandler handler) {
  if (!WebViewCreated() || !handler) return 0;
  const int64_t token = nextToken_++;
  handlers_.emplace(token, std::move(handler));
  return token;
}

void WebView::RemoveWebResourceRequested(int64_t token) {
  handlers_.erase(token);
}

void WebView::SetMuted(bool muted) {
  if (page_) page_->setAudioMuted(muted);
}

bool WebView::IsMuted() const {
  return page_ && page_->isAudioMuted();
}

void WebView::CloseBrowserProcess() {
  WebEngineSession *session = WebEngineSession::Current();
  if (session && profile_)
    session->ClosePagesOf(profile_);
  else
    ReleasePage();
}

void WebView::FocusPage() {
  if (view_) view_->setFocus();
}

void WebView::InterceptRequest(WebResourceRequest &request) {
  // A copy: a handler may remove itself.
  const auto handlers = handlers_;
  for (const auto &[token, handler] : handlers) {
    handler(request);
    if (request.HasResponse()) break;
  }
}

bool WebView::ShowsDocument(const QUrl &url) const {
  if (!page_ || url.isEmpty()) return false;
  // Compared as the engine sends them: the same address may come encoded
  // otherwise than it went in.
  const QString wanted = url.toString(QUrl::FullyEncoded);
  return page_->url().toString(QUrl::FullyEncoded) == wanted ||
         page_->requestedUrl().toString(QUrl::FullyEncoded) == wanted;
}

bool WebView::AcceptNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame) {
  const bool isRedirect = type == QWebEnginePage::NavigationTypeRedirect;
  // The pending page load goes on at the redirect's address, whatever is
  // decided below: its end is reported for that address.
  if (isMainFrame && isRedirect) pending_.Redirected(PublicAddress(url));
  // A local file is opened by the program's own load of the top document
  // (and its reload and history), and by a link of a local document to a
  // file of its own folder: in a local document no script runs, so only the
  // user's click or key follows a link there. Never by a web page, nor by a
  // form, frame or redirect.
  if (url.isLocalFile() && !(isMainFrame && (type == QWebEnginePage::NavigationTypeTyped ||
                                             type == QWebEnginePage::NavigationTypeReload ||
                                             type == QWebEnginePage::NavigationTypeBackForward ||
                                             (type == QWebEnginePage::NavigationTypeLinkClicked &&
                                              localPage_ && page_ && IsInDocumentFolder(page_->url(), url)))))
    return false;
  if (isMainFrame && !url.isLocalFile() && localPage_) {
    // A local document's own link or form to a web address, which only the
    // user can follow, opens in a page of its own (with nothing of the local
    // document's page). Anything else it would leave for goes nowhere.
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (web && (type == QWebEnginePage::NavigationTypeLinkClicked ||
                type == QWebEnginePage::NavigationTypeFormSubmitted))
      QMetaObject::invokeMethod(
          this,
          [this, url, asked = navigationsAsked_] {
            if (!WebViewCreated() || asked != navigationsAsked_) return;
            EndPageDialog();
            ++navigationsAsked_;
            LoadInItsPage(url);
          },
          Qt::QueuedConnection);
    return false;
  }
  if (isRedirect && !IsOwnDocumentScheme(url)) {
    // The engine sends a redirected request before its interceptor sees it;
    // asked here, the hook refuses the new address before anything goes out.
    WebResourceRequest request(WebResourceContext::Document, url.toString(QUrl::FullyEncoded), isMainFrame,
                               page_ ? page_->url().toString(QUrl::FullyEncoded) : QString());
    InterceptRequest(request);
    if (request.HasResponse()) {
      // A page's generated answer (a warning page) is shown in place of the
      // refused address, as for a page load that asked for it directly; but
      // never over a navigation asked for since (the user's next address).
      const WebResourceResponse &r = request.Response();
      WebEngineSession *session = WebEngineSession::Current();
      if (isMainFrame && r.HasContent && session) {
        const QUrl answer = session->AddDocument(GeneratedAnswer(r, request.Uri(), this));
        QMetaObject::invokeMethod(
            this,
            [this, answer, asked = navigationsAsked_] {
              if (WebViewCreated() && asked == navigationsAsked_) page_->load(answer);
            },
            Qt::QueuedConnection);
      }
      return false;
    }
  }
  if (isMainFrame && !isRedirect) {
    EndPageQuestions();
    ++navigationsAsked_;
    // Every top-level navigation reports its start, also one that replaces
    // a navigation still under way (the engine's load signal then stays
    // silent).
    failedUrl_.clear();
    startedUrl_ = url;
    pending_.Began(PublicAddress(url));
    emit NavigationStarting(PublicAddress(url));
  }
  return true;
}

void WebView::DeliverMessage(const QString &source, const QString &text, bool isString) {
  WebMessage m;
  m.Source = PublicAddress(QUrl(source));
  m.IsString = isString;
  if (isString) {
    m.Text = text;
    // The JSON form of a string: the one element of a JSON array.
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    m.Json = array.mid(1, array.size() - 2);
  } else {
    m.Json = text;
  }
  emit WebMessageReceived(m);
}

void WebView::ReportCompletion(bool isSuccess, WebErrorStatus status) {
  startedUrl_.clear();
  emit NavigationCompleted(isSuccess, static_cast<int>(status));
}

void WebView::DocumentShown(const QUrl &url) {
  if (pending_.DocumentShown(PublicAddress(url))) ReportCompletion(true, WebErrorStatus::Unknown);
}

void WebView::OnLoadingChanged(const QWebEngineLoadingInfo &info) {
  if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
    pending_.EngineStarted();
    if (info.url() == startedUrl_) return; // reported when the navigation was accepted
    failedUrl_.clear();
    emit NavigationStarting(PublicAddress(info.url()));
    return;
  }
  switch (pending_.EngineEnded(PublicAddress(info.url()))) {
  case PendingNavigation::EndOf::Navigation:
    break;
  case PendingNavigation::EndOf::OlderLoad:
    return;
  case PendingNavigation::EndOf::ShownNavigation:
    ReportCompletion(true, WebErrorStatus::Unknown);
    return;
  }
  switch (info.status()) {
  case QWebEngineLoadingInfo::LoadStartedStatus:
    break;
  case QWebEngineLoadingInfo::LoadSucceededStatus:
    ReportCompletion(true, WebErrorStatus::Unknown);
    break;
  case QWebEngineLoadingInfo::LoadFailedStatus: {
    const bool http = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    const auto status = WebErrorStatusFromLoad(info.errorCode(), http);
    // An abandoned load (a download, a newer navigation) leaves the page
    // shown where it is: no failed address.
    if (status != WebErrorStatus::OperationCanceled) failedUrl_ = PublicAddress(info.url());
    ReportCompletion(false, status);
    break;
  }
  case QWebEngineLoadingInfo::LoadStoppedStatus:
    ReportCompletion(false, WebErrorStatus::OperationCanceled);
    break;
  }
}

void WebView::OnNewWindow(QWebEngineNewWindowRequest &request) {
  NewWindowRequest r;
  r.Uri = request.requestedUrl().toString(QUrl::FullyEncoded);
  r.UserInitiated = request.isUserInitiated();
  emit NewWindowRequested(r);
  // Not opening the request (openIn) means no window: pages never open
  // windows of their own.
}

} // namespace tvplatform

#include "web_view.moc"
