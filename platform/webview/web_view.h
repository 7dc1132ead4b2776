// The browser control of a browser window: one web page on the engine, with
// the operations and events the windows rely on. Every call and every event
// runs on the user-interface thread.
#pragma once

#include "platform/web_resource_context.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;

namespace tvplatform {

// How CreateWebView ended. The message of a failure shows its number, so
// each outcome keeps the number the message has always shown.
enum class WebViewCreation : uint32_t {
  Created = 0,
  NoProfile = 0x80004005u, // no engine session, or no profile for the data folder
};

// Why a top-level navigation failed, 0 to 18.
enum class WebErrorStatus : int {
  Unknown = 0,
  CertificateCommonNameIsIncorrect = 1,
  CertificateExpired = 2,
  ClientCertificateContainsErrors = 3,
  CertificateRevoked = 4,
  CertificateIsInvalid = 5,
  ServerUnreachable = 6,
  Timeout = 7,
  ErrorHttpInvalidServerResponse = 8,
  ConnectionAborted = 9,
  ConnectionReset = 10,
  Disconnected = 11,
  CannotConnect = 12,
  HostNameNotResolved = 13,
  OperationCanceled = 14,
  RedirectFailed = 15,
  UnexpectedError = 16,
  ValidAuthenticationCredentialsRequired = 17,
  ValidProxyAuthenticationRequired = 18,
};

// The status for a failed load as the engine reports it: a network error code
// (negative) or, for an answer the server gave, its HTTP status code.
WebErrorStatus WebErrorStatusFromLoad(int errorCode, bool isHttpStatus);

// An answer that replaces the network load of a request.
struct WebResourceResponse {
  bool HasContent = false;
  QByteArray Content;
  int StatusCode = 200;
  QString ReasonPhrase;
  QString Headers; // "Name: value" lines
};

// A response as the request hook builds it: with content (a generated
// document) or without (an empty answer).
WebResourceResponse CreateWebResourceResponse(const QByteArray *content, int statusCode,
                                              const QString &reasonPhrase, const QString &headers);

// One request as the request hook sees it.
class WebResourceRequest {
public:
  WebResourceRequest(WebResourceContext context, QString uri, bool mainFrame = false, QString firstParty = {})
      : context_(context), uri_(std::move(uri)), firstParty_(std::move(firstParty)), mainFrame_(mainFrame) {}
  WebResourceContext ResourceContext() const { return context_; }
  const QString &Uri() const { return uri_; }
  // A document request of the top frame (a page load, not a frame's).
  bool IsMainFrame() const { return mainFrame_; }
  // The address of the top document the request is made for (for a worker,
  // the site it runs for); may be empty.
  const QString &FirstPartyUri() const { return firstParty_; }
  // The answer that replaces the load. The engine can't hand a page an
  // arbitrary answer: one without content refuses the request (the page sees a
  // blocked request), one with content is served from our scheme as a
  // document with status 200.
  void PutResponse(const WebResourceResponse &response) {
    response_ = response;
    hasResponse_ = true;
  }
  bool HasResponse() const { return hasResponse_; }
  const WebResourceResponse &Response() const { return response_; }

private:
  WebResourceContext context_;
  QString uri_;
  QString firstParty_;
  bool mainFrame_ = false;
  WebResourceResponse response_;
  bool hasResponse_ = false;
};

// A new-window request of the page; setting Handled stops the engine from
// opening a window (it never opens one of its own here).
struct NewWindowRequest {
  QString Uri;
  bool UserInitiated = false; // the user's own click or key asked for it
  bool Handled = false;
};

// A message posted with window.chrome.webview.postMessage.
struct WebMessage {
  QString Source; // address of the posting document
  QString Json;   // the message as JSON text
  bool IsString = false;
  QString Text; // the string, when one was posted
  // The posted string; false when something other than a string was posted.
  bool TryGetWebMessageAsString(QString &out) const {
    if (!IsString) return false;
    out = Text;
    return true;
  }
};

// A dialog a page asks for with alert, confirm or prompt, or the engine's
// question whether to leave a page whose beforeunload handler asks to stay
// (its text is then the engine's, never shown: the handler asks in its own
// words; true leaves).
struct PageDialog {
  enum class Kind { Alert, Confirm, Prompt, LeavePage };
  Kind Type = Kind::Alert;
  QUrl Origin;     // of the asking document
  QString Message; // the page's own text
  QString Default; // a prompt's offered answer
};
// Shows the dialog; true for OK, with a prompt's answer in Text.
using PageDialogHandler = std::function<bool(const PageDialog &dialog, QString &text)>;

// The name filters of a page's file chooser for the types its input accepts
// (".txt", "text/csv", "image/*"): all of them together first, then each on
// its own. None when no type names a file pattern: any file will do. An
// entry that is neither a plain suffix nor a known type is passed over.
QStringList FileChooserNameFilters(const QStringList &acceptedTypes);

// Which end of a load belongs to the top-level navigation under way. The
// engine reports one end per run of loads: when an older load (a reload
// being shown, a late failure) ends after a newer navigation began, that end
// is the older one's and the newer one's never comes from the engine; its
// shown document tells instead. Addresses are compared as the view reports
// them.
class PendingNavigation {
public:
  // A top-level navigation began, or the one under way was redirected.
  void Began(const QString &address) {
    address_ = address;
    shown_ = false;
  }
  void Redirected(const QString &address) {
    if (!address_.isEmpty()) address_ = address;
  }
  // The engine reported the start of a run of loads: it reports its end.
  void EngineStarted() { endTaken_ = false; }
  // Whose end the engine reported: the navigation's (which then is over), an
  // older load's, or an older load's after the navigation's document was
  // shown already (the navigation is over too, it succeeded).
  enum class EndOf { Navigation, OlderLoad, ShownNavigation };
  EndOf EngineEnded(const QString &address);
  // A top document at Address was shown; true when that is the navigation's
  // end (the engine's report of it went to an older load).
  bool DocumentShown(const QString &address);
  void Clear() { *this = {}; }

private:
  QString address_;       // empty: no navigation under way
  bool endTaken_ = false; // the engine's end report went to an older load
  bool shown_ = false;    // the navigation's document was shown
};

class ChannelHost;

class WebView : public QWidget {
  Q_OBJECT
public:
  // Where a script runs: our own isolated world (the default; it reads the
  // page's document and can post messages) or the page's own world.
  enum class ScriptWorld { Isolated, Page };

