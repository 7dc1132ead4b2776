// The request filter of a browser window on the engine: the warning page for
// page loads of dangerous domains (also in frames), the empty answer for
// refused sub-resources, the blocked count in the caption, and the warning
// page's own text and trust button.
#include "browser/browser_test_util.h"
#include "browser/frm_fullbrowser.h"
#include "platform/message_box.h"
#include "platform/webview/web_test_support.h"
#include "store/tv_adblock.h"
#include "store/tv_database.h"
#include "support/adblock_lists.h"
#include "support/platform_doubles.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QUrl>
#include <QWebEnginePage>
#include <gmock/gmock.h>

#include <memory>
#include <vector>

using tvtest::PageShows;
using tvtest::Pump;
using tvtest::RunScript;
using tvtest::WaitFor;
using World = tvplatform::WebView::ScriptWorld;

namespace {

// A browser window with the ad blocker of a fresh store: "evil.test" is
// malware, "phish.test" phishing and "casino.test" on the hosts list. The
// trust question is answered with No.
class RequestFilterTest : public ::testing::Test {
protected:
  // Message boxes are installed before anything can ask the trust question. The blocker gets
  // hosts, malware and phishing lists, and the globals AdBlocker and FullBrowserForm point at this
  // fixture's objects.
  void SetUp() override {
    tvplatform::SetMessageBoxes(&boxes);
    ASSERT_TRUE(server.Listen());
    blocker = tvtest::ListedAdBlocker(db, {"casino.test"}, {"evil.test"}, {"phish.test"});
    AdBlocker = blocker.get();

    form = std::make_unique<TFullBrowserForm>();
    FullBrowserForm = form.get();
    // The form is the connection's context, so Qt drops the connection when the form is destroyed.
    // Non-string messages are skipped; text that is not a JSON object gives an empty object.
    QObject::connect(form->EdgeBrowser1, &tvplatform::WebView::WebMessageReceived, form.get(),
                     [this](const tvplatform::WebMessage &m) {
                       QString text;
                       if (m.TryGetWebMessageAsString(text))
                         posted.push_back({m.Source, QJsonDocument::fromJson(text.toUtf8()).object()});
                     });
    // Both the view and the request filter must exist before the window is shown and before any
    // test navigates.
    ASSERT_TRUE(WaitFor([this] { return form->EdgeBrowser1->WebViewCreated() && form->RequestFilter(); }));
    form->show();
  }
  // The window is destroyed first, then the globals are cleared, because the blocker and boxes
  // members die after TearDown and the globals would otherwise point at freed objects in later
  // tests.
  void TearDown() override {
    form.reset();
    AdBlocker = nullptr;
    tvplatform::SetMessageBoxes(nullptr);
  }

  // Loads Url and waits until the window shows it, complete.
  void Load(const QString &url) {
    form->Navigate(url);
    // Both addresses must match, the document must be complete and _fbExtLinkReady must be set in
    // the isolated world, which shows the page scripts ran. A failed ASSERT here only returns from
    // Load, not from the calling test.
    ASSERT_TRUE(WaitFor([&] {
      return form->CurrentURL() == url && form->EdgeBrowser1->LocationURL() == url &&
             Isolated("document.readyState") == "complete" &&
             Isolated("String(!!window._fbExtLinkReady)") == "true";
    })) << url.toStdString();
  }
  // Isolated runs in the view's default script world; InPage runs in the page's own world.
  QString Isolated(const QString &script) { return RunScript(*form->EdgeBrowser1, script).toString(); }
  QString InPage(const QString &script) {
    return RunScript(*form->EdgeBrowser1, script, World::Page).toString();
  }

