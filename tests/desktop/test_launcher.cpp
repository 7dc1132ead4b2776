// The launcher icon: zones, clicks on the two triangles, dragging, Ctrl+wheel,
// the stored place, drops, the taskbar round trip and its painting.
#include "desktop/frm_launcher.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <gmock/gmock.h>

#include <memory>
#include <vector>

namespace {

// Records each call as a string in `calls`, so tests can check the order with ElementsAre.
// `visible` changes with ShowMenuAt and HideMenu, so the launcher's toggle sees the state it just
// set.
struct FakeMenu : ILauncherMenuWindow {
  bool visible = false;
  std::vector<QString> calls;
  QStringList refuse; // file names the fake refuses
  bool Visible() const override { return visible; }
  void ShowMenuAt(int l, int t) override {
    visible = true;
    calls.push_back(QStringLiteral("ShowMenuAt %1,%2").arg(l).arg(t));
  }
  void HideMenu() override {
    visible = false;
    calls.push_back(QStringLiteral("HideMenu"));
  }
  void ShowSettings() override { calls.push_back(QStringLiteral("ShowSettings")); }
  void ShowAbout() override { calls.push_back(QStringLiteral("ShowAbout")); }
  bool Add(const char *what, const QString &f) {
    calls.push_back(QLatin1String(what) + QLatin1Char(' ') + QFileInfo(f).fileName());
    return !refuse.contains(QFileInfo(f).fileName());
  }
  bool AddAppFromLink(const QString &f) override { return Add("App", f); }
  bool AddBookmarkFromURL(const QString &f) override { return Add("Bookmark", f); }
  bool AddFileFromDrop(const QString &f) override { return Add("File", f); }
};

// Stands in for the browser window. Each call is logged in order and flips `visible`, so a second
// triangle click sees the window it just showed or hid.
struct FakeBrowser : ILauncherBrowserWindow {
  bool visible = false;
  std::vector<QString> calls;
  bool Visible() const override { return visible; }
  void HideWithPause() override {
    visible = false;
    calls.push_back(QStringLiteral("HideWithPause"));
  }
  void ShowAndResume() override {
    visible = true;
    calls.push_back(QStringLiteral("ShowAndResume"));
  }
};

// The launcher's settings file. Tests delete it to start from defaults, or read it back to see
// what a drag or resize stored.
QString IniPath() {
  return tvplatform::JoinPath(tvplatform::AppDataDir(), QStringLiteral("tavik.ini"));
}

// Writes every pair as an integer in the "Launcher" section and saves once at the end. The form
// built afterwards then loads these values as its stored place and size.
void WriteLauncherIni(const std::vector<std::pair<QString, int>> &keys) {
  tvplatform::IniFile ini(IniPath());
  for (const auto &[k, v] : keys)
    ini.WriteInteger(QStringLiteral("Launcher"), k, v);
  ini.Save();
}

// Builds a synthetic mouse event whose global position is mapped from the widget position. On a
// release no button is held; otherwise the given button is. sendEvent delivers it synchronously,
// so the next assertion already sees its effect.
void Mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
  const Qt::MouseButtons buttons =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent ev(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, mods);
  QApplication::sendEvent(w, &ev);
}

void Click(QWidget *w, QPoint pos) {
  Mouse(w, QEvent::MouseButtonPress, pos);
  Mouse(w, QEvent::MouseButtonRelease, pos);
}

// Sends a vertical wheel step at (20,20). The accepted flag is cleared first, so the return value
// tells whether the launcher itself accepted the event.
bool Wheel(QWidget *w, int delta, Qt::KeyboardModifiers mods) {
  const QPointF p(20, 20);
  QWheelEvent ev(p, w->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                 false);
  ev.setAccepted(false);
  QApplication::sendEvent(w, &ev);
  return ev.isAccepted();
}

