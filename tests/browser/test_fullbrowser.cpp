// The browser window on the engine: navigation and caption, the load-error
// page and its retry, new-window requests and secondary windows, hiding with
// paused media, the web view's start and the dropped credential.
#include "browser/frm_fullbrowser.h"
#include "platform/message_box.h"
#include "platform/webview/web_test_support.h"
#include "support/platform_doubles.h"

#include <QApplication>
#include <QLineEdit>
#include <QWebEngineSettings>
#include <gmock/gmock.h>

#include <memory>

using tvtest::RunScript;
using tvtest::WaitFor;

namespace {

// One main browser window whose web view has started.
class BrowserTest : public ::testing::Test {
protected:
  // Each test starts from one running main window. The server listens first, because tests call
  // `Route` and `Url` on it right away. The count must be exactly 1 straight after construction,
  // so the form counts itself when built. Waiting for `WebViewCreated` means `Navigate` in a test
  // hits a started engine rather than the pending path that `BrowserPending` checks.
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    form = std::make_unique<TFullBrowserForm>();
    // `TearDown` expects this global to be null again after the form is destroyed, so the form's
    // own teardown must clear it.
    FullBrowserForm = form.get();
    ASSERT_EQ(BrowserWindowCount, 1);
    ASSERT_TRUE(WaitFor([this] { return form->EdgeBrowser1->WebViewCreated(); }));
  }
  // Destroying the main form must bring the count to 0 and null the global. A secondary window
  // still open at this point would leave the count above 0 and fail here.
  void TearDown() override {
    form.reset();
    EXPECT_EQ(BrowserWindowCount, 0);
    EXPECT_EQ(FullBrowserForm, nullptr);
  }
  // Waits until the window shows Url, loaded.
  bool WaitForPage(const QString &url) { return WaitForLoaded(*form, url); }
  // All three views of the address must agree in the same poll: the form's `CurrentURL`, the
  // view's `LocationURL` and the page's own `location.href` together with `readyState`. For url U
  // the script must return "U complete", so a page that is still loading or a stale address keeps
  // the wait going. It is static so the secondary window in the popup test can use it too.
  static bool WaitForLoaded(TFullBrowserForm &f, const QString &url) {
    return WaitFor([&] {
      return f.CurrentURL() == url && f.EdgeBrowser1->LocationURL() == url &&
             RunScript(*f.EdgeBrowser1, "location.href + ' ' + document.readyState").toString() ==
                 url + " complete";
    });
  }
  // Runs Script in the main window's page and turns the result into a string for comparison.
  QString Text(const QString &script) { return RunScript(*form->EdgeBrowser1, script).toString(); }

  // `Url(host, path)` builds addresses that this server answers under the given host name, as
  // every page test here loads them.
  tvtest::TestHttpServer server;
  std::unique_ptr<TFullBrowserForm> form;
};

// The caption is the page title followed by " — Tavik", and the address box holds the exact URL
// that was loaded.
TEST_F(BrowserTest, NavigatesToALocalPageWithAddressAndCaption) {
  server.Route("/start", "<html><head><title>Startpagina</title></head><body style='background:#dde'>"
                         "<h1>Hallo van de testserver</h1></body></html>");
  const QString url = server.Url("site-a.test", "/start");
  form->show();
  form->Navigate(url);
  // The toolbar shows straight after `Navigate`, before the page has loaded.
  EXPECT_TRUE(form->pnlToolbar->isVisible());
  ASSERT_TRUE(WaitForPage(url));
  ASSERT_TRUE(WaitFor([&] { return form->windowTitle() == "Startpagina — Tavik"; }))
      << form->windowTitle().toStdString();
  EXPECT_EQ(form->edtURL->text(), url);
  EXPECT_FALSE(form->ShowingErrorPage());
  // Lets painting settle so the screenshot shows the rendered page.
  tvtest::Pump(300);
  tvtest::SaveScreenshot(*form, "browser_loaded_page");
}

