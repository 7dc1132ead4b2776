// The browser window's toolbar on the engine: completion typed into the real
// address box, Enter on a completed bookmark, the layout under Ctrl+wheel and
// the stored font size, the hide rule, the shortcut keys with full screen and
// the launcher window, bookmarks added from a page with and without an icon,
// and the navigation popup at the screen's edges.
#include "bookmark_test_util.h"
#include "browser/frm_bookmarkbar.h"
#include "browser/frm_fullbrowser.h"
#include "browser/tv_addressbox.h"
#include "browser/tv_navigation.h"
#include "browser/tv_toolbarlayout.h"
#include "platform/webview/web_test_support.h"
#include "store/tv_database.h"
#include "store/tv_menuconfig.h"
#include "store/tv_tranco.h"
#include "support/test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <gmock/gmock.h>

#include <functional>
#include <memory>

using tvtest::RunScript;
using tvtest::WaitFor;

namespace {

// Sends a key press and then its release to W with the same key, modifiers and text. sendEvent
// delivers both at once, so W has handled the whole keystroke before Key returns, and the caller
// can check the result on the next line without pumping events.
void Key(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &release);
}

// Types Text key by key, as the keyboard would (printable ASCII).
void Type(QWidget *w, const QString &text) {
  // Each character becomes one Key call. The key code is the upper-case character's code, and
  // Shift is added only for an upper-case character. The event text is the character as typed.
  // Example: "wIK" sends Key_W with text "w" and no modifier, then Key_I with Shift and text "I",
  // then Key_K with Shift and text "K". Characters with no upper case, such as '.' or '-', keep
  // their own code.
  for (const QChar ch : text) {
    const bool upper = ch.isUpper();
    Key(w, ch.toUpper().unicode(), upper ? Qt::ShiftModifier : Qt::NoModifier, QString(ch));
  }
}

// A main window with the store, a menu model with bookmarks and the domain
// suggestions, shown on the offscreen screen.
class ToolbarTest : public ::testing::Test {
protected:
  // The order matters. The server listens first, so later calls to Url can know its port. The meta
  // and menu_nodes tables are emptied, so each test starts with no stored font size and no
  // bookmarks. AppDatabase and TrancoList are set before the form is built.
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    for (const char *t : {"meta", "menu_nodes"})
      db.ExecSQL(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    AppDatabase = &db;
    suggestions =
        std::make_unique<TTrancoList>(dir.filePath("top.csv"), dir.filePath("seed.csv"), QLocale("nl_NL"));
    suggestions->AddVisitedDomain("example.org");
    TrancoList = suggestions.get();
    form = std::make_unique<TFullBrowserForm>();
    FullBrowserForm = form.get();
    // Sizing and showing wait until the engine's web view exists. The tests below drive it through
    // the window.
    ASSERT_TRUE(WaitFor([this] { return form->EdgeBrowser1->WebViewCreated(); }));
    form->resize(1000, 600);
    form->show();
    form->activateWindow();
    // Later focus checks, such as the one in FocusBox, need the window to be active.
    ASSERT_TRUE(WaitFor([this] { return form->isActiveWindow(); }));
  }
  // Runs in the reverse order of SetUp: the form goes first, and only then are the globals it was
  // built with cleared.
  void TearDown() override {
    form.reset();
    TrancoList = nullptr;
    AppDatabase = nullptr;
  }
  // The user clicks into the address box (which empties it).
  void FocusBox() {
    form->ShowToolbar();
    // The page takes the focus first, so that the box's setFocus is a real focus change with the
    // mouse reason, even when the box already had the focus.
    form->EdgeBrowser1->FocusPage();
    form->edtURL->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(form->focusWidget(), form->edtURL);
  }
  // All three must hold together: the window's address, the engine's location, and a document
  // whose readyState is "complete". A test step therefore starts only after the load has finished,
  // not just after navigation has begun.
  bool WaitForPage(const QString &url) {
    return WaitFor([&] {
      return form->CurrentURL() == url && form->EdgeBrowser1->LocationURL() == url &&
             RunScript(*form->EdgeBrowser1, "document.readyState").toString() == "complete";
    });
  }
  // "none" comes back when no toolbarFontSize row exists, which is the state SetUp leaves, because
  // it empties the meta table.
  QString Meta() { return db.GetMeta("toolbarFontSize", "none"); }
  // Builds a vertical wheel event at W's center. A delta of 120 is one notch, and the sign gives
  // the direction. The event is marked unaccepted before it is sent, so the return value shows
  // whether some handler accepted it.
  bool WheelOver(QWidget *w, int delta, Qt::KeyboardModifiers mods) {
    const QPoint local = w->rect().center();
    QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    e.setAccepted(false);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
  }
  // The window's bookmark bar.
  TBookmarkBar *Bar() { return form->pnlBookmarks->findChild<TBookmarkBar *>(); }