  explicit WebView(QWidget *parent = nullptr);
  ~WebView() override;

  // The browser data folder (default BrowserDataFolder()).
  void SetUserDataFolder(const QString &folder) { dataFolder_ = folder; }

  // Creates the page; the result comes later through CreateWebViewCompleted.
  void CreateWebView();
  bool WebViewCreated() const { return created_ && page_ != nullptr; }

  // Loads an address; nothing without a page. Local files and other
  // addresses are shown in pages of their own (in a local file's page no
  // page script runs): going from one kind to the other starts a new page,
  // and the history doesn't reach back across.
  void Navigate(const QString &url);
  // Shows an HTML text; the page reports the address "about:blank".
  void NavigateToString(const QString &html);
  void GoBack();
  void GoForward();
  void Refresh();
  bool CanGoBack() const;
  bool CanGoForward() const;
  // Address and title of the current document. After a failed top-level
  // load the address is the one that failed.
  QString LocationURL() const;
  QString DocumentTitle() const;

  // Runs Script in the main frame's current document; no result is read.
  void ExecuteScript(const QString &script, ScriptWorld world = ScriptWorld::Isolated);
  // The same, handing the script's value to Done.
  void ExecuteScript(const QString &script, ScriptWorld world, std::function<void(const QVariant &)> done);

  void SetDefaultContextMenusEnabled(bool enabled);

  // The request hook: Handler sees every request of the page (all contexts,
  // its frames and the workers its pages start) on the user-interface thread
  // before it goes out, and every redirect of a page or frame before it is
  // followed. Returns the token for RemoveWebResourceRequested; 0 without a
  // page.
  using ResourceHandler = std::function<void(WebResourceRequest &)>;
  int64_t AddWebResourceRequested(ResourceHandler handler);
  void RemoveWebResourceRequested(int64_t token);

  void SetMuted(bool muted);
  bool IsMuted() const;

  // Ends the pages of this view's profile (this one included); afterwards
  // WebViewCreated is false.
  void CloseBrowserProcess();
  // Keyboard input goes to the page.
  void FocusPage();

  // Who answers the page's dialogs. Without one the page gets none: an
  // alert returns at once, a confirm or prompt reads as cancelled, a page
  // is left without asking. The handler's dialog runs a loop of its own;
  // when PageDialogEnding comes meanwhile, it ends that dialog at once.
  void SetPageDialogHandler(PageDialogHandler handler) { dialogs_ = std::move(handler); }
  const PageDialogHandler &PageDialogs() const { return dialogs_; }