  struct Posted {
    QString source;
    QJsonObject message;
  };
  TTavikDB db;
  std::unique_ptr<TAdBlocker> blocker;
  tvtest::TRecordingBoxes boxes; // answers No
  tvtest::TestHttpServer server;
  std::unique_ptr<TFullBrowserForm> form;
  std::vector<Posted> posted;
};

// Each case loads a listed host and expects the warning page at the page's own address with the
// category of its list. The count is 1 in each round because every window navigation starts it
// again at 0.
TEST_F(RequestFilterTest, PageLoadsOfListedDomainsGetTheWarningPage) {
  const struct {
    const char *host;
    const char *category;
  } cases[] = {
      {"evil.test", "Malware"},
      {"www.phish.test", "Phishing"},
      {"casino.test", "Geblokkeerd (fakenews/gokken/porno)"},
  };
  for (const auto &tc : cases) {
    // The query holds '&' and a double quote, so the address only matches in its fully encoded
    // form, which is what CurrentURL and LocationURL report.
    const QString url = server.Url(tc.host, "/page?x=1&y=\"2\"");
    form->Navigate(url);
    // The warning page stands at the page's own address.
    const QString shown = QUrl(url).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(WaitFor([&] {
      return form->CurrentURL() == shown && form->EdgeBrowser1->LocationURL() == shown &&
             Isolated("(document.querySelector('h1')||{}).textContent") == "Geblokkeerde website";
    })) << tc.host
        << " " << form->CurrentURL().toStdString() << " " << form->EdgeBrowser1->LocationURL().toStdString()
        << " " << shown.toStdString();
    EXPECT_EQ(Isolated("document.querySelector('.domain').textContent"), QString(tc.host).toLower());
    EXPECT_EQ(Isolated("document.querySelector('.reason b').textContent"), tc.category);
    EXPECT_EQ(form->BlockedCount(), 1) << tc.host;
    ASSERT_TRUE(WaitFor([&] { return form->windowTitle().endsWith(" — Tavik [1 geblokkeerd]"); }))
        << form->windowTitle().toStdString();
    EXPECT_EQ(form->edtURL->text(), form->CurrentURL());
    EXPECT_EQ(form->RequestFilter()->PageDomain(), QString(tc.host));
  }
  tvtest::SaveScreenshot(*form, "browser_blocked_site_page");
  // No "/page" request reached the server: the filter answered each load itself.
  for (const QString &path : server.Requests())
    EXPECT_FALSE(path.startsWith("/page")) << path.toStdString();

  // Its trust button posts the domain and the address for the window to
  // check against the page it was served.
  posted.clear();
  // The last warning page shown belongs to casino.test, which is why that domain is expected in
  // the message.
  ASSERT_TRUE(tvtest::ClickTrustButton(*form->EdgeBrowser1));
  ASSERT_TRUE(WaitFor([&] { return !posted.empty(); }, 5000));
  const QJsonObject m = posted.back().message;
  EXPECT_EQ(m.value("type").toString(), "trustdomain");
  EXPECT_EQ(m.value("domain").toString(), "casino.test");
  EXPECT_EQ(m.value("url").toString(), form->CurrentURL());
  EXPECT_EQ(posted.back().source, form->CurrentURL());
}

TEST_F(RequestFilterTest, FramesAndSubResources) {
  // Loaded images report a naturalWidth of 1 below, and refused ones report 0.
  const QByteArray png = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
  server.Route("/pic.png", {png, "image/png", 200});
  server.Route("/ads/own.png", {png, "image/png", 200});
  server.Route("/adframe/slot", "<html><body>advertentieframe</body></html>");
  server.Route("/evilframe", "<html><body>boze inhoud</body></html>");
  // The page has a malware-domain frame, a frame on an ad host, a banner path on another host, an
  // image on a hosts-listed domain, an /ads/ image on its own domain and a plain image.
  const QByteArray page = "<html><head><title>Met frames</title></head><body>"
                          "<iframe id=evil src='" +
                          server.Url("evil.test", "/evilframe").toLatin1() +
                          "'></iframe>"
                          "<iframe id=ad src='" +
                          server.Url("ads-b.test", "/adframe/slot").toLatin1() +
                          "'></iframe>"
                          "<img id=banner src='" +
                          server.Url("site-b.test", "/banners/pic.png").toLatin1() +
                          "'>"
                          "<img id=tracked src='" +
                          server.Url("casino.test", "/pic.png").toLatin1() +
                          "'>"
                          "<img id=own src='/ads/own.png'>"
                          "<img id=plain src='/pic.png'>"
                          "</body></html>";
  server.Route("/frames", page);
  server.Route("/frames2", page);
  const QString url = server.Url("site-a.test", "/frames");
  Load(url);
  auto width = [&](const char *id) {
    return InPage(QStringLiteral("String(document.getElementById('%1').naturalWidth)").arg(id));
  };
  // The page's own two images must finish loading before the refused ones are checked, so a width
  // of 0 means refused, not still loading.
  ASSERT_TRUE(WaitFor([&] { return width("plain") == "1" && width("own") == "1"; }));

  // The frame of a malware domain is refused outright (a warning page there
  // could not reach the window); an advertising frame is a document and
  // loads; refused images get nothing.
  EXPECT_FALSE(PageShows(*form->EdgeBrowser1, "Geblokkeerde website"));
  EXPECT_FALSE(PageShows(*form->EdgeBrowser1, "boze inhoud"));
  EXPECT_TRUE(WaitFor([&] { return PageShows(*form->EdgeBrowser1, "advertentieframe"); }, 5000));
  EXPECT_EQ(width("banner"), "0");
  EXPECT_EQ(width("tracked"), "0");
  const QStringList requests = server.Requests();
  EXPECT_THAT(requests, ::testing::Contains("/adframe/slot"));
  EXPECT_THAT(requests, ::testing::Contains("/ads/own.png"))
      << "the page's own domain is exempt from the patterns";
  EXPECT_THAT(requests, ::testing::Not(::testing::Contains("/evilframe")));
  EXPECT_THAT(requests, ::testing::Not(::testing::Contains("/banners/pic.png")));
  // The server routes by path whatever the host, so one "/pic.png" request shows that the
  // casino.test image with the same path never reached it.
  EXPECT_EQ(requests.count("/pic.png"), 1) << "only the page's own picture";

  // The frame, the banner and the listed image: three answered requests.
  EXPECT_EQ(form->BlockedCount(), 3);
  ASSERT_TRUE(WaitFor([&] { return form->windowTitle() == "Met frames — Tavik [3 geblokkeerd]"; }))
      << form->windowTitle().toStdString();
  tvtest::SaveScreenshot(*form, "browser_blocked_frame");

  // Following a link keeps counting; a navigation of the window's own starts
  // again at 0.
  InPage("location.href='/frames2'");
  // Three more answered requests on the second page give 6. The window's own Navigate resets the
  // count at once, which is checked without waiting.
  ASSERT_TRUE(WaitFor([&] { return form->CurrentURL() == url + "2" && form->BlockedCount() == 6; }))
      << form->BlockedCount() << " " << form->CurrentURL().toStdString();
  form->Navigate(server.Url("site-a.test", "/pic.png"));
  EXPECT_EQ(form->BlockedCount(), 0);
}

TEST_F(RequestFilterTest, TrustedDomainsAndNoAdBlockerLoadNormally) {
  server.Route("/page", "<html><head><title>Echt</title></head><body>gewoon</body></html>");
  // A whitelisted malware domain loads like any site; it is removed again afterwards so the list
  // is as SetUp left it.
  blocker->AddToWhitelist("evil.test");
  Load(server.Url("evil.test", "/page"));
  EXPECT_EQ(Isolated("document.title"), "Echt");
  EXPECT_EQ(form->BlockedCount(), 0);
  blocker->RemoveFromWhitelist("evil.test");

  // With no global blocker the filter refuses nothing, so the phishing host also serves "/page",
  // making two server hits.
  AdBlocker = nullptr;
  Load(server.Url("phish.test", "/page"));
  EXPECT_EQ(Isolated("document.title"), "Echt");
  EXPECT_EQ(server.Requests().count("/page"), 2);
}

TEST_F(RequestFilterTest, InvokeDecisions) {
  TWebResourceRequestedHandler *filter = form->RequestFilter();
  // Installing again keeps the same handler rather than adding a second one.
  form->InstallRequestFilter();
  EXPECT_EQ(form->RequestFilter(), filter) << "installed once";

  using C = tvplatform::WebResourceContext;
  const struct {
    C context;
    bool mainFrame;
    const char *uri;
    const char *pageDomain;
    int status; // 0: untouched
    bool content;
  } cases[] = {
      {C::Document, true, "http://evil.test/", "", 200, true},
      {C::Document, true, "http://sub.phish.test/x", "a.test", 200, true},
      // A frame can't use a warning page's trust button: refused outright.
      {C::Document, false, "http://sub.phish.test/x", "a.test", 204, false},
      {C::Document, false, "http://ads.doubleclick.net/adframe/x", "a.test", 0, false},
      {C::Document, true, "http://a.test/ads/x", "a.test", 0, false},
      {C::Image, false, "http://ads.doubleclick.net/x.gif", "a.test", 204, false},
      {C::Script, false, "http://evil.test/x.js", "a.test", 204, false},
      {C::Image, false, "http://b.test/banners/x.png", "a.test", 204, false},
      {C::Image, false, "http://cdn.a.test/banners/x.png", "a.test", 0, false},
      {C::Image, false, "http://b.test/plain.png", "a.test", 0, false},
  };
  int counted = 0;
  for (const auto &tc : cases) {
    // The page domain is set for each case because the own-domain exemption depends on it; the
    // first case has none.
    filter->UpdatePageDomain(tc.pageDomain);
    tvplatform::WebResourceRequest request(tc.context, tc.uri, tc.mainFrame);
    // Invoke returns 0 every time; its decision shows only in the request's response.
    EXPECT_EQ(filter->Invoke(form->EdgeBrowser1, request), 0);
    ASSERT_EQ(request.HasResponse(), tc.status != 0) << tc.uri;
    if (!tc.status) continue;
    ++counted;
    const tvplatform::WebResourceResponse &r = request.Response();
    EXPECT_EQ(r.StatusCode, tc.status) << tc.uri;
    EXPECT_EQ(r.HasContent, tc.content) << tc.uri;
    if (tc.content) {
      EXPECT_EQ(r.ReasonPhrase, "OK");
      EXPECT_EQ(r.Headers, "Content-Type: text/html; charset=utf-8");
      EXPECT_TRUE(QString::fromUtf8(r.Content).contains("Geblokkeerde website"));
    } else {
      EXPECT_EQ(r.ReasonPhrase, "Blocked");
      EXPECT_EQ(r.Headers, "");
      EXPECT_TRUE(r.Content.isEmpty());
    }
  }
  // Each answered request, 200 or 204, adds one, so the count here is 6.
  EXPECT_EQ(form->BlockedCount(), counted);

  // Without its view the filter answers nothing.
  int orphanCounted = 0;
  // A handler without a view neither answers the request nor calls its counting callback.
  TWebResourceRequestedHandler orphan(nullptr, [&] { ++orphanCounted; });
  tvplatform::WebResourceRequest request(C::Document, "http://evil.test/", true);
  EXPECT_EQ(orphan.Invoke(nullptr, request), 0);
  EXPECT_FALSE(request.HasResponse());
  EXPECT_EQ(orphanCounted, 0);
}

TEST_F(RequestFilterTest, WarningPageEmbedsHostileValuesIntact) {
  // The values hold quotes, a backslash, markup, a closing script tag, a line separator and a
  // newline, each of which could break the HTML or the script string if left unescaped.
  const QString domain = "x\"</script><b>y'\\";
  const QString url = "http://x.test/a\"b\\c'd</script><script>e\u2028f\ng";
  const QString html = BuildBlockedPageHTML(domain, "<i>Malware</i>", url);
  EXPECT_FALSE(html.contains("<b>y")) << "the domain is escaped in the page text";
  EXPECT_FALSE(html.contains("<i>Malware")) << "so is the category";
  // Only the page's own closing tag may appear, so neither value ends the script early.
  EXPECT_EQ(html.count("</script>"), 1) << "no value ends the script";
  EXPECT_TRUE(html.contains(QString::fromUtf8("\u26A0\uFE0F")));
  for (const char *text :
       {"Geblokkeerde website", "Deze site is gemarkeerd als: ",
        "Tavik heeft de toegang geblokkeerd om u te beschermen.", "Ga terug", "Ik vertrouw deze site"})
    EXPECT_TRUE(html.contains(QString::fromUtf8(text))) << text;

  // Loading the HTML directly checks the round trip: the text is shown exactly, and the trust
  // button posts the domain and address unchanged.
  form->EdgeBrowser1->NavigateToString(html);
  ASSERT_TRUE(
      WaitFor([&] { return Isolated("(document.querySelector('.domain')||{}).textContent") == domain; }));
  EXPECT_EQ(Isolated("document.querySelector('.reason b').textContent"), "<i>Malware</i>");
  posted.clear();
  ASSERT_TRUE(tvtest::ClickTrustButton(*form->EdgeBrowser1));
  ASSERT_TRUE(WaitFor([&] { return !posted.empty(); }, 5000));
  EXPECT_EQ(posted.back().message.value("type").toString(), "trustdomain");
  EXPECT_EQ(posted.back().message.value("domain").toString(), domain);
  EXPECT_EQ(posted.back().message.value("url").toString(), url);
}

} // namespace