// Each case fails in a different way: a port with no listener and a host name that does not
// resolve. The matching status text appears both in the caption ("Tavik Browser - " + status) and
// in the error page's heading.
TEST_F(BrowserTest, FailedLoadsShowTheErrorPageAndRetryLoadsAgain) {
  // Nothing listens on this port yet. The late server below binds the same port, so a retry can
  // then succeed.
  const quint16 closed = tvtest::ClosedPort();
  const struct {
    QString url;
    QString status;
  } cases[] = {
      {QStringLiteral("http://site-a.test:%1/later").arg(closed), "Kan niet verbinden met server"},
      {QStringLiteral("http://%1:%2/x").arg(tvtest::kUnknownHost).arg(server.Port()),
       "Host niet gevonden (DNS-fout)"},
  };
  form->show();
  for (const auto &tc : cases) {
    form->Navigate(tc.url);
    // `FailedURL` keeps the address that failed, not the error page's own address.
    ASSERT_TRUE(WaitFor([&] { return form->ShowingErrorPage(); })) << tc.url.toStdString();
    EXPECT_EQ(form->FailedURL(), tc.url);
    EXPECT_EQ(form->windowTitle(), "Tavik Browser - " + tc.status);
    // The error page's own load ("about:blank") leaves the state and the
    // address box alone.
    ASSERT_TRUE(WaitFor([&] { return Text("(document.querySelector('h1')||{}).textContent") == tc.status; }));
    EXPECT_TRUE(form->ShowingErrorPage());
    EXPECT_EQ(form->edtURL->text(), tc.url);
    EXPECT_EQ(Text("document.getElementById('retry').textContent"), "Opnieuw proberen");
    EXPECT_EQ(Text("document.getElementById('back').textContent"), "Ga terug");
  }
  tvtest::Pump(300);
  tvtest::SaveScreenshot(*form, "browser_load_error_page");

  // The server comes up where the first load failed; the retry button loads
  // that address again.
  const QString url = cases[0].url;
  // The loop ended on the DNS case, so this load makes the closed-port address the failed one that
  // retry will use.
  form->Navigate(url);
  // The ternary gives "y" only once the retry button is in the page, so the click below has a
  // target.
  ASSERT_TRUE(WaitFor([&] {
    return form->ShowingErrorPage() && Text("document.getElementById('retry') ? 'y' : ''") == "y";
  }));
  tvtest::TestHttpServer late;
  late.Route("/later", "<html><head><title>Nu wel</title></head><body>ok</body></html>");
  // Binds the port that was closed before, so the retry now reaches a live server.
  ASSERT_TRUE(late.Listen(closed));
  // The click in the page is the only trigger here. The form reloads `FailedURL`, which the wait
  // for that exact URL confirms.
  form->EdgeBrowser1->ExecuteScript("document.getElementById('retry').click()");
  ASSERT_TRUE(WaitForPage(url));
  EXPECT_FALSE(form->ShowingErrorPage());
  ASSERT_TRUE(WaitFor([&] { return form->windowTitle() == "Nu wel — Tavik"; }));
  EXPECT_THAT(late.Requests(), ::testing::Contains("/later"));
}

// A retry message with no earlier failure has nothing to reload. `CurrentURL` stays empty.
// `isVisibleTo(form)` checks the toolbar against the never-shown form, so it shows no navigation
// set the toolbar visible.
TEST_F(BrowserTest, RetryBeforeAnyFailureDoesNothing) {
  tvplatform::WebMessage m;
  m.IsString = true;
  m.Text = R"({"type":"retry"})";
  form->EdgeBrowser1WebMessageReceived(m);
  EXPECT_EQ(form->CurrentURL(), "");
  EXPECT_FALSE(form->pnlToolbar->isVisibleTo(form.get()));
}