class LauncherTest : public ::testing::Test {
protected:
  // Every test gets the same application font. The settings file is removed, so no stored place or
  // size leaks in from an earlier test.
  void SetUp() override {
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    QFile::remove(IniPath());
  }
  // A shown launcher wired to the two fakes (either can be left out).
  std::unique_ptr<TLauncherForm> Make(bool withMenu = true, bool withBrowser = true) {
    auto f = std::make_unique<TLauncherForm>();
    // The callbacks hand back the fixture's fakes. Leaving one unassigned is how tests model a
    // missing menu or browser window.
    if (withMenu) f->MenuWindow = [this] { return &menu; };
    if (withBrowser) f->BrowserWindow = [this] { return &browser; };
    f->show();
    return f;
  }
  FakeMenu menu;
  FakeBrowser browser;
};

// Worked cases: 7*48/72 = 4.67 gives 5; 3*1/2 = 1.5 gives 2; -1*1/2 = -0.5 gives -1; 5*10/-4 =
// -12.5 gives -13. Division by zero yields -1.
TEST(LauncherGeometry, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int a, b, c, want;
  };
  const Case cases[] = {{32, 72, 72, 32}, {7, 48, 72, 5}, {7, 128, 72, 12}, {12, 128, 72, 21}, {2, 48, 72, 1},
                        {1, 1, 2, 1},     {-1, 1, 2, -1}, {3, 1, 2, 2},     {5, 10, -4, -13},  {1, 1, 0, -1}};
  for (const Case &c : cases)
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(LauncherGeometry, SquirclePointsLieOnTheSuperellipse) {
  // Centre (36,36), radius 36, 128 points. Index 0 is at angle zero and index 32 a quarter turn
  // later at (36,72), so the points run clockwise on screen.
  const QPolygon pts = GetSquirclePoints(36, 36, 36, 128);
  ASSERT_EQ(pts.size(), 128);
  EXPECT_EQ(pts[0], QPoint(72, 36));
  EXPECT_EQ(pts[32], QPoint(36, 72));
  EXPECT_EQ(pts[64], QPoint(0, 36));
  EXPECT_EQ(pts[96], QPoint(36, 0));
  // At 45 degrees the squircle reaches much further than a circle would
  // (r * sqrt(cos 45) = 30.27 from the centre instead of 25.46).
  EXPECT_EQ(pts[16], QPoint(66, 66));
  for (const QPoint &p : pts) {
    const double x = (p.x() - 36) / 36.0, y = (p.y() - 36) / 36.0;
    // Each point must satisfy x^4 + y^4 = 1 after scaling to the unit square. The 0.12 tolerance
    // absorbs rounding to whole pixels.
    EXPECT_NEAR(x * x * x * x + y * y * y * y, 1.0, 0.12) << p.x() << "," << p.y();
  }
}

// Zone 0 is outside the widget, 1 is the lower-left triangle (menu) and 2 the upper-right one
// (browser). Zone 3 is the body, and it includes the corners the mask cuts away. At size 72 the
// triangles start at 50, at 48 at 32, and at 128 at 92. At (50,71) both thresholds are met and the
// answer is 2.
TEST_F(LauncherTest, HitZonesAtEachSize) {
  auto f = Make();
  struct Case {
    int size, x, y, zone;
  };
  const Case cases[] = {{72, 49, 49, 3},  {72, 50, 0, 2},   {72, 71, 71, 2},  {72, 50, 71, 2},
                        {72, 49, 50, 1},  {72, 0, 71, 1},   {72, 0, 0, 3},    {72, -1, 10, 0},
                        {72, 10, -1, 0},  {72, 72, 10, 0},  {72, 10, 72, 0},  {48, 32, 10, 2},
                        {48, 31, 31, 3},  {48, 10, 32, 1},  {128, 92, 10, 2}, {128, 91, 91, 3},
                        {128, 10, 92, 1}, {128, 127, 0, 2}, {128, 128, 0, 0}};
  for (const Case &c : cases) {
    // Steps the size with Ctrl+wheel, one step per event, until it equals the case's size, growing
    // or shrinking as needed.
    while (f->LauncherSize() != c.size) {
      bool handled = false;
      f->FormMouseWheel(Qt::ControlModifier, c.size > f->LauncherSize() ? 120 : -120, handled);
    }
    EXPECT_EQ(f->HitZone(c.x, c.y), c.zone) << "S=" << c.size << " " << c.x << "," << c.y;
  }
}

