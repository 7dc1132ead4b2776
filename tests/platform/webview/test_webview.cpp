// The web view layer on the engine: creation, navigation events and
// addresses, pages from strings, messages from the isolated world only, and
// the request hook's generated answers.
#include "platform/webview/web_engine.h"
#include "platform/webview/web_test_support.h"
#include "platform/webview/web_view.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QWebEnginePage>
#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <vector>

using namespace tvplatform;
using tvtest::RunScript;
using tvtest::WaitFor;

namespace {

struct Completion {
  bool success = false;
  int status = -1;
};

// One created view with its events recorded.
class WebViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    view = std::make_unique<WebView>();
    view->resize(800, 600);
    QObject::connect(view.get(), &WebView::CreateWebViewCompleted,
                     [this](WebViewCreation r) { created = r; });
    QObject::connect(view.get(), &WebView::NavigationStarting, [this](const QString &u) { starts << u; });
    QObject::connect(view.get(), &WebView::NavigationCompleted, [this](bool ok, int status) {
      completions.push_back({ok, status});
    });
    QObject::connect(view.get(), &WebView::WebMessageReceived,
                     [this](const WebMessage &m) { messages.push_back(m); });
    view->CreateWebView();
    ASSERT_FALSE(view->WebViewCreated()) << "creation is reported later, not at once";
    ASSERT_TRUE(WaitFor([this] { return created.has_value(); }));
    ASSERT_EQ(*created, WebViewCreation::Created);
    ASSERT_TRUE(view->WebViewCreated());
  }

  // Navigates and waits for the next completion.
  Completion Load(const QString &url) {
    const size_t before = completions.size();
    view->Navigate(url);
    EXPECT_TRUE(WaitFor([&] { return completions.size() > before; })) << url.toStdString();
    return completions.size() > before ? completions.back() : Completion{};
  }

  tvtest::TestHttpServer server;
  std::unique_ptr<WebView> view;
  std::optional<WebViewCreation> created;
  QStringList starts;
  std::vector<Completion> completions;
  std::vector<WebMessage> messages;
};

TEST_F(WebViewTest, NavigatesReportingAddressTitleAndHistory) {
  server.Route("/one", "<html><head><title>Eerste</title></head><body>een</body></html>");
  server.Route("/two", "<html><head><title>Tweede</title></head><body>twee</body></html>");
  const QString one = server.Url("site-a.test", "/one");
  const QString two = server.Url("site-a.test", "/two");

  Completion c = Load(one);
  EXPECT_TRUE(c.success);
  EXPECT_EQ(starts.value(0), one);
  EXPECT_EQ(view->LocationURL(), one);
  EXPECT_EQ(view->DocumentTitle(), "Eerste");
  EXPECT_FALSE(view->CanGoBack());

  c = Load(two);
  EXPECT_TRUE(c.success);
  EXPECT_EQ(view->LocationURL(), two);
  EXPECT_TRUE(view->CanGoBack());
  const size_t before = completions.size();
  view->GoBack();
  ASSERT_TRUE(WaitFor([&] { return completions.size() > before; }));
  EXPECT_EQ(view->LocationURL(), one);
  EXPECT_EQ(view->DocumentTitle(), "Eerste");
}

// The engine keeps its files in the browser data folder (which uninstall
// removes), none in the program's data folder.
TEST_F(WebViewTest, EngineFilesStayInTheBrowserDataFolder) {
  server.Route("/one", "<html><head><title>Eerste</title></head><body>een</body></html>");
  EXPECT_TRUE(Load(server.Url("site-a.test", "/one")).success);
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  ASSERT_FALSE(data.isEmpty());
  EXPECT_FALSE(QDir(data + "/QtWebEngine").exists()) << data.toStdString();
  EXPECT_TRUE(QDir(BrowserDataFolder()).exists());

  // More profiles, each with a folder of its own, made and freed in another
  // order than they were made: each one's engine files land in its folder.
  std::vector<std::unique_ptr<WebView>> more;
  for (int i = 1; i <= 3; ++i) {
    auto v = std::make_unique<WebView>();
    v->SetUserDataFolder(
        QDir(BrowserDataFolder()).absoluteFilePath(QStringLiteral("../TavikBrowser_%1").arg(i)));
    std::optional<WebViewCreation> result;
    QObject::connect(v.get(), &WebView::CreateWebViewCompleted, [&result](WebViewCreation r) { result = r; });
    v->CreateWebView();
    ASSERT_TRUE(WaitFor([&] { return result.has_value(); }));
    ASSERT_EQ(*result, WebViewCreation::Created);
    bool done = false;
    QObject::connect(v.get(), &WebView::NavigationCompleted, [&done](bool, int) { done = true; });
    v->Navigate(server.Url("site-a.test", "/one"));
    ASSERT_TRUE(WaitFor([&] { return done; }));
    more.push_back(std::move(v));
  }
  more.erase(more.begin() + 1);
  more.clear();
  view.reset();
  EXPECT_FALSE(QDir(data + "/QtWebEngine").exists()) << data.toStdString();
  for (int i = 1; i <= 3; ++i)
    EXPECT_TRUE(QDir(BrowserDataFolder() + QStringLiteral("/../TavikBrowser_%1").arg(i)).exists()) << i;
}