// New-window requests from the page load in the same window and the count stays at 1. Only
// `OpenInNewWindow` makes a second window.
TEST_F(BrowserTest, PopupsNavigateTheSameWindowAndSecondaryWindowsFreeThemselves) {
  server.Route("/page", "<html><head><title>Links</title></head><body>"
                        "<a id=blank target=_blank href='/blank'>nieuw</a></body></html>");
  server.Route("/blank", "<html><head><title>Blank</title></head><body>"
                         "<button id=open onclick=\"window.open('/opened')\">open</button></body></html>");
  server.Route("/opened", "<html><head><title>Geopend</title></head><body>o</body></html>");
  server.Route("/second", "<html><head><title>Tweede venster</title></head><body>s</body></html>");
  form->show();
  form->Navigate(server.Url("site-a.test", "/page"));
  ASSERT_TRUE(WaitForPage(server.Url("site-a.test", "/page")));

  // The user's clicks: a link to a new window, a button that opens one. (A
  // page's own, unasked window.open is refused: see the attack tests.)
  ASSERT_TRUE(tvtest::ClickElement(*form->EdgeBrowser1, "#blank"));
  // A link with `target=_blank` replaced the current page rather than opening a window.
  ASSERT_TRUE(WaitForPage(server.Url("site-a.test", "/blank")));
  ASSERT_TRUE(tvtest::ClickElement(*form->EdgeBrowser1, "#open"));
  ASSERT_TRUE(WaitForPage(server.Url("site-a.test", "/opened")));
  EXPECT_EQ(BrowserWindowCount, 1);

  const QString second = server.Url("site-b.test", "/second");
  // The window is created synchronously: once the call returns, `CreatingSecondaryWindow` is false
  // again and the count is already 2.
  form->OpenInNewWindow(second);
  EXPECT_FALSE(CreatingSecondaryWindow);
  ASSERT_EQ(BrowserWindowCount, 2);
  QPointer<TFullBrowserForm> w;
  // The secondary window is found among the top-level widgets as the one `TFullBrowserForm` that
  // is not the main form.
  for (QWidget *top : QApplication::topLevelWidgets())
    if (auto *f = qobject_cast<TFullBrowserForm *>(top); f && f != form.get()) w = f;
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->IsSecondary());
  EXPECT_TRUE(w->isVisible());
  // It opens 20 pixels right of and below the main window.
  EXPECT_EQ(w->pos(), form->pos() + QPoint(20, 20));
  ASSERT_TRUE(WaitForLoaded(*w, second));

  // Closing frees the window: the `QPointer` becomes null and the count drops back to 1.
  w->close();
  ASSERT_TRUE(WaitFor([&] { return w.isNull(); }));
  EXPECT_EQ(BrowserWindowCount, 1);
  // The main window's engine goes on.
  EXPECT_TRUE(form->EdgeBrowser1->WebViewCreated());
}

// Hiding pauses and mutes the page, and showing undoes both. The flags set by `HideWithPause` are
// cleared again by `ShowAndResume`.
TEST_F(BrowserTest, HideWithPausePausesAndMutesShowAndResumeRestores) {
  server.Route("/media", "<html><head><title>Muziek</title></head><body>"
                         "<audio id=a loop src='/tone.wav'></audio></body></html>");
  // Route body, content type and HTTP status.
  server.Route("/tone.wav", {tvtest::ToneWav(20), "audio/wav", 200});
  // Without this, `play()` from a script with no user gesture would be refused and the tone would
  // never start.
  form->EdgeBrowser1->Page()->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture,
                                                       false);
  form->show();
  form->Navigate(server.Url("site-a.test", "/media"));
  ASSERT_TRUE(WaitForPage(server.Url("site-a.test", "/media")));
  form->EdgeBrowser1->ExecuteScript("document.getElementById('a').play()");
  const QString paused = "String(document.getElementById('a').paused)";
  // The tone must be playing before the hide. Otherwise a later `paused == true` would prove
  // nothing.
  ASSERT_TRUE(WaitFor([&] { return Text(paused) == "false"; })) << "the test tone doesn't play";

  // `HideWithPause` returns while the window is still visible, and hides only after a delay. By
  // then the page's audio is paused and the view muted, with `MutedByTavik` set.
  form->HideWithPause();
  EXPECT_TRUE(form->isVisible()) << "hides only after the pause delay";
  ASSERT_TRUE(WaitFor([&] { return !form->isVisible(); }));
  EXPECT_EQ(Text(paused), "true");
  EXPECT_TRUE(form->EdgeBrowser1->IsMuted());
  EXPECT_TRUE(form->MutedByTavik());

  // Showing and unmuting happen synchronously. The page resumes playback later, hence the wait.
  form->ShowAndResume();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->EdgeBrowser1->IsMuted());
  EXPECT_FALSE(form->MutedByTavik());
  ASSERT_TRUE(WaitFor([&] { return Text(paused) == "false"; }));

  // Minimising hides the same way.
  form->setWindowState(Qt::WindowMinimized);
  // A minimised window hides the same way and ends up muted.
  ASSERT_TRUE(WaitFor([&] { return !form->isVisible(); }));
  EXPECT_TRUE(form->EdgeBrowser1->IsMuted());
}