TEST_F(LauncherTest, TrianglesSwitchBetweenMenuAndBrowser) {
  auto f = Make();
  f->move(100, 120);
  const QPoint menuTriangle(36, 60), browserTriangle(60, 36);

  // With the browser visible, the menu triangle first hides the browser and then opens the menu.
  // The menu appears at (100,192), which is the launcher's left edge and top 120 plus its height
  // of 72.
  browser.visible = true;
  Click(f.get(), menuTriangle);
  EXPECT_THAT(browser.calls, ::testing::ElementsAre("HideWithPause"));
  EXPECT_THAT(menu.calls, ::testing::ElementsAre("ShowMenuAt 100,192"));
  // A second click on the same triangle closes what the first opened.
  Click(f.get(), menuTriangle);
  EXPECT_EQ(menu.calls.back(), "HideMenu");
  EXPECT_FALSE(menu.visible);

  menu.calls.clear();
  browser.calls.clear();
  menu.visible = true;
  Click(f.get(), browserTriangle);
  EXPECT_THAT(menu.calls, ::testing::ElementsAre("HideMenu"));
  EXPECT_THAT(browser.calls, ::testing::ElementsAre("ShowAndResume"));
  Click(f.get(), browserTriangle);
  EXPECT_EQ(browser.calls.back(), "HideWithPause");
  // Clicks on the triangles never start a drag.
  EXPECT_FALSE(f->Dragging());

  // The middle button does nothing; the right one opens the popup only.
  menu.calls.clear();
  Mouse(f.get(), QEvent::MouseButtonPress, menuTriangle, Qt::MiddleButton);
  EXPECT_TRUE(menu.calls.empty());
  Mouse(f.get(), QEvent::MouseButtonPress, menuTriangle, Qt::RightButton);
  EXPECT_TRUE(f->Popup()->isVisible());
  EXPECT_TRUE(menu.calls.empty());
  f->Popup()->hide();
}

TEST_F(LauncherTest, ClicksWithoutTheOtherWindowsDoNothing) {
  auto f = Make(false, false);
  Click(f.get(), QPoint(36, 60));
  Click(f.get(), QPoint(60, 36));
  f->SettingsClick();
  f->AboutClick();
  // Only the browser exists: the menu triangle still hides it.
  f->BrowserWindow = [this] { return &browser; };
  browser.visible = true;
  Click(f.get(), QPoint(36, 60));
  EXPECT_THAT(browser.calls, ::testing::ElementsAre("HideWithPause"));
}

// The popup holds three commands with a separator after the first. Settings and About are passed
// on to the menu window, and the first item minimises the launcher to the taskbar.
TEST_F(LauncherTest, PopupItemsInOrder) {
  auto f = Make();
  const QList<QAction *> items = f->Popup()->actions();
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0]->text(), "Minimaliseer naar taakbalk");
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2]->text(), "Instellingen...");
  EXPECT_EQ(items[3]->text(), "Over Tavik...");
  items[2]->trigger();
  items[3]->trigger();
  EXPECT_THAT(menu.calls, ::testing::ElementsAre("ShowSettings", "ShowAbout"));
  items[0]->trigger();
  EXPECT_TRUE(f->IsMinimizedToTaskbar());
}