  // Holds the files of the suggestion list. It is declared first, so it is destroyed last.
  QTemporaryDir dir;
  TTavikDB db;
  std::unique_ptr<TTrancoList> suggestions;
  TMenuConfig config;
  tvtest::TestHttpServer server;
  // Declared last, so it is destroyed before config, server and db, which it points to. TearDown
  // resets it even earlier.
  std::unique_ptr<TFullBrowserForm> form;
};

TEST_F(ToolbarTest, BookmarkNameCompletesInItsOwnCaseAndEnterOpensIt) {
  server.Route("/wiki", "<html><head><title>Wiki</title></head><body>wiki</body></html>");
  const QString wiki = server.Url("site-a.test", "/wiki");
  bmtest::Add(config, config.BookmarkRoot(), TMenuItemType::mitBookmark, "Wikipedia NL", wiki);
  form->SetMenuConfig(&config);

  FocusBox();
  // The typed part keeps its own case and the rest of the bookmark name is added after it: "wIK"
  // plus "ipedia NL" gives "wIKipedia NL". The selection starts at 3, the typed length, and covers
  // the 9 added characters.
  Type(form->edtURL, "wIK");
  ASSERT_TRUE(WaitFor([&] { return form->edtURL->text() == "wIKipedia NL"; }))
      << form->edtURL->text().toStdString();
  EXPECT_EQ(form->edtURL->selectedText(), "ipedia NL");
  EXPECT_EQ(form->edtURL->selectionStart(), 3);
  EXPECT_EQ(form->ACBookmarkURL(), wiki);
  // With a bookmark completed, Enter opens ACBookmarkURL, clears it and moves the focus out of the
  // box.
  Key(form->edtURL, Qt::Key_Return);
  ASSERT_TRUE(WaitForPage(wiki)); // the bookmark's address, not a search for its name
  EXPECT_TRUE(form->ACBookmarkURL().isEmpty());
  EXPECT_NE(form->focusWidget(), form->edtURL);

  // Without a completion Enter opens the typed address.
  server.Route("/typed", "<html><body>typed</body></html>");
  const QString typed = server.Url("site-b.test", "/typed");
  FocusBox();
  // insert adds the whole address in one edit, without any key events.
  form->edtURL->insert(typed);
  Key(form->edtURL, Qt::Key_Return);
  ASSERT_TRUE(WaitForPage(typed));
}

TEST_F(ToolbarTest, SuggestionsCompleteTypedTextAndNothingElseStartsThem) {
  FocusBox();
  Type(form->edtURL, "www.exa");
  ASSERT_TRUE(WaitFor([&] { return form->edtURL->text() == "www.example.org"; }))
      << form->edtURL->text().toStdString();
  EXPECT_EQ(form->edtURL->selectedText(), "mple.org");
  EXPECT_TRUE(form->ACBookmarkURL().isEmpty());
  // Typing on replaces the suggested tail and completes again.
  Type(form->edtURL, "m");
  ASSERT_TRUE(WaitFor([&] { return form->edtURL->selectedText() == "ple.org"; }))
      << form->edtURL->text().toStdString();
  EXPECT_EQ(form->edtURL->text(), "www.example.org");
  // Esc takes the suggestion back and keeps what was typed.
  Key(form->edtURL, Qt::Key_Escape);
  EXPECT_EQ(form->edtURL->text(), "www.exam");
  EXPECT_FALSE(form->edtURL->hasSelectedText());

  // Pumps events for 400 ms, then checks that the text is exactly what was typed, that nothing is
  // selected and that the completion timer is idle.
  const auto expectNoCompletion = [&](const QString &text, const char *what) {
    tvtest::Pump(400); // well past the 150 ms delay
    EXPECT_EQ(form->edtURL->text(), text) << what;
    EXPECT_FALSE(form->edtURL->hasSelectedText()) << what;
    EXPECT_FALSE(form->AutoCompleteTimer()->isActive()) << what;
  };
  Key(form->edtURL, Qt::Key_Backspace);
  expectNoCompletion("www.exa", "Backspace");

  FocusBox();
  Type(form->edtURL, "exam");
  ASSERT_TRUE(WaitFor([&] { return form->edtURL->text() == "example.org"; }));
  // Delete removes the selected tail "ple.org", leaving "exam" without a new completion.
  Key(form->edtURL, Qt::Key_Delete); // the suggested tail goes, nothing comes back
  expectNoCompletion("exam", "Delete");

  const struct {
    const char *typed, *what;
  } cases[] = {{"ex", "two characters"}, {"ex a", "a blank"}, {"http://exa", "://"}};
  for (const auto &c : cases) {
    FocusBox();
    Type(form->edtURL, c.typed);
    expectNoCompletion(c.typed, c.what);
  }
}