TEST_F(WebViewTest, FailedLoadsReportTheirStatusAndAddress) {
  const quint16 closed = tvtest::ClosedPort();
  const struct {
    QString url;
    WebErrorStatus status;
  } cases[] = {
      {QStringLiteral("http://site-a.test:%1/x").arg(closed), WebErrorStatus::CannotConnect},
      {QStringLiteral("http://%1:%2/x").arg(tvtest::kUnknownHost).arg(server.Port()),
       WebErrorStatus::HostNameNotResolved},
  };
  for (const auto &tc : cases) {
    const Completion c = Load(tc.url);
    EXPECT_FALSE(c.success) << tc.url.toStdString();
    EXPECT_EQ(c.status, static_cast<int>(tc.status)) << tc.url.toStdString();
    // The address is the one that failed, not the page shown before.
    EXPECT_EQ(view->LocationURL(), tc.url);
  }
}

// Which end of a load is the pending navigation's, when the engine reports
// one end for a run of loads: steps with the answer of each end and shown
// document.
TEST(PendingNavigationEnds, AnOlderLoadsEndIsNotTheNewerNavigationsEnd) {
  enum Op { Began, Redirected, EngineStarted, EngineEnded, Shown };
  using E = PendingNavigation::EndOf;
  struct Step {
    Op op;
    const char *address;
    int isEnd; // for EngineEnded an EndOf, for Shown a bool
  };
  constexpr int N = int(E::Navigation), O = int(E::OlderLoad), S = int(E::ShownNavigation);
  const struct {
    const char *what;
    std::vector<Step> steps;
  } cases[] = {
      {"the engine reports the end", {{Began, "a", 0}, {Shown, "a", 0}, {EngineEnded, "a", N}}},
      {"a reload ends after going back",
       {{Began, "b", 0}, {Began, "a", 0}, {EngineEnded, "b", O}, {Shown, "b", 0}, {Shown, "a", 1}}},
      {"the older end comes after the shown document",
       {{Began, "b", 0}, {Began, "a", 0}, {Shown, "a", 0}, {EngineEnded, "b", S}, {Shown, "a", 0}}},
      {"a late failure of a replaced load",
       {{Began, "x", 0}, {Began, "a", 0}, {EngineEnded, "x", O}, {Shown, "a", 1}}},
      {"a newer run is the engine's to report",
       {{Began, "b", 0},
        {Began, "a", 0},
        {EngineEnded, "b", O},
        {Began, "c", 0},
        {EngineStarted, "", 0},
        {Shown, "c", 0},
        {EngineEnded, "c", N}}},
      {"redirected", {{Began, "a", 0}, {Redirected, "r", 0}, {EngineEnded, "r", N}}},
      {"a load the view never saw begin",
       {{EngineEnded, "x", N}, {Redirected, "r", 0}, {EngineEnded, "y", N}}},
  };
  for (const auto &c : cases) {
    PendingNavigation pending;
    int i = 0;
    for (const Step &s : c.steps) {
      const QString address = QString::fromLatin1(s.address);
      switch (s.op) {
      case Began:
        pending.Began(address);
        break;
      case Redirected:
        pending.Redirected(address);
        break;
      case EngineStarted:
        pending.EngineStarted();
        break;
      case EngineEnded:
        EXPECT_EQ(int(pending.EngineEnded(address)), s.isEnd) << c.what << ", step " << i;
        break;
      case Shown:
        EXPECT_EQ(pending.DocumentShown(address), bool(s.isEnd)) << c.what << ", step " << i;
        break;
      }
      ++i;
    }
  }
}