TEST_F(LauncherTest, DragMovesAndSavesOrJumpsHomeWhenOffScreen) {
  auto f = Make();
  f->move(200, 150);
  // A press on the body starts a drag. Moving by (10,20) moves the window by the same amount, and
  // the release stores Left, Top and Size.
  Mouse(f.get(), QEvent::MouseButtonPress, QPoint(49, 49));
  EXPECT_TRUE(f->Dragging());
  Mouse(f.get(), QEvent::MouseMove, QPoint(59, 69));
  EXPECT_EQ(f->pos(), QPoint(210, 170));
  Mouse(f.get(), QEvent::MouseButtonRelease, QPoint(59, 69));
  EXPECT_FALSE(f->Dragging());
  {
    const tvplatform::IniFile ini(IniPath());
    EXPECT_EQ(ini.ReadInteger("Launcher", "Left", -1), 210);
    EXPECT_EQ(ini.ReadInteger("Launcher", "Top", -1), 170);
    EXPECT_EQ(ini.ReadInteger("Launcher", "Size", -1), 72);
  }

  // The centre exactly on the work area's right edge counts as outside.
  const QRect area = QApplication::primaryScreen()->availableGeometry();
  Mouse(f.get(), QEvent::MouseButtonPress, QPoint(10, 10));
  // The window starts at x = 210 and the press was at x = 10. Moving to 10 + area.right()+1-36-210
  // puts x at area.right()+1-36, so the centre, 36 further, lands one pixel past the work area.
  Mouse(f.get(), QEvent::MouseMove, QPoint(10 + area.right() + 1 - 36 - 210, 10));
  EXPECT_EQ(f->x() + 36, area.right() + 1);
  Mouse(f.get(), QEvent::MouseButtonRelease, QPoint(0, 0));
  // Releasing with the centre outside sends the launcher back to its home at (10,10) and stores
  // that place. The file is written with mode 0600.
  EXPECT_EQ(f->pos(), QPoint(10, 10));
  const tvplatform::IniFile ini(IniPath());
  EXPECT_EQ(ini.ReadInteger("Launcher", "Left", -1), 10);
  EXPECT_EQ(ini.ReadInteger("Launcher", "Top", -1), 10);
  EXPECT_EQ(tvtest::FileMode(IniPath()), 0600u);
}

TEST_F(LauncherTest, CtrlWheelResizesAroundTheCentre) {
  auto f = Make();
  f->move(300, 300);
  // Without Ctrl the wheel is not accepted, and nothing changes or gets saved.
  EXPECT_FALSE(Wheel(f.get(), 120, Qt::NoModifier));
  EXPECT_EQ(f->LauncherSize(), 72);
  EXPECT_FALSE(QFile::exists(IniPath()));

  // Ctrl+wheel down shrinks the launcher by 8 to 64. The position moves from 300 to 304, keeping
  // the centre at 336 (300+36 = 304+32), and the new size is saved at once.
  EXPECT_TRUE(Wheel(f.get(), -120, Qt::ControlModifier));
  EXPECT_EQ(f->LauncherSize(), 64);
  EXPECT_EQ(f->size(), QSize(64, 64));
  EXPECT_EQ(f->pos(), QPoint(304, 304)); // centre stays at 336,336
  EXPECT_EQ(tvplatform::IniFile(IniPath()).ReadInteger("Launcher", "Size", -1), 64);

  // Twenty steps upward exceed the limit. The size stops at 128.
  for (int i = 0; i < 20; ++i)
    Wheel(f.get(), 120, Qt::ControlModifier);
  EXPECT_EQ(f->LauncherSize(), 128);
  const QPoint at128 = f->pos();
  // At the limit the event is still accepted, but neither size nor place changes. The mask is
  // rebuilt to span the larger window.
  EXPECT_TRUE(Wheel(f.get(), 120, Qt::ControlModifier)); // at the limit: still handled
  EXPECT_EQ(f->LauncherSize(), 128);
  EXPECT_EQ(f->pos(), at128);
  EXPECT_FALSE(f->mask().isEmpty());
  EXPECT_TRUE(f->mask().contains(QPoint(64, 64)));
  EXPECT_GE(f->mask().boundingRect().width(), 127);
}