TEST_F(ToolbarTest, VisitedSitesCompleteAndATypedHostIsNeverABookmarkName) {
  server.Route("/page", "<html><head><title>Bezocht</title></head><body>b</body></html>");
  const QString visited = server.Url("visited-site.test", "/page");
  // Visiting a page makes its host a suggestion, even though the host was never given to the list
  // by hand.
  form->Navigate(visited);
  ASSERT_TRUE(WaitForPage(visited));
  FocusBox();
  Type(form->edtURL, "visited-s");
  ASSERT_TRUE(WaitFor([&] { return form->edtURL->text() == "visited-site.test"; }))
      << form->edtURL->text().toStdString();
  EXPECT_EQ(form->edtURL->selectedText(), "ite.test");

  // A page titled like a host becomes a bookmark with that name.
  form->SetMenuConfig(&config);
  server.Route("/bank", "<html><head><title>bank.test/</title></head><body>nep</body></html>");
  const QString phish = server.Url("phish.test", "/bank");
  form->Navigate(phish);
  ASSERT_TRUE(WaitForPage(phish));
  FocusBox();
  // Ctrl+D works while the box has the focus. It adds a bookmark named after the page title
  // "bank.test/".
  Key(form->edtURL, Qt::Key_D, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return config.BookmarkRoot()->Children().Count() == 1; }));
  ASSERT_EQ(config.BookmarkRoot()->Children()[0]->Name(), "bank.test/");
  // The user types the host in full: Enter opens that host, not the bookmark.
  FocusBox();
  // "bank.test" is a prefix of the bookmark name "bank.test/", yet no completion may appear once
  // the full host has been typed.
  Type(form->edtURL, "bank.test");
  tvtest::Pump(400); // well past the completion delay
  EXPECT_EQ(form->edtURL->text(), "bank.test");
  EXPECT_TRUE(form->ACBookmarkURL().isEmpty());
  Key(form->edtURL, Qt::Key_Return);
  EXPECT_EQ(form->CurrentURL(), "https://bank.test");
}

TEST_F(ToolbarTest, LayoutFollowsTheFontSizeWithinRangeAndIsStored) {
  // Created with the default and stored at once.
  EXPECT_EQ(form->ToolbarFontSize(), 12);
  // The default of 12 is already stored when the window is created, before any change.
  EXPECT_EQ(Meta(), "12");
  form->ShowToolbar();
  tvtest::Pump(50);
  const auto expectLayout = [&](int f) {
    // For size F, every button in the order listed, the address box and the toolbar's height must
    // match ToolbarGeometry at the toolbar's current width. The box, the menu font and popBrowser
    // must all use F, and F must be stored.
    const TToolbarGeometry g = ToolbarGeometry(f, form->pnlToolbar->width());
    EXPECT_EQ(form->pnlToolbar->height(), g.Height) << f;
    QToolButton *buttons[] = {form->btnBack,   form->btnRefresh,  form->btnForward,
                              form->btnSearch, form->btnBookmark, form->btnHelp};
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(buttons[i]->geometry(), g.Buttons[i]) << f << " button " << i;
    EXPECT_EQ(form->edtURL->geometry(), g.AddressBox) << f;
    EXPECT_EQ(form->edtURL->font().pointSize(), f);
    EXPECT_EQ(form->MenuFontSize(), f);
    EXPECT_EQ(form->popBrowser->font().pointSize(), f);
    EXPECT_EQ(Meta(), QString::number(f));
  };
  expectLayout(12);
  EXPECT_EQ(form->pnlToolbar->width(), form->width());
  // With the window 1000 wide, the box's right edge is at 991.
  EXPECT_EQ(form->edtURL->geometry().right(), form->width() - 1 - 2 * 4);

  // A wheel without Ctrl is not accepted, so the font size stays at 12.
  EXPECT_FALSE(WheelOver(form->btnRefresh, 120, Qt::NoModifier)); // without Ctrl: not ours
  EXPECT_EQ(form->ToolbarFontSize(), 12);
  // Twenty notches up from 12 stop at 24, which is the upper limit. Every notch is still accepted.
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(WheelOver(form->btnRefresh, 120, Qt::ControlModifier));
  EXPECT_EQ(form->ToolbarFontSize(), 24);
  expectLayout(24);
  tvtest::Pump(100);
  tvtest::SaveScreenshot(*form, "browser_toolbar_font_24");
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(WheelOver(form->edtURL, -120, Qt::ControlModifier));
  EXPECT_EQ(form->ToolbarFontSize(), 8);
  expectLayout(8);
  tvtest::Pump(100);
  tvtest::SaveScreenshot(*form, "browser_toolbar_font_8");

  // The bookmark bar's own Ctrl+wheel sets the toolbar's size too.
  bmtest::Bookmark(config, config.BookmarkRoot(), "Alpha");
  form->SetMenuConfig(&config);
  ASSERT_FALSE(Bar()->ToolbarLabels().empty());
  // The bar's label steps the toolbar size up from 8 to 9, and the toolbar's layout follows.
  EXPECT_TRUE(bmtest::Wheel(Bar()->ToolbarLabels()[0], 120, Qt::ControlModifier));
  EXPECT_EQ(form->ToolbarFontSize(), 9);
  expectLayout(9);
  // The bar goes down to 7, and the window keeps it there; a step down over
  // the toolbar doesn't raise it, a step up goes on from it.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(bmtest::Wheel(Bar()->ToolbarLabels()[0], -120, Qt::ControlModifier));
  EXPECT_EQ(form->ToolbarFontSize(), 7);
  expectLayout(7);
  EXPECT_EQ(Bar()->ToolbarLabels()[0]->font().pointSize(), 7);
  // The step is accepted, and at 7 it leaves the size at 7 instead of raising it to the toolbar's
  // limit.
  EXPECT_TRUE(WheelOver(form->btnRefresh, -120, Qt::ControlModifier));
  EXPECT_EQ(form->ToolbarFontSize(), 7);
  // A new window starts at the stored 7.
  form.reset();
  form = std::make_unique<TFullBrowserForm>();
  FullBrowserForm = form.get();
  EXPECT_EQ(form->ToolbarFontSize(), 7);
  form->ShowToolbar();
  form->show();
  EXPECT_TRUE(WheelOver(form->btnRefresh, 120, Qt::ControlModifier));
  EXPECT_EQ(form->ToolbarFontSize(), 8);
}