// A creation result of `NoProfile` reports an error box and closes the window.
TEST_F(BrowserTest, StartFailureReportsAndClosesTheWindow) {
  tvtest::TRecordingBoxes boxes;
  // The recording boxes replace real dialogs, so the test can read the caption, text and icon
  // without blocking.
  tvplatform::SetMessageBoxes(&boxes);

  form->show();
  // Feeds the failure result in directly, as if the engine had reported it.
  form->EdgeBrowser1CreateWebViewCompleted(tvplatform::WebViewCreation::NoProfile);
  // The box opens from the main loop, after the engine's report returned.
  ASSERT_TRUE(WaitFor([&] { return !boxes.Shown.empty(); }));
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Caption, "Tavik Browser");
  EXPECT_EQ(boxes.Shown[0].Text,
            "WebView2 kon niet worden gestart (fout $80004005).\r\nDe browser is niet beschikbaar.");
  EXPECT_EQ(boxes.Shown[0].Kind, tvplatform::IMessageBox::Icon::Error);
  // The view is disabled and the window hidden once the box has been shown.
  EXPECT_FALSE(form->EdgeBrowser1->isEnabled());
  EXPECT_FALSE(form->isVisible());
  tvplatform::SetMessageBoxes(nullptr);
}

TEST_F(BrowserTest, NavigateDropsTheCredentialAndThePageState) {
  form->NavigateWithCredentials("https://login.example.test/in", "anna", "geheim");
  EXPECT_EQ(form->Username(), "anna");
  EXPECT_EQ(form->Password(), "geheim");
  EXPECT_EQ(form->CredentialDomain(), "https://login.example.test:443");
  // A credential navigation shows the window.
  EXPECT_TRUE(form->isVisible());
  // A plain `Navigate` clears user name, password and domain, and resets `BlockedCount` to 0.
  form->Navigate(server.Url("site-a.test", "/none"));
  EXPECT_EQ(form->Username(), "");
  EXPECT_EQ(form->Password(), "");
  EXPECT_EQ(form->CredentialDomain(), "");
  EXPECT_EQ(form->BlockedCount(), 0);

  form->NavigateWithCredentials("https://login.example.test/in", "anna", "geheim");
  // `CloseBrowser` wipes the password. Since this is the last browser window, it also ends the web
  // view, so `WebViewCreated` turns false.
  form->CloseBrowser();
  EXPECT_EQ(form->Password(), "");
  // The last browser window also ends the engine's pages.
  EXPECT_FALSE(form->EdgeBrowser1->WebViewCreated());
}

// This test uses no fixture, because it needs a form whose engine has not started yet. Each
// `Navigate` before the start overwrites `PendingURL`. When the engine comes up, only the last
// address is loaded and the pending value is cleared, so the server never sees "/first".
TEST(BrowserPending, OnlyTheLastAddressBeforeTheStartIsLoaded) {
  tvtest::TestHttpServer server;
  ASSERT_TRUE(server.Listen());
  server.Route("/last", "<html><head><title>Laatste</title></head><body>l</body></html>");
  TFullBrowserForm form;
  // If the engine had already started, the first `Navigate` would load "/first" at once and the
  // test would mean nothing.
  ASSERT_FALSE(form.EdgeBrowser1->WebViewCreated());
  form.Navigate(server.Url("site-a.test", "/first"));
  form.Navigate(server.Url("site-a.test", "/last"));
  EXPECT_EQ(form.PendingURL(), server.Url("site-a.test", "/last"));
  ASSERT_TRUE(WaitFor([&] {
    return form.CurrentURL() == server.Url("site-a.test", "/last") &&
           form.EdgeBrowser1->LocationURL() == form.CurrentURL();
  }));
  EXPECT_EQ(form.PendingURL(), "");
  EXPECT_THAT(server.Requests(), ::testing::Not(::testing::Contains("/first")));
}

} // namespace