TEST_F(LauncherTest, StoredPlaceAndSizeAreLoadedWithinLimits) {
  struct Case {
    std::vector<std::pair<QString, int>> keys; // empty: no file at all
    QPoint pos;
    int size;
  };
  // Size is clamped to 48..128, so 200 gives 128 and 10 gives 48. A missing Top falls back to 10
  // while a stored Left is kept. A place on no screen, or the one at Left -60, goes home to
  // (10,10), but a valid stored size is still used.
  const Case cases[] = {
      {{}, {10, 10}, 72},
      {{{"Left", 120}, {"Top", 80}, {"Size", 96}}, {120, 80}, 96},
      {{{"Size", 200}}, {10, 10}, 128},
      {{{"Size", 10}}, {10, 10}, 48},
      {{{"Left", 50}}, {50, 10}, 72},
      {{{"Left", 30000}, {"Top", 30000}, {"Size", 64}}, {10, 10}, 64}, // on no screen
      {{{"Left", -60}, {"Top", 40}}, {10, 10}, 72},
  };
  for (const Case &c : cases) {
    QFile::remove(IniPath());
    if (!c.keys.empty()) WriteLauncherIni(c.keys);
    auto f = Make();
    EXPECT_EQ(f->pos(), c.pos) << c.keys.size();
    EXPECT_EQ(f->LauncherSize(), c.size);
    EXPECT_EQ(f->size(), QSize(c.size, c.size));
  }
  // Loading never writes the file back.
  QFile::remove(IniPath());
  auto f = Make();
  EXPECT_FALSE(QFile::exists(IniPath()));
  EXPECT_EQ(f->SettingsFile(), IniPath());
}

class LauncherDropTest : public LauncherTest {
protected:
  // Each test gets an emptied "drops" folder below the temporary folder, so files from an earlier
  // run cannot interfere.
  void SetUp() override {
    LauncherTest::SetUp();
    dir = QDir(tvplatform::TempDir()).filePath(QStringLiteral("drops"));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
  }
  QString Touch(const QString &name, const QByteArray &content = "x") {
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }
  // Sends a drag-enter and then a drop carrying file URLs at (30,30). The enter must be accepted,
  // or a real drag would never reach the drop.
  void Drop(QWidget *w, const QStringList &paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &p : paths)
      urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(30, 30), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(30, 30), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
  }
  QString dir;
};