  // The engine's page and view (tests, screenshots); null without a page.
  QWebEnginePage *Page() const { return page_; }
  QWebEngineView *EngineView() const { return view_; }

  // Ends every question the page has open, as cancelled: its dialogs and
  // file chooser (through PageDialogEnding), the colour picker, and the
  // engine's popups (a datalist's suggestions, a select's list, a date
  // input's calendar). None of them stays on screen, and the engine hears of
  // each end while the page still lives. Runs before the page goes or leaves
  // its document, and when the program's open questions end (a lock).
  void EndPageQuestions();

  // Replaces the page with a new one on the same profile, without history:
  // the renderer process of the old page's documents ends, and with it every
  // copy of what they held. The request hooks and the signals stay. The old
  // page's questions end first; the page itself is freed from the event loop.
  void RenewPage();

  // Releases the page and its channel (the session calls it at its end);
  // the page's questions end first.
  void ReleasePage();

  // Our request hook at work (called by the profile's interceptor).
  void InterceptRequest(WebResourceRequest &request);
  // Whether the top document the engine is loading or showing is Url (the
  // profile's interceptor finds a request's view by it).
  bool ShowsDocument(const QUrl &url) const;
  // A page or frame navigation about to start or to follow a redirect;
  // false refuses it (called by the page). A local file opens only as the
  // top document that Navigate loaded, or by a local document's link to a
  // file of its folder; a local document's link to a web address opens in a
  // new page; a redirect of a page load that the request hook answers with
  // a document shows that document.
  bool AcceptNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame);
  // A message that arrived through the channel.
  void DeliverMessage(const QString &source, const QString &text, bool isString);
  // The top document at Url was shown (its load ended; told through the
  // channel).
  void DocumentShown(const QUrl &url);

signals:
  void CreateWebViewCompleted(tvplatform::WebViewCreation result);
  void NavigationStarting(const QString &uri);
  void NavigationCompleted(bool isSuccess, int webErrorStatus);
  void NewWindowRequested(tvplatform::NewWindowRequest &request);
  void WebMessageReceived(const tvplatform::WebMessage &message);
  // The page whose dialog is open goes, or leaves its document: the dialog
  // ends now (its answer no longer counts). The page itself is freed only
  // once the dialog's call has returned.
  void PageDialogEnding();

protected:
  // Hidden with its window (closed, not minimised): the page's questions end.
  void hideEvent(QHideEvent *event) override;

private:
  // A page with our scripts and channel, not yet shown; Local: for local
  // documents, where no page script runs.
  QWebEnginePage *MakePage(bool local);
  // Shows a new page (for local documents or not) in place of the old one,
  // which goes now, or with Later once the engine's call under way returned.
  void ReplacePage(bool local, bool later);
  // Loads Url, first in a new page when the page shown is of the other kind.
  void LoadInItsPage(const QUrl &url);
  // Frees a page this view no longer shows, from the event loop: after what
  // the engine queued for its popups. It is cut off from the view at once;
  // one whose dialog is open is freed when that dialog's call returns.
  void DisposePage(QWebEnginePage *page);
  // Ends an open dialog of the page before it leaves its document.
  void EndPageDialog();
  void OnLoadingChanged(const QWebEngineLoadingInfo &info);
  void OnNewWindow(QWebEngineNewWindowRequest &request);
  // A generated address stands for the address it answers.
  QString PublicAddress(const QUrl &url) const;
  void ReportCompletion(bool isSuccess, WebErrorStatus status);

  QString dataFolder_;
  QWebEngineProfile *profile_ = nullptr;
  QWebEngineView *view_ = nullptr; // child widget
  QPointer<QWebEnginePage> page_;
  std::unique_ptr<ChannelHost> host_;
  std::unique_ptr<QWebChannel> channel_;
  std::map<int64_t, ResourceHandler> handlers_;
  PageDialogHandler dialogs_;
  int64_t nextToken_ = 1;
  bool contextMenus_ = true;
  bool created_ = false;          // set when the creation is reported
  bool localPage_ = false;        // the page shows local documents; no page script runs in it
  QString failedUrl_;             // address of the last failed top-level load, until the next one starts
  QUrl startedUrl_;               // top-level navigation already reported as starting
  uint64_t navigationsAsked_ = 0; // top-level navigations asked for or begun so far
  PendingNavigation pending_;
};

} // namespace tvplatform