TEST_F(ToolbarTest, HideRuleCountsFiveTicksAwayUnlessBoxOrDropdownHoldsIt) {
  TMenuNode *folder = bmtest::Folder(config, config.BookmarkRoot(), "Map");
  bmtest::Bookmark(config, folder, "Binnen");
  form->SetMenuConfig(&config);
  form->ShowToolbar();
  ASSERT_TRUE(form->pnlBookmarks->isVisible());
  ASSERT_TRUE(form->HideDelayTimer()->isActive());
  // With the timer stopped, each HideDelayTimerTick call is exactly one tick, so the counts below
  // are exact.
  form->HideDelayTimer()->stop(); // the test ticks by hand
  form->EdgeBrowser1->FocusPage();

  // A point 5 px below the hover strip's height. Ticks with the pointer there keep the counter at
  // 0.
  const QPoint inside = form->mapToGlobal(QPoint(50, form->HoverStrip()->height() + 5));
  const QPoint away = form->mapToGlobal(QPoint(50, form->height() - 50));
  QCursor::setPos(inside);
  // Checks that the cursor really moved. Without this, every check that depends on the pointer
  // would test nothing.
  ASSERT_EQ(QCursor::pos(), inside);
  for (int i = 0; i < 7; ++i)
    form->HideDelayTimerTick();
  EXPECT_TRUE(form->pnlToolbar->isVisible());
  EXPECT_EQ(form->HideCounter(), 0);

  QCursor::setPos(away);
  for (int i = 0; i < 4; ++i)
    form->HideDelayTimerTick();
  EXPECT_TRUE(form->pnlToolbar->isVisible());
  // Four ticks away count to 4, and the toolbar is still shown.
  EXPECT_EQ(form->HideCounter(), 4);
  QCursor::setPos(inside); // coming back starts the count again
  form->HideDelayTimerTick();
  EXPECT_EQ(form->HideCounter(), 0);

  // The focused address box and the open dropdown keep it.
  QCursor::setPos(away);
  // With the box focused, seven ticks away still leave the toolbar shown.
  form->edtURL->setFocus(Qt::MouseFocusReason);
  for (int i = 0; i < 7; ++i)
    form->HideDelayTimerTick();
  EXPECT_TRUE(form->pnlToolbar->isVisible());
  form->EdgeBrowser1->FocusPage();
  ASSERT_NE(form->focusWidget(), form->edtURL);
  ASSERT_EQ(Bar()->ToolbarLabels().size(), 1u);
  bmtest::Click(Bar()->ToolbarLabels()[0]);
  ASSERT_TRUE(Bar()->IsDropdownVisible());
  QCursor::setPos(away);
  for (int i = 0; i < 7; ++i)
    form->HideDelayTimerTick();
  EXPECT_TRUE(form->pnlToolbar->isVisible());
  Bar()->CloseDropdown();

  // The ticks taken while the dropdown was open did not count. Four ticks after closing it leave
  // the toolbar shown, and the fifth hides the toolbar and the bookmark panel and resets the
  // counter to 0.
  for (int i = 0; i < 4; ++i)
    form->HideDelayTimerTick();
  EXPECT_TRUE(form->pnlToolbar->isVisible());
  form->HideDelayTimerTick();
  EXPECT_FALSE(form->pnlToolbar->isVisible());
  EXPECT_FALSE(form->pnlBookmarks->isVisible());
  EXPECT_EQ(form->HideCounter(), 0);

  // The hover strip brings both back.
  QEnterEvent enter(QPointF(5, 2), QPointF(5, 2), form->HoverStrip()->mapToGlobal(QPointF(5, 2)));
  QApplication::sendEvent(form->HoverStrip(), &enter);
  EXPECT_TRUE(form->pnlToolbar->isVisible());
  EXPECT_TRUE(form->pnlBookmarks->isVisible());
  EXPECT_TRUE(form->HideDelayTimer()->isActive());
}