TEST_F(LauncherDropTest, LinksShortcutsAndDocumentsBecomeItems) {
  auto f = Make();
  // Case does not matter for .LNK. The .url file becomes a bookmark and the plain document becomes
  // a file. A .desktop entry counts as an app when its Type is Application and as a bookmark when
  // it is Link.
  const QString lnk = Touch("Editor.LNK"), url = Touch("site.url"), doc = Touch("notes.txt");
  const QString app = Touch("tool.desktop", "[Desktop Entry]\nType=Application\nExec=tool\n");
  const QString web = Touch("page.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org/\n");
  Drop(f.get(), {lnk, url, doc, app, web});
  EXPECT_THAT(menu.calls, ::testing::ElementsAre("App Editor.LNK", "Bookmark site.url", "File notes.txt",
                                                 "App tool.desktop", "Bookmark page.desktop"));
  // The links are gone; the document is the menu window's to move.
  for (const QString &p : {lnk, url, app, web})
    EXPECT_FALSE(QFile::exists(p)) << p.toStdString();
  EXPECT_TRUE(QFile::exists(doc));
  // An accepted drop lights the highlight and starts a 500 ms timer.
  EXPECT_TRUE(f->DropHighlight());
  EXPECT_TRUE(f->DropTimer()->isActive());
  EXPECT_EQ(f->DropTimer()->interval(), 500);

  QElapsedTimer clock;
  clock.start();
  // The loop serves events for up to 3 s. The highlight must clear no sooner than about 400 ms,
  // and the timer must then be stopped instead of repeating.
  while (f->DropHighlight() && clock.elapsed() < 3000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(f->DropHighlight());
  EXPECT_GE(clock.elapsed(), 400);
  EXPECT_FALSE(f->DropTimer()->isActive());
}

TEST_F(LauncherDropTest, RefusedDropsStayAndDoNotHighlight) {
  auto f = Make();
  const QString lnk = Touch("broken.lnk"), url = Touch("nourl.URL"), doc = Touch("locked.pdf");
  menu.refuse = {"broken.lnk", "nourl.URL", "locked.pdf"};
  // Calls the drop handler directly, bypassing the drag events. Nothing the fake refuses is
  // deleted, and nothing is lit.
  f->WMDropFiles({lnk, url, doc});
  // A refused link is not offered as a document.
  EXPECT_THAT(menu.calls, ::testing::ElementsAre("App broken.lnk", "Bookmark nourl.URL", "File locked.pdf"));
  for (const QString &p : {lnk, url, doc})
    EXPECT_TRUE(QFile::exists(p));
  EXPECT_FALSE(f->DropHighlight());
  EXPECT_FALSE(f->DropTimer()->isActive());

  // One success among refusals highlights; a file whose folder has a dot is
  // no link.
  QDir().mkpath(QDir(dir).filePath("a.lnk"));
  const QString plain = QDir(dir).filePath("a.lnk/readme");
  QFile(plain).open(QIODevice::WriteOnly);
  // The link is still refused, but the readme is added as a file: only the file's own name decides
  // the kind, not its folder's. This single success is enough to light the highlight.
  f->WMDropFiles({lnk, plain});
  EXPECT_EQ(menu.calls.back(), "File readme");
  EXPECT_TRUE(f->DropHighlight());

  // Without a menu window nothing is added or deleted.
  auto lone = Make(false, true);
  // Without a menu window nothing is offered, so the link stays on disk and the launcher stays
  // unlit.
  lone->WMDropFiles({lnk, doc});
  EXPECT_TRUE(QFile::exists(lnk));
  EXPECT_FALSE(lone->DropHighlight());
}

TEST_F(LauncherTest, TaskbarRoundTripKeepsPlaceAndShape) {
  auto f = Make();
  f->move(140, 90);
  // The launcher is a frameless tool window that stays on top and does not take focus when shown.
  ASSERT_TRUE(f->windowType() == Qt::Tool);
  EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(f->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(f->testAttribute(Qt::WA_ShowWithoutActivating));
  const QRegion shape = f->mask();

  // A double click on a triangle is two clicks: the menu opens and closes.
  Mouse(f.get(), QEvent::MouseButtonPress, QPoint(36, 60));
  Mouse(f.get(), QEvent::MouseButtonRelease, QPoint(36, 60));
  Mouse(f.get(), QEvent::MouseButtonDblClick, QPoint(36, 60));
  Mouse(f.get(), QEvent::MouseButtonRelease, QPoint(36, 60));
  EXPECT_THAT(menu.calls, ::testing::ElementsAre("ShowMenuAt 140,162", "HideMenu"));
  EXPECT_FALSE(f->IsMinimizedToTaskbar());

  // A double click on the body goes to the taskbar.
  Mouse(f.get(), QEvent::MouseButtonPress, QPoint(20, 20));
  Mouse(f.get(), QEvent::MouseButtonRelease, QPoint(20, 20));
  Mouse(f.get(), QEvent::MouseButtonDblClick, QPoint(20, 20));
  EXPECT_TRUE(f->IsMinimizedToTaskbar());
  EXPECT_FALSE(f->Dragging());
  EXPECT_EQ(f->windowType(), Qt::Window);
  EXPECT_EQ(f->windowTitle(), "Tavik Launcher");
  EXPECT_FALSE(f->windowIcon().isNull());
  Mouse(f.get(), QEvent::MouseButtonRelease, QPoint(20, 20));
  QFile::remove(IniPath()); // the first click on the body ended a (null) drag

  // Other system commands are not ours; the restore command is.
  EXPECT_FALSE(f->WMSysCommand(0xF020));
  EXPECT_TRUE(f->IsMinimizedToTaskbar());
  f->move(400, 400); // where the window manager parks a minimised window
  // Restoring brings back the tool window at the place it had before minimising, ignoring where
  // the window manager moved it. The squircle mask is restored too, and neither direction writes
  // the settings file.
  EXPECT_TRUE(f->WMSysCommand(0xF122));
  EXPECT_FALSE(f->IsMinimizedToTaskbar());
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(f->pos(), QPoint(140, 90));
  EXPECT_TRUE(f->windowType() == Qt::Tool);
  EXPECT_EQ(f->mask(), shape);
  EXPECT_FALSE(QFile::exists(IniPath())); // neither direction saves

  // The same through the public pair.
  f->MinimizeToTaskbar();
  EXPECT_TRUE(f->IsMinimizedToTaskbar());
  f->RestoreFromTaskbar();
  EXPECT_FALSE(f->IsMinimizedToTaskbar());
  EXPECT_EQ(f->pos(), QPoint(140, 90));
}

TEST_F(LauncherTest, TaskbarButtonRestoresTheSquircle) {
  auto f = Make();
  f->move(60, 70);
  f->MinimizeToTaskbar();
  // What the window manager does when the taskbar button is clicked.
  f->setWindowState(Qt::WindowNoState);
  QElapsedTimer clock;
  clock.start();
  while (!(f->windowType() == Qt::Tool) && clock.elapsed() < 2000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(f->windowType() == Qt::Tool);
  EXPECT_EQ(f->pos(), QPoint(60, 70));
  EXPECT_FALSE(f->IsMinimizedToTaskbar());
}

// Saves what the screen shows of the launcher: its painting cut to its shape.
void Shot(QWidget *w, const char *name) {
  // The image starts transparent and only the masked region is rendered, so everything outside the
  // squircle stays transparent in the saved file.
  QImage img(w->size(), QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  w->render(&img, QPoint(), w->mask());
  EXPECT_TRUE(img.save(QDir(tvtest::ArtifactsDir()).filePath(name)));
}

TEST_F(LauncherTest, PaintsSquircleIconTrianglesAndHighlight) {
  auto f = Make();
  const QImage plain = f->grab().toImage();
  ASSERT_EQ(plain.size(), QSize(72, 72));
  QDir().mkpath(tvtest::ArtifactsDir());
  Shot(f.get(), "launcher.png");
  // The samples check the default 72-pixel painting: black triangles, a white squircle and a
  // non-white icon. The mask drops (1,1) but keeps (8,8).
  EXPECT_EQ(plain.pixelColor(60, 36), QColor(Qt::black)); // browser triangle
  EXPECT_EQ(plain.pixelColor(36, 56), QColor(Qt::black)); // menu triangle
  EXPECT_EQ(plain.pixelColor(8, 36), QColor(Qt::white));  // squircle, left of the icon
  EXPECT_NE(plain.pixelColor(28, 40), QColor(Qt::white)); // the icon
  EXPECT_FALSE(f->mask().contains(QPoint(1, 1)));
  EXPECT_TRUE(f->mask().contains(QPoint(8, 8))); // a circle would cut this corner

  const QString doc = QDir(tvplatform::TempDir()).filePath("highlight.txt");
  QFile(doc).open(QIODevice::WriteOnly);
  // One accepted drop repaints the squircle light green, while the triangles stay black.
  f->WMDropFiles({doc});
  const QImage lit = f->grab().toImage();
  Shot(f.get(), "launcher_drop.png");
  EXPECT_EQ(lit.pixelColor(8, 36), QColor(0xC0, 0xFF, 0xC0));
  EXPECT_EQ(lit.pixelColor(60, 36), QColor(Qt::black));

  // One timer tick clears the highlight.
  f->DropTimerTick();
  EXPECT_FALSE(f->DropHighlight());
  bool handled = false;
  // Seven steps of 8 take the size from 72 to 128, the upper limit.
  for (int i = 0; i < 7; ++i)
    f->FormMouseWheel(Qt::ControlModifier, 120, handled);
  ASSERT_EQ(f->LauncherSize(), 128);
  Shot(f.get(), "launcher_128.png");
}

TEST_F(LauncherTest, UnreadableIconFileFallsBackToTheApplicationIcon) {
  // The test places a bad icon file beside the program and removes it once the form exists.
  const QString ico = QDir(tvplatform::ProgramDir()).filePath("tavik.ico");
  ASSERT_FALSE(QFile::exists(ico)) << "test expects no icon asset beside the test program";
  {
    QFile bad(ico);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not an icon at all");
  }
  auto f = Make();
  QFile::remove(ico);
  // Even with an unreadable icon file, the form has an icon, its mask, all four popup entries,
  // drop acceptance and its 500 ms drop timer.
  EXPECT_FALSE(f->TavikIcon().isNull());
  EXPECT_FALSE(f->mask().isEmpty());
  EXPECT_EQ(f->Popup()->actions().size(), 4);
  EXPECT_TRUE(f->acceptDrops());
  EXPECT_EQ(f->DropTimer()->interval(), 500);
}

} // namespace