TEST(WebErrorStatusMapping, NetworkAndHttpErrors) {
  const struct {
    int code;
    bool http;
    WebErrorStatus status;
  } cases[] = {
      {-200, false, WebErrorStatus::CertificateCommonNameIsIncorrect},
      {-201, false, WebErrorStatus::CertificateExpired},
      {-117, false, WebErrorStatus::ClientCertificateContainsErrors},
      {-206, false, WebErrorStatus::CertificateRevoked},
      {-202, false, WebErrorStatus::CertificateIsInvalid},
      {-109, false, WebErrorStatus::ServerUnreachable},
      {-118, false, WebErrorStatus::Timeout},
      {-324, false, WebErrorStatus::ErrorHttpInvalidServerResponse},
      {-103, false, WebErrorStatus::ConnectionAborted},
      {-101, false, WebErrorStatus::ConnectionReset},
      {-100, false, WebErrorStatus::Disconnected},
      {-102, false, WebErrorStatus::CannotConnect},
      {-105, false, WebErrorStatus::HostNameNotResolved},
      {-3, false, WebErrorStatus::OperationCanceled},
      {-310, false, WebErrorStatus::RedirectFailed},
      {-9, false, WebErrorStatus::UnexpectedError},
      {401, true, WebErrorStatus::ValidAuthenticationCredentialsRequired},
      {407, true, WebErrorStatus::ValidProxyAuthenticationRequired},
      {-127, false, WebErrorStatus::ValidProxyAuthenticationRequired},
      {404, true, WebErrorStatus::Unknown},
      {-2, false, WebErrorStatus::Unknown},
  };
  for (const auto &tc : cases)
    EXPECT_EQ(WebErrorStatusFromLoad(tc.code, tc.http), tc.status) << tc.code;
}

TEST_F(WebViewTest, PageFromStringReportsAboutBlankAndItsOwnScriptsCanPost) {
  const size_t before = completions.size();
  view->NavigateToString(
      "<html><body><h1 id=h>Gemaakt</h1><script>"
      "window.chrome.webview.postMessage(JSON.stringify({type:'hello'}));</script></body></html>");
  ASSERT_TRUE(WaitFor([&] { return completions.size() > before; }));
  EXPECT_TRUE(completions.back().success);
  EXPECT_EQ(starts.back(), "about:blank");
  EXPECT_EQ(view->LocationURL(), "about:blank");
  EXPECT_EQ(RunScript(*view, "document.getElementById('h').textContent").toString(), "Gemaakt");
  ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }));
  QString text;
  ASSERT_TRUE(messages[0].TryGetWebMessageAsString(text));
  EXPECT_EQ(text, R"({"type":"hello"})");
  EXPECT_EQ(messages[0].Source, "about:blank");
}