TEST_F(ToolbarTest, KeysFullScreenAndTheLauncherWindow) {
  QWidget launcher;
  launcher.show();
  // The window asks this callback for the launcher, so the test's own widget shows whether the
  // launcher is visible.
  form->LauncherWindow = [&launcher] { return &launcher; };
  const QRect normal = form->geometry();

  // Ctrl+L from the page's side: toolbar shown, box focused.
  ASSERT_TRUE(form->pnlToolbar->isHidden());
  Key(form.get(), Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(form->pnlToolbar->isVisible());
  EXPECT_EQ(form->focusWidget(), form->edtURL);

  // F11 also while the box has the focus.
  Key(form->edtURL, Qt::Key_F11);
  ASSERT_TRUE(form->FullScreen());
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  // Full screen covers the screen's whole geometry, not only its available area. The toolbar and
  // the launcher are hidden.
  EXPECT_EQ(form->geometry(), form->screen()->geometry());
  EXPECT_TRUE(form->pnlToolbar->isHidden());
  EXPECT_FALSE(launcher.isVisible());

  // In full screen the launcher follows the toolbar.
  form->ShowToolbar();
  EXPECT_TRUE(launcher.isVisible());
  form->HideDelayTimer()->stop();
  form->EdgeBrowser1->FocusPage();
  // Five ticks with the pointer away hide the toolbar, and the launcher goes with it while in full
  // screen.
  QCursor::setPos(form->mapToGlobal(QPoint(50, form->height() - 50)));
  for (int i = 0; i < 5; ++i)
    form->HideDelayTimerTick();
  EXPECT_TRUE(form->pnlToolbar->isHidden());
  EXPECT_FALSE(launcher.isVisible());

  Key(form.get(), Qt::Key_Escape);
  EXPECT_FALSE(form->FullScreen());
  EXPECT_FALSE(form->windowFlags() & Qt::FramelessWindowHint);
  // Waited for, because the window only gets back its earlier frame and geometry after the flags
  // change has been processed.
  EXPECT_TRUE(WaitFor([&] { return form->geometry() == normal; }));
  EXPECT_TRUE(launcher.isVisible());

  // Esc outside full screen is the window's too.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(form.get(), &esc);
  // Esc is accepted even outside full screen and changes nothing.
  EXPECT_TRUE(esc.isAccepted());
  EXPECT_FALSE(form->FullScreen());
  QKeyEvent other(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
  // FormKeyDown returns false for a key the window does not handle, such as Ctrl+Q.
  EXPECT_FALSE(form->FormKeyDown(&other));
}

// Two pages in the history, the second shown, for the keys and the popup.
class ToolbarHistoryTest : public ToolbarTest {
protected:
  void SetUp() override {
    ToolbarTest::SetUp();
    // Built after the base SetUp has made the server listen, since the port is only known then.
    a = server.Url("site-a.test", "/a");
    b = server.Url("site-a.test", "/b");
    server.Route("/a", "<html><head><title>A</title></head><body>a</body></html>");
    server.Route("/b", "<html><head><title>B</title></head><body>b</body></html>");
    // Counts every NavigationCompleted. The form is the connection's context, so the connection
    // ends with the form.
    QObject::connect(form->EdgeBrowser1, &tvplatform::WebView::NavigationCompleted, form.get(),
                     [this](bool, int) { ++ends; });
    for (const QString &url : {a, b}) {
      form->Navigate(url);
      ASSERT_TRUE(WaitForPage(url));
    }
  }
  int Loads(const char *path) { return int(server.Requests().count(path)); }
  // Reads the body's style zoom, with 1 when none is set, rounded to one decimal, so an unzoomed
  // page gives "1.0".
  QString Zoom() {
    return RunScript(*form->EdgeBrowser1, "(parseFloat(document.body.style.zoom||1)).toFixed(1)").toString();
  }
  QString a, b; // the server's port is known once it listens
  int ends = 0; // navigations the window saw end
};

// The same keys act typed in the address box and typed in the page, where
// the page's script passes them on.
TEST_F(ToolbarHistoryTest, WindowKeysActWhereverTheFocusIs) {
  int bLoads = 0, endsBefore = 0;
  // The order of the cases matters. Reload stays on b, back goes to a, forward returns to b, zoom
  // out expects 1.0 after zoom in, and F11 is pressed twice. Each pass therefore ends in the state
  // it started from, so the page pass can run the same list.
  const struct {
    const char *what;
    int key;
    Qt::KeyboardModifiers mods;
    const char *text;
    std::function<bool()> done;
  } cases[] = {
      {"F5 reloads", Qt::Key_F5, Qt::NoModifier, "",
       [&] { return Loads("/b") > bLoads && ends > endsBefore; }},
      {"Alt+Left goes back", Qt::Key_Left, Qt::AltModifier, "", [&] { return form->CurrentURL() == a; }},
      {"Alt+Right goes forward", Qt::Key_Right, Qt::AltModifier, "", [&] { return form->CurrentURL() == b; }},
      {"Ctrl+plus zooms in", Qt::Key_Plus, Qt::ControlModifier, "+", [&] { return Zoom() == "1.1"; }},
      {"Ctrl+minus zooms out", Qt::Key_Minus, Qt::ControlModifier, "-", [&] { return Zoom() == "1.0"; }},
      {"F11 goes full screen", Qt::Key_F11, Qt::NoModifier, "", [&] { return form->FullScreen(); }},
      {"F11 comes back", Qt::Key_F11, Qt::NoModifier, "", [&] { return !form->FullScreen(); }},
  };
  for (const bool inPage : {false, true}) {
    for (const auto &tc : cases) {
      SCOPED_TRACE(std::string(tc.what) + (inPage ? " in the page" : " in the address box"));
      // Baselines taken before each key, so the reload case compares against the state just before
      // it.
      bLoads = Loads("/b");
      endsBefore = ends;
      ASSERT_TRUE(WaitForPage(form->CurrentURL()));
      if (inPage) {
        form->EdgeBrowser1->FocusPage();
        // The key goes into the engine's page. It only reaches the window through the page
        // script's forwarding.
        tvtest::PressKey(*form->EdgeBrowser1, Qt::Key(tc.key), tc.mods, QString::fromLatin1(tc.text));
      } else {
        FocusBox();
        Key(form->edtURL, tc.key, tc.mods, QString::fromLatin1(tc.text));
      }
      EXPECT_TRUE(WaitFor(tc.done, 5000));
    }
  }
  // Ctrl+L in the page: the toolbar shows with the address box focused.
  form->EdgeBrowser1->FocusPage();
  ASSERT_NE(form->focusWidget(), form->edtURL);
  tvtest::PressKey(*form->EdgeBrowser1, Qt::Key_L, Qt::ControlModifier, "l");
  EXPECT_TRUE(
      WaitFor([&] { return form->focusWidget() == form->edtURL && form->pnlToolbar->isVisible(); }, 5000));
}

TEST_F(ToolbarHistoryTest, NavigationPopupButtonsActOnTheirClick) {
  // Opens the popup at the window point (100, 200), finds the button whose "tag" property is Tag,
  // clicks it and expects the popup to be gone after the click.
  const auto click = [&](int tag) {
    form->SetPopupPos(form->mapToGlobal(QPoint(100, 200)));
    form->ShowNavPopup();
    QWidget *popup = form->NavPopup();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(WaitFor([&] { return popup->isVisible(); }));
    QToolButton *button = nullptr;
    for (QToolButton *b : popup->findChildren<QToolButton *>())
      if (b->property("tag").toInt() == tag) button = b;
    ASSERT_TRUE(button);
    bmtest::Click(button, button->rect().center());
    EXPECT_EQ(form->NavPopup(), nullptr);
  };
  const int bLoads = Loads("/b");
  int endsBefore = 0;
  const struct {
    int tag;
    const char *what;
    std::function<bool()> done;
  } cases[] = {
      {1, "back", [&] { return form->CurrentURL() == a; }},
      {3, "forward", [&] { return form->CurrentURL() == b; }},
      {2, "reload", [&] { return Loads("/b") > bLoads && ends > endsBefore; }},
      {4, "the search page", [&] { return form->CurrentURL() == SearchStartAddress(); }},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.what);
    // The search-page case goes on even if the current page does not report itself loaded.
    ASSERT_TRUE(WaitForPage(form->CurrentURL()) || tc.tag == 4);
    endsBefore = ends;
    click(tc.tag);
    EXPECT_TRUE(WaitFor(tc.done, 5000));
  }
  // Without an installed help page its button does nothing.
  ASSERT_TRUE(HelpPageFileAddress().isEmpty());
  form->Navigate(a);
  ASSERT_TRUE(WaitForPage(a));
  // Tag 5 is the help button. With no help page address, the window stays on a after the click.
  click(5);
  tvtest::Pump(200);
  EXPECT_EQ(form->CurrentURL(), a);
}

TEST_F(ToolbarTest, ABarChangeReachesTheStoreTheMenuWindowAndTheSuggestions) {
  bmtest::Add(config, config.BookmarkRoot(), TMenuItemType::mitBookmark, "Alpha", "https://alpha-site.test/");
  bmtest::Add(config, config.BookmarkRoot(), TMenuItemType::mitBookmark, "Beta",
              "https://www.beta-site.test/x");
  int menuWindowRebuilds = 0;
  // Counts every rebuild the window asks of the menu window.
  form->OnBookmarksChanged = [&] { ++menuWindowRebuilds; };
  form->SetMenuConfig(&config);
  ASSERT_EQ(suggestions->Search("beta-s", 1), QStringList({"beta-site.test"}));
  tvtest::TRecordingBoxes boxes = bmtest::QuestionBoxes();
  // Message boxes go to the recording object for this test, and it is unset at the end.
  tvplatform::SetMessageBoxes(&boxes);
  const auto deleteLabel = [&](int index) {
    form->ShowToolbar();
    ASSERT_GT(int(Bar()->ToolbarLabels().size()), index);
    bmtest::Click(Bar()->ToolbarLabels()[index], QPoint(5, 5), Qt::RightButton);
    // The fourth action of the label's right-click popup must be "Verwijderen". The text check
    // guards this index.
    QAction *remove = Bar()->ToolbarPopup()->actions()[3];
    ASSERT_EQ(remove->text(), "Verwijderen");
    remove->trigger();
    Bar()->ToolbarPopup()->hide();
  };

  // Deleting Beta reaches the database, rebuilds the menu window once and removes beta-site.test
  // from the suggestions. Alpha's domain and the panel stay.
  deleteLabel(1);
  TMenuConfig stored;
  stored.LoadFromDB(db);
  EXPECT_EQ(bmtest::Names(stored.BookmarkRoot()), QStringList({"Alpha"}));
  EXPECT_EQ(menuWindowRebuilds, 1);
  EXPECT_TRUE(suggestions->Search("beta-s", 1).isEmpty());
  EXPECT_EQ(suggestions->Search("alpha-s", 1), QStringList({"alpha-site.test"}));
  EXPECT_TRUE(form->pnlBookmarks->isVisible());

  // The last one goes: the panel with it.
  deleteLabel(0);
  TMenuConfig empty;
  empty.LoadFromDB(db);
  EXPECT_TRUE(empty.BookmarkRoot()->Children().IsEmpty());
  EXPECT_EQ(menuWindowRebuilds, 2);
  EXPECT_TRUE(suggestions->Search("alpha-s", 1).isEmpty());
  EXPECT_FALSE(form->pnlBookmarks->isVisible());
  tvplatform::SetMessageBoxes(nullptr);
}

TEST_F(ToolbarTest, BookmarksFromThePageWithAndWithoutAnIcon) {
  form->SetMenuConfig(&config);
  // A 32×32 red PNG is served as /icon.png. /wrong.png has no route.
  QImage red(32, 32, QImage::Format_ARGB32);
  red.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  server.Route("/icon.png", {png, "image/png"});
  server.Route("/with", "<html><head><title>Met icoon</title><link rel='icon' href='/wrong.png'>"
                        "<link rel='shortcut icon' href='/icon.png'></head><body>x</body></html>");
  server.Route("/without", "<html><head></head><body>y</body></html>");

  const QString with = server.Url("site-a.test", "/with");
  form->Navigate(with);
  ASSERT_TRUE(WaitForPage(with));
  FocusBox();
  // Ctrl+D while the box has the focus. The bookmark takes the page title as its name and the page
  // as its address.
  Key(form->edtURL, Qt::Key_D, Qt::ControlModifier); // also while the box has the focus
  ASSERT_TRUE(WaitFor([&] { return config.BookmarkRoot()->Children().Count() == 1; }));
  const TMenuNode *node = config.BookmarkRoot()->Children()[0];
  EXPECT_EQ(node->Name(), "Met icoon");
  EXPECT_EQ(node->Path(), with);
  // The stored icon is base64 PNG data. It is the red image of /icon.png, scaled to 16×16.
  const QImage icon = QImage::fromData(QByteArray::fromBase64(node->IconData().toLatin1()), "PNG");
  ASSERT_FALSE(icon.isNull()) << node->IconData().toStdString();
  EXPECT_EQ(icon.size(), QSize(16, 16));
  EXPECT_EQ(QColor(icon.pixel(8, 8)), QColor(Qt::red));
  EXPECT_THAT(server.Requests(), ::testing::Contains("/icon.png"));
  EXPECT_TRUE(form->pnlBookmarks->isVisible());

  const QString without = server.Url("site-b.test", "/without");
  form->Navigate(without);
  ASSERT_TRUE(WaitForPage(without));
  // Added by the toolbar button this time, without the box having the focus.
  form->btnBookmark->click();
  ASSERT_TRUE(WaitFor([&] { return config.BookmarkRoot()->Children().Count() == 2; }));
  node = config.BookmarkRoot()->Children()[1];
  EXPECT_EQ(node->Name(), "site-b.test"); // no title: the host name
  EXPECT_EQ(node->Path(), without);
  EXPECT_TRUE(node->IconData().isEmpty());
  // Both bookmarks are also in the database, not only in the config in memory.
  TMenuConfig stored;
  stored.LoadFromDB(db);
  EXPECT_EQ(stored.BookmarkRoot()->Children().Count(), 2);
}

TEST_F(ToolbarTest, ContextMenuItemsAreMeasuredAtTheMenuFontSize) {
  QMenu *menu = form->popBrowser;
  const QFontMetrics metrics(menu->font());
  ASSERT_EQ(menu->font().pointSize(), form->MenuFontSize());
  int items = 0;
  // Each item is measured at the menu's font. Its height is the line height plus 14, and its width
  // is at least the text advance plus 32. Separators are 8 high, except a trailing one.
  for (QAction *a : menu->actions()) {
    const QRect r = menu->actionGeometry(a);
    if (a->isSeparator()) {
      if (a != menu->actions().last()) { // a trailing separator is never shown
        EXPECT_EQ(r.height(), 8);
      }
    } else {
      EXPECT_EQ(r.height(), metrics.height() + 14) << a->text().toStdString();
      EXPECT_GE(r.width(), metrics.horizontalAdvance(a->text()) + 32) << a->text().toStdString();
      ++items;
    }
  }
  EXPECT_EQ(items, 6);
}

TEST_F(ToolbarTest, NavigationPopupStaysInsideTheWorkArea) {
  QScreen *screen = form->screen();
  const QRect area = screen->availableGeometry();
  const struct {
    QPoint at;
    const char *what;
  } cases[] = {
      {area.center(), "middle"},
      {QPoint(area.right() - 3, area.center().y()), "right edge"},
      {QPoint(area.center().x(), area.bottom() - 3), "bottom edge"},
      {area.bottomRight(), "corner"},
  };
  for (const auto &c : cases) {
    // At the middle, at both edges and at the corner of the available area, the popup must lie
    // inside that area. Its top-left corner must be where PlacePopupInWorkArea puts it.
    form->SetPopupPos(c.at);
    form->ShowNavPopup();
    QWidget *popup = form->NavPopup();
    ASSERT_TRUE(popup) << c.what;
    ASSERT_TRUE(WaitFor([&] { return popup->isVisible(); })) << c.what;
    EXPECT_TRUE(area.contains(popup->geometry())) << c.what;
    EXPECT_EQ(popup->geometry().topLeft(), PlacePopupInWorkArea(c.at, popup->size(), area)) << c.what;
  }
  // The QPointer clears itself if the popup is deleted.
  QPointer<QWidget> popup = form->NavPopup();
  ASSERT_TRUE(popup);
  // Integer division: at font size 12, S is 36 and M is 4 (36/8 = 4.5 rounds down), so the popup
  // is 116 wide and 124 high.
  const int S = 3 * form->MenuFontSize(), M = S / 8;
  EXPECT_EQ(popup->size(), QSize(3 * S + 2 * M, 3 * S + 4 * M));
  QStringList tags;
  for (QToolButton *b : popup->findChildren<QToolButton *>())
    tags << b->property("tag").toString() + ":" + b->text();
  // There are five buttons, tagged 1 to 5, and only the search button (4) has text.
  EXPECT_THAT(tags, ::testing::UnorderedElementsAre("1:", "2:", "3:", "4:DuckDuckGo", "5:"));
  tvtest::SaveScreenshot(*popup, "browser_nav_popup");
  // Clicking reload (tag 2) also closes the popup.
  form->NavPopupButtonClick(2);
  EXPECT_EQ(form->NavPopup(), nullptr);
}

} // namespace