TEST_F(WebViewTest, OnlyOurIsolatedScriptsCanPostMessages) {
  // The page's own script tries every way it has to reach the program, then
  // records what it saw.
  server.Route("/page", "<html><head><title>Vreemd</title></head><body><script>"
                        "var seen = [typeof window.chrome, typeof (window.qt),"
                        "  (window.chrome && typeof window.chrome.webview) || 'none'];"
                        "try { window.chrome.webview.postMessage('forged'); seen.push('posted'); }"
                        "catch (e) { seen.push('refused'); }"
                        "document.body.setAttribute('data-seen', seen.join(','));"
                        "</script></body></html>");
  const QString url = server.Url("site-b.test", "/page");
  ASSERT_TRUE(Load(url).success);
  const QString seen = RunScript(*view, "document.body.getAttribute('data-seen')").toString();
  EXPECT_TRUE(seen.endsWith("refused")) << seen.toStdString();
  EXPECT_EQ(RunScript(*view, "typeof window.chrome.webview", WebView::ScriptWorld::Page).toString(),
            "undefined");

  // Our scripts post from the isolated world: a string, and an object.
  view->ExecuteScript("window.chrome.webview.postMessage(JSON.stringify({type:'ours',v:document.title}));"
                      "window.chrome.webview.postMessage({type:'object'});");
  ASSERT_TRUE(WaitFor([&] { return messages.size() >= 2; }));
  tvtest::Pump(300);
  ASSERT_EQ(messages.size(), 2u) << "the page's forged message must not arrive";
  QString text;
  ASSERT_TRUE(messages[0].TryGetWebMessageAsString(text));
  EXPECT_EQ(text, R"({"type":"ours","v":"Vreemd"})");
  EXPECT_EQ(messages[0].Json, R"("{\"type\":\"ours\",\"v\":\"Vreemd\"}")");
  EXPECT_EQ(messages[0].Source, url);
  EXPECT_FALSE(messages[1].TryGetWebMessageAsString(text));
  EXPECT_EQ(messages[1].Json, R"({"type":"object"})");
}

TEST_F(WebViewTest, RequestHookBlocksAndReplacesResources) {
  server.Route("/page", "<html><head><title>Met plaatje</title></head><body>"
                        "<img id=ad src='/ad.png' onerror=\"document.body.setAttribute('data-img','error')\">"
                        "</body></html>");
  std::vector<std::pair<WebResourceContext, QString>> seen;
  const int64_t token = view->AddWebResourceRequested([&](WebResourceRequest &r) {
    seen.emplace_back(r.ResourceContext(), r.Uri());
    if (r.Uri().endsWith("/ad.png")) r.PutResponse(CreateWebResourceResponse(nullptr, 204, "Blocked", ""));
    if (r.ResourceContext() == WebResourceContext::Document && r.Uri().endsWith("/dangerous")) {
      const QByteArray html = "<html><head><title>Gewaarschuwd</title></head><body id=w>Pas op</body></html>";
      r.PutResponse(CreateWebResourceResponse(&html, 200, "OK", "Content-Type: text/html; charset=utf-8"));
    }
  });
  ASSERT_NE(token, 0);

  const QString page = server.Url("site-a.test", "/page");
  ASSERT_TRUE(Load(page).success);
  ASSERT_TRUE(WaitFor(
      [&] { return RunScript(*view, "document.body.getAttribute('data-img')").toString() == "error"; }));
  EXPECT_THAT(server.Requests(), ::testing::Contains("/page"));
  EXPECT_THAT(server.Requests(), ::testing::Not(::testing::Contains("/ad.png")));
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, WebResourceContext::Document);
  EXPECT_EQ(seen[0].second, page);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto &s) {
    return s.first == WebResourceContext::Image && s.second.endsWith("/ad.png");
  }));

  // A generated document replaces the page at the page's own address.
  const QString dangerous = server.Url("site-c.test", "/dangerous");
  const Completion c = Load(dangerous);
  EXPECT_TRUE(c.success);
  EXPECT_EQ(view->LocationURL(), dangerous);
  EXPECT_EQ(view->DocumentTitle(), "Gewaarschuwd");
  EXPECT_EQ(RunScript(*view, "document.body.textContent").toString(), "Pas op");
  EXPECT_THAT(server.Requests(), ::testing::Not(::testing::Contains("/dangerous")));

  // Once removed, the hook sees nothing more.
  view->RemoveWebResourceRequested(token);
  const size_t count = seen.size();
  ASSERT_TRUE(Load(page).success);
  EXPECT_EQ(seen.size(), count);
  EXPECT_THAT(server.Requests(), ::testing::Contains("/ad.png"));
}

// The user asks for a new address while a redirect is refused with a warning
// page: the newer navigation goes ahead, and the stale warning never
// replaces it.
TEST_F(WebViewTest, AWarningForARefusedRedirectNeverReplacesANewerNavigation) {
  const QString danger = server.Url("danger.test", "/danger");
  server.Route("/go", {"", "text/html", 302, "Location: " + danger.toLatin1() + "\r\n"});
  server.Route("/newer", "<html><head><title>Nieuwer</title></head><body></body></html>");
  const QString newer = server.Url("site-a.test", "/newer");
  bool asked = false;
  const int64_t token = view->AddWebResourceRequested([&](WebResourceRequest &r) {
    if (r.ResourceContext() != WebResourceContext::Document || !r.Uri().endsWith("/danger")) return;
    const QByteArray html = "<html><head><title>Gewaarschuwd</title></head><body></body></html>";
    r.PutResponse(CreateWebResourceResponse(&html, 200, "OK", "Content-Type: text/html; charset=utf-8"));
    // The user's next address, asked for before the warning can be shown.
    if (!asked)
      QMetaObject::invokeMethod(
          view.get(), [&] { view->Navigate(newer); }, Qt::QueuedConnection);
    asked = true;
  });
  view->Navigate(server.Url("site-a.test", "/go"));
  ASSERT_TRUE(WaitFor([&] {
    return view->LocationURL() == newer && view->DocumentTitle() == "Nieuwer" && !view->Page()->isLoading();
  })) << view->LocationURL().toStdString()
      << " " << view->DocumentTitle().toStdString();
  EXPECT_TRUE(asked);
  EXPECT_THAT(server.Requests(), ::testing::Contains("/newer"));
  EXPECT_THAT(server.Requests(), ::testing::Not(::testing::Contains("/danger")));
  view->RemoveWebResourceRequested(token);
}

TEST_F(WebViewTest, NewWindowRequestsOpenNoWindowAndMutingToggles) {
  server.Route("/page", "<html><body><a id=l target=_blank href='/other'>x</a></body></html>");
  ASSERT_TRUE(Load(server.Url("site-a.test", "/page")).success);
  QStringList requested;
  QObject::connect(view.get(), &WebView::NewWindowRequested, [&](NewWindowRequest &r) {
    requested << r.Uri;
    r.Handled = true;
  });
  view->ExecuteScript("document.getElementById('l').click()");
  ASSERT_TRUE(WaitFor([&] { return !requested.isEmpty(); }));
  EXPECT_EQ(requested[0], server.Url("site-a.test", "/other"));

  EXPECT_FALSE(view->IsMuted());
  view->SetMuted(true);
  EXPECT_TRUE(view->IsMuted());
  view->SetMuted(false);
  EXPECT_FALSE(view->IsMuted());
}

// A renewed page runs in a renderer process of its own: the old one ends, so
// nothing its documents held stays in memory. The view goes on as before:
// navigation, the request hook and our messages work, without the old history.
TEST_F(WebViewTest, RenewedPageEndsTheOldRendererAndKeepsWorking) {
  server.Route("/one",
               "<html><head><title>Eerste</title></head><body><input id=pw type=password></body></html>");
  server.Route("/two", "<html><head><title>Tweede</title></head><body>twee</body></html>");
  QStringList hooked;
  view->AddWebResourceRequested([&](WebResourceRequest &r) { hooked << r.Uri(); });
  ASSERT_TRUE(Load(server.Url("site-a.test", "/one")).success);
  ASSERT_TRUE(Load(server.Url("site-a.test", "/two")).success);
  const qint64 old = view->Page()->renderProcessPid();
  ASSERT_GT(old, 0);
  view->SetMuted(true);

  view->RenewPage();
  ASSERT_TRUE(view->WebViewCreated());
  EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(QString("/proc/%1").arg(old)); }))
      << "the old renderer process is still there";
  EXPECT_TRUE(view->IsMuted());
  EXPECT_FALSE(view->CanGoBack());

  const QString one = server.Url("site-a.test", "/one");
  hooked.clear();
  ASSERT_TRUE(Load(one).success);
  EXPECT_EQ(view->LocationURL(), one);
  EXPECT_EQ(view->DocumentTitle(), "Eerste");
  EXPECT_NE(view->Page()->renderProcessPid(), old);
  EXPECT_THAT(hooked, ::testing::Contains(one));
  view->ExecuteScript("window.chrome.webview.postMessage('nieuw')");
  ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }));
  QString text;
  EXPECT_TRUE(messages.back().TryGetWebMessageAsString(text));
  EXPECT_EQ(text, "nieuw");
}

TEST_F(WebViewTest, ClosingTheBrowserProcessEndsThePage) {
  view->CloseBrowserProcess();
  EXPECT_FALSE(view->WebViewCreated());
  EXPECT_EQ(view->Page(), nullptr);
  // Every operation is then a no-op.
  view->Navigate("http://site-a.test/");
  view->ExecuteScript("1");
  EXPECT_EQ(view->LocationURL(), "");
}

// The test runs under the C locale (LC_ALL=C.UTF-8, see webview.cmake), as
// many systems do: the pages still get Dutch from the engine, and sites are
// asked for it.
TEST_F(WebViewTest, PagesAreDutchWhateverTheSystemLocale) {
  ASSERT_EQ(QLocale::system().language(), QLocale::C);
  server.Route("/form", "<html><body><form><input id=name required></form></body></html>");
  ASSERT_TRUE(Load(server.Url("127.0.0.1", "/form")).success);
  EXPECT_EQ(RunScript(*view, "navigator.language", WebView::ScriptWorld::Page).toString(), "nl-NL");
  const QByteArray headers = server.Received();
  const qsizetype at = headers.indexOf("\r\nAccept-Language: ");
  ASSERT_GE(at, 0) << headers.toStdString();
  EXPECT_TRUE(headers.mid(at + 2).startsWith("Accept-Language: nl-NL,nl")) << headers.toStdString();
  // The engine's own texts: the form check's message.
  EXPECT_EQ(RunScript(*view, "document.getElementById('name').validationMessage").toString(),
            "Vul dit veld in.");
}

} // namespace
