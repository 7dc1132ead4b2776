// The program's windows together on a real X server with a window manager:
// the menu window, the browser and the launcher linked as the program links
// them, driven by real pointer input (XTest) and by a real second start of
// the program. State is read as a taskbar reads it, from the window
// manager's properties.
#include "browser/frm_bookmarkbar.h"
#include "browser/frm_credpicker.h"
#include "browser/frm_fullbrowser.h"
#include "browser/frm_pagedialog.h"
#include "desktop/frm_launcher.h"
#include "desktop/frm_main.h"
#include "desktop/frm_password.h"
#include "desktop/tv_commandline.h"
#include "desktop/tv_sessionlock.h"
#include "desktop/tv_startup.h"
#include "desktop/tv_windowlinks.h"
#include "platform/folders.h"
#include "platform/handover.h"
#include "platform/instance_lock.h"
#include "platform/session_watcher.h"
#include "platform/webview/web_test_support.h"
#include "store/tv_database.h"
#include "store/tv_menuconfig.h"
#include "support/x11_desktop.h"
#include "vault/vault_test_util.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <gmock/gmock.h>

#include <X11/keysym.h>

#include <functional>

namespace {

constexpr int kWaitMs = 5000;
constexpr int kNormal = 1, kIconic = 3;

uint32_t Win(const QWidget *w) {
  return uint32_t(w->window()->winId());
}

class X11Program : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(Desktop.Connected());
    ASSERT_TRUE(Desktop.CanFakeInput());
    ASSERT_TRUE(qEnvironmentVariable("XDG_CONFIG_HOME").contains("/testhome/")) << "run through ctest";
    QDir(tvplatform::AppDataDir()).removeRecursively();
    tvplatform::AppDataDir();
    AppDatabase = new TTavikDB();
    MainForm = new TMainForm();
    FullBrowserForm = new TFullBrowserForm();
    LauncherForm = new TLauncherForm();
    LinkProgramWindows();
    FullBrowserForm->LauncherWindow = [] { return static_cast<QWidget *>(LauncherForm); };
    LauncherForm->show();
    auto vault = tvtest::CheapVault();
    vault->NewVault("pass phrase", tvplatform::JoinPath(tvplatform::AppDataDir(), "tavik.vault"));
    vault->Save();
    MainForm->InitVault(std::move(vault));
    ASSERT_TRUE(Settled(kNormal));
  }
  void TearDown() override {
    MainForm->hide();
    MainForm->SetLauncher(nullptr);
    FreeGlobal(LauncherForm);
    FreeGlobal(FullBrowserForm);
    FreeGlobal(MainForm);
    FreeGlobal(AppDatabase);
  }

  // The launcher as the window manager and a taskbar see it, once it is in
  // the state asked for: mapped and Normal with a Normal start hint, or
  // Iconic and unmapped.
  bool Settled(int AState) {
    return QTest::qWaitFor(
        [&] {
          const uint32_t w = Win(LauncherForm);
          const bool viewable = Desktop.Viewable(w);
          return Desktop.WmState(w) == AState && viewable == (AState == kNormal) &&
                 (AState != kNormal || Desktop.StartHint(w) == kNormal);
        },
        kWaitMs);
  }
  std::string LauncherState() {
    const uint32_t w = Win(LauncherForm);
    return QString("viewable %1, WM_STATE %2, start hint %3, stack %4 (browser %5), %6")
        .arg(Desktop.Viewable(w))
        .arg(Desktop.WmState(w))
        .arg(Desktop.StartHint(w))
        .arg(Desktop.StackIndex(w))
        .arg(FullBrowserForm->isVisible() ? Desktop.StackIndex(Win(FullBrowserForm)) : -2)
        .arg(Desktop.NetWmState(w).join(' '))
        .toStdString();
  }
  bool AboveBrowser() {
    return QTest::qWaitFor(
        [&] {
          const int browser = Desktop.StackIndex(Win(FullBrowserForm));
          return browser >= 0 && Desktop.StackIndex(Win(LauncherForm)) > browser;
        },
        kWaitMs);
  }
  // The browser shown and managed again after a change of its full screen,
  // covering the whole screen or not.
  bool BrowserManaged(bool AFullScreen) {
    return QTest::qWaitFor(
        [&] {
          const uint32_t w = Win(FullBrowserForm);
          const bool whole = Desktop.RootGeometry(w) == FullBrowserForm->screen()->geometry();
          return Desktop.Viewable(w) && Desktop.StackIndex(w) >= 0 && whole == AFullScreen;
        },
        kWaitMs);
  }
  QPoint LauncherBody() {
    const QRect r = Desktop.RootGeometry(Win(LauncherForm));
    return r.topLeft() + QPoint(r.width() / 3, r.height() / 3);
  }
  // A click on the item of a popup menu once it shows on the screen.
  bool ClickMenuItem(QMenu *AMenu, const QString &AText) {
    if (!QTest::qWaitFor([&] { return AMenu->isVisible() && Desktop.Viewable(Win(AMenu)); }, kWaitMs))
      return false;
    for (QAction *a : AMenu->actions())
      if (a->text() == AText) {
        const QPoint at = Desktop.RootGeometry(Win(AMenu)).topLeft() + AMenu->actionGeometry(a).center();
        Desktop.Click(at.x(), at.y());
        return true;
      }
    return false;
  }
  // A second start of the program: without arguments it hands a restore
  // over, with an address that address.
  void SecondStart(const QStringList &AArgs = {}) {
    QProcess tavik;
    tavik.start(QDir(qEnvironmentVariable("TAVIK_BIN_DIR")).filePath("tavik"), AArgs);
    // Served meanwhile: the instance it hands over to is this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tavik.state() == QProcess::NotRunning; }, kWaitMs));
    ASSERT_EQ(tavik.exitCode(), 0) << tavik.readAllStandardError().toStdString();
  }

  // The launcher's right triangle, which shows or hides the browser.
  void ClickBrowserTriangle() {
    const QRect r = Desktop.RootGeometry(Win(LauncherForm));
    const int S = r.width(), e = 12 * S / 72, c = 7 * S / 72;
    Desktop.Click(r.left() + S - e - c / 2, r.top() + S / 2);
  }
  // The bottom one, which opens or closes the menu window.
  void ClickMenuTriangle() {
    const QRect r = Desktop.RootGeometry(Win(LauncherForm));
    const int S = r.width(), e = 12 * S / 72, c = 7 * S / 72;
    Desktop.Click(r.left() + S / 2, r.top() + S - e - c / 2);
  }
  // The passphrase dialog of a lock, answered with real keys once it is on
  // the screen; AAtTheDialog runs first. AAsked turns true then. It waits in
  // no loop of its own: the lock may have to end a question first.
  std::unique_ptr<QTimer> AnswerPassphrase(bool &AAsked, std::function<void()> AAtTheDialog = {}) {
    auto poll = std::make_unique<QTimer>();
    QTimer *timer = poll.get();
    QObject::connect(timer, &QTimer::timeout, [this, timer, &AAsked, AAtTheDialog] {
      auto *dialog = qobject_cast<TPasswordForm *>(QApplication::activeModalWidget());
      if (!dialog || !Desktop.Viewable(Win(dialog))) return;
      timer->stop();
      AAsked = true;
      if (AAtTheDialog) AAtTheDialog();
      const QPoint field = dialog->edtPassword->mapToGlobal(dialog->edtPassword->rect().center());
      Desktop.Click(field.x(), field.y());
      if (!QTest::qWaitFor([&] { return dialog->edtPassword->hasFocus(); }, kWaitMs)) {
        dialog->reject(); // typed keys would go elsewhere: the lock fails
        return;
      }
      Desktop.Type("pass phrase");
      Desktop.Key(XK_Return);
    });
    poll->start(50);
    return poll;
  }
  // True once a lock has ended with the vault open again.
  bool UnlockedAgain(const bool &AAsked) {
    (void)QTest::qWaitFor([&] { return AAsked && !MainForm->Locking(); }, 8 * kWaitMs);
    return AAsked && MainForm->Unlocked();
  }
  // The screen saver starts, as the session bus brings it to the program's
  // session watcher, and the passphrase dialog of the lock is answered with
  // real keys. True once the vault is open again.
  bool LockAndUnlock() {
    const QDBusConnection noBus(QStringLiteral("tv-no-bus"));
    tvplatform::SessionWatcher watcher(noBus, noBus);
    TSessionLock sessionLock(
        watcher, {[] { return MainForm && MainForm->Unlocked(); }, [] { MainForm->LockVault(); }});
    bool asked = false;
    const auto poll = AnswerPassphrase(asked);
    watcher.OnScreenSaverActiveChanged(true);
    return UnlockedAgain(asked);
  }
  static TBookmarkBar *Bar(TFullBrowserForm &AForm) { return AForm.findChild<TBookmarkBar *>(); }
  // The bar's label of the node named Name, once the bar shows it.
  TBookmarkLabel *Label(TFullBrowserForm &AForm, const QString &AName) {
    TBookmarkLabel *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (TBookmarkLabel *l : Bar(AForm)->ToolbarLabels())
            if (l->Node && l->Node->Name() == AName && l->isVisible()) found = l;
          return found != nullptr;
        },
        kWaitMs);
    return found;
  }
  bool ClickLabel(TFullBrowserForm &AForm, const QString &AName, int AButton = 1) {
    TBookmarkLabel *label = Label(AForm, AName);
    if (!label) return false;
    const QPoint at = label->mapToGlobal(label->rect().center());
    Desktop.Click(at.x(), at.y(), AButton);
    return true;
  }
  bool Shown(QWidget *AWindow) {
    return QTest::qWaitFor([&] { return AWindow && AWindow->isVisible() && Desktop.Viewable(Win(AWindow)); },
                           kWaitMs);
  }
  static TFullBrowserForm *SecondaryWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *f = qobject_cast<TFullBrowserForm *>(w); f && f->IsSecondary()) return f;
    return nullptr;
  }

  TX11Desktop Desktop;
};

const QByteArray kPlainPage = "<!DOCTYPE html><html><head><title>Pagina</title></head>"
                              "<body style='margin:0;height:100vh'><p>Een pagina.</p></body></html>";

// The running instance: the lock held and the hand-over socket listening,
// with the menu window as the receiver, as the program sets them up.
class RunningInstance {
public:
  RunningInstance() : FServer(FQueue) {
    EXPECT_EQ(InstanceMutex.Acquire(), tvplatform::InstanceLock::Result::Acquired);
    EXPECT_TRUE(FServer.Listen(InstanceMutex));
    FQueue.SetReceiver(MainForm);
  }
  ~RunningInstance() {
    FServer.Close();
    FQueue.SetReceiver(nullptr);
    InstanceMutex.Release();
  }

private:
  tvplatform::HandoverQueue FQueue;
  tvplatform::HandoverServer FServer;
};

// ---- the launcher: minimised, brought back, and through the browser's full screen ----

TEST_F(X11Program, LauncherComesBackWhicheverWayItWasMinimisedAndRestored) {
  RunningInstance instance;
  FullBrowserForm->ShowAndResume();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Desktop.Viewable(Win(FullBrowserForm)); }, kWaitMs));

  struct Way {
    const char *Name;
    std::function<void()> Do;
  };
  const Way minimise[] = {
      {"double click on the body",
       [&] {
         const QPoint at = LauncherBody();
         Desktop.Click(at.x(), at.y(), 1, 2);
       }},
      {"popup item",
       [&] {
         const QPoint at = LauncherBody();
         Desktop.Click(at.x(), at.y(), 3);
         ASSERT_TRUE(ClickMenuItem(LauncherForm->Popup(), "Minimaliseer naar taakbalk"));
       }},
  };
  const Way restore[] = {
      {"taskbar activation", [&] { Desktop.RequestActivate(Win(LauncherForm)); }},
      {"second start", [&] { SecondStart(); }},
  };
  for (const Way &m : minimise)
    for (const Way &r : restore) {
      SCOPED_TRACE(std::string(m.Name) + ", then " + r.Name);
      m.Do();
      ASSERT_TRUE(Settled(kIconic)) << LauncherState();
      r.Do();
      ASSERT_TRUE(Settled(kNormal)) << LauncherState();
      EXPECT_FALSE(LauncherForm->IsMinimizedToTaskbar());
      EXPECT_TRUE(AboveBrowser()) << LauncherState();

      // The browser's full screen hides it and its end shows it again.
      FullBrowserForm->ToggleFullScreen();
      ASSERT_TRUE(BrowserManaged(true)) << LauncherState();
      ASSERT_FALSE(Desktop.Viewable(Win(LauncherForm))) << LauncherState();
      FullBrowserForm->ToggleFullScreen();
      ASSERT_TRUE(BrowserManaged(false)) << LauncherState();
      ASSERT_TRUE(Settled(kNormal)) << LauncherState();
      EXPECT_TRUE(Desktop.HasState(Win(LauncherForm), "_NET_WM_STATE_ABOVE")) << LauncherState();
      EXPECT_TRUE(AboveBrowser()) << LauncherState();
    }
}

TEST_F(X11Program, LauncherShownByTheTopStripInFullScreenIsAboveTheBrowser) {
  FullBrowserForm->ShowAndResume();
  ASSERT_TRUE(BrowserManaged(false));
  // The user works in the browser, and full screen covers the screen.
  const QPoint inBrowser = Desktop.RootGeometry(Win(FullBrowserForm)).center();
  Desktop.Click(inBrowser.x(), inBrowser.y());
  ASSERT_TRUE(QTest::qWaitFor([&] { return FullBrowserForm->isActiveWindow(); }, kWaitMs));
  FullBrowserForm->ToggleFullScreen();
  ASSERT_TRUE(BrowserManaged(true));

  // The pointer at the screen's top edge brings the toolbar and the launcher.
  const QRect screen = FullBrowserForm->screen()->geometry();
  Desktop.MovePointer(screen.center().x(), screen.center().y());
  Desktop.MovePointer(screen.center().x(), screen.top());
  ASSERT_TRUE(QTest::qWaitFor([&] { return FullBrowserForm->pnlToolbar->isVisible(); }, kWaitMs));
  ASSERT_TRUE(Settled(kNormal)) << LauncherState();
  EXPECT_TRUE(AboveBrowser()) << LauncherState();

  // And away from the strip both go again; the full screen's end shows the
  // launcher above the window as it was.
  Desktop.MovePointer(screen.center().x(), screen.center().y());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Desktop.Viewable(Win(LauncherForm)); }, 3 * kWaitMs))
      << LauncherState();
  FullBrowserForm->ToggleFullScreen();
  ASSERT_TRUE(BrowserManaged(false));
  ASSERT_TRUE(Settled(kNormal)) << LauncherState();
  EXPECT_TRUE(AboveBrowser()) << LauncherState();
}

// ---- dialogs opened from the menu's context menu ------------------------------

TEST_F(X11Program, ContextMenuDialogsOpenCentredAboveTheLauncher) {
  TMenuNode *folder =
      MainForm->MenuConfig()->CreateNewNode(MainForm->MenuConfig()->Root(), TMenuItemType::mitFolder);
  folder->SetName("Werk");
  MainForm->BuildTree();
  const QRect area = LauncherForm->screen()->availableGeometry();

  for (const char *item : {"Menumap toevoegen...", "Verwijderen", "Document toevoegen..."}) {
    SCOPED_TRACE(item);
    // The menu under the launcher, by a click on its bottom triangle.
    const QRect launcher = Desktop.RootGeometry(Win(LauncherForm));
    Desktop.Click(launcher.center().x(), launcher.bottom() - 6);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return MainForm->isVisible() && Desktop.Viewable(Win(MainForm)); }, kWaitMs));
    QTreeWidgetItem *row = MainForm->TreeView->topLevelItem(0);
    ASSERT_NE(row, nullptr);
    const QPoint onRow =
        MainForm->TreeView->viewport()->mapToGlobal(MainForm->TreeView->visualItemRect(row).center());
    Desktop.Click(onRow.x(), onRow.y(), 3);

    // The dialog as the window manager placed and stacked it, once it lists it.
    bool seen = false;
    QRect rect;
    int dialogIndex = -1, launcherIndex = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      if (!dialog || !Desktop.Viewable(Win(dialog)) || (dialogIndex = Desktop.StackIndex(Win(dialog))) < 0)
        return;
      poll.stop();
      seen = true;
      rect = Desktop.RootGeometry(Win(dialog));
      launcherIndex = Desktop.StackIndex(Win(LauncherForm));
      dialog->reject();
    });
    poll.start(50);
    ASSERT_TRUE(ClickMenuItem(MainForm->popContext, item));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen; }, kWaitMs));
    EXPECT_LE(std::abs(rect.center().x() - area.center().x()), 40) << rect.x() << "," << rect.y();
    EXPECT_LE(std::abs(rect.center().y() - area.center().y()), 40) << rect.x() << "," << rect.y();
    EXPECT_GT(dialogIndex, launcherIndex);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWaitMs));
  }
}

// ---- the session's lock ------------------------------------------------------

// The lock with a secondary window open whose own top-level windows exist
// (the bar's menu, a folder's dropdown, the page's popup): the window goes,
// the program goes on, and what the vault had not saved yet is kept.
TEST_F(X11Program, LockClosesSecondaryWindowsAndKeepsTheVaultsChanges) {
  tvtest::TestHttpServer server;
  ASSERT_TRUE(server.Listen());
  server.Route("/een", kPlainPage);
  server.Route("/twee", kPlainPage);
  TMenuConfig &config = *MainForm->MenuConfig();
  TMenuNode *een = config.CreateNewNode(config.BookmarkRoot(), TMenuItemType::mitBookmark);
  een->SetName("Een");
  een->SetPath(server.Url("site-a.test", "/een"));
  TMenuNode *folder = config.CreateNewNode(config.BookmarkRoot(), TMenuItemType::mitFolder);
  folder->SetName("Map");
  TMenuNode *twee = config.CreateNewNode(folder, TMenuItemType::mitBookmark);
  twee->SetName("Twee");
  twee->SetPath(server.Url("site-a.test", "/twee"));
  FullBrowserForm->RefreshBookmarkBar();
  FullBrowserForm->ShowAndResume();
  ASSERT_TRUE(BrowserManaged(false));

  // "Open in nieuw venster" on the bar's bookmark.
  ASSERT_TRUE(ClickLabel(*FullBrowserForm, "Een", 3));
  ASSERT_TRUE(ClickMenuItem(Bar(*FullBrowserForm)->ToolbarPopup(), "Open in nieuw venster"));
  QPointer<TFullBrowserForm> second;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (second = SecondaryWindow()) != nullptr; }, kWaitMs));
  ASSERT_TRUE(Shown(second));
  ASSERT_TRUE(QTest::qWaitFor([&] { return second->EdgeBrowser1->WebViewCreated(); }, 3 * kWaitMs));

  // Its bar's menu, its folder's dropdown and its page's popup.
  ASSERT_TRUE(ClickLabel(*second, "Een", 3));
  ASSERT_TRUE(Shown(Bar(*second)->ToolbarPopup()));
  Desktop.Key(XK_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Bar(*second)->ToolbarPopup()->isVisible(); }, kWaitMs));
  ASSERT_TRUE(ClickLabel(*second, "Map"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Bar(*second)->IsDropdownVisible(); }, kWaitMs));
  ASSERT_TRUE(Shown(Bar(*second)->Dropdown()));
  // The page reports the right click once its scripts are in (and the first
  // may only close the dropdown): clicked again until it does.
  const QPoint inPage = Desktop.RootGeometry(Win(second)).center();
  int polls = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (second->NavPopup() || second->popBrowser->isVisible()) return true;
        if (polls++ % 50 == 0) Desktop.Click(inPage.x(), inPage.y(), 3);
        return false;
      },
      4 * kWaitMs));

  // A change the vault has not saved yet, then the screen saver.
  MainForm->Vault()->AddEntry("Nieuw", "https://nieuw.nl/", "u", "p", "", "");
  ASSERT_TRUE(LockAndUnlock());
  EXPECT_TRUE(second.isNull());
  EXPECT_EQ(SecondaryWindow(), nullptr);
  ASSERT_NE(MainForm->Vault(), nullptr);
  EXPECT_EQ(MainForm->Vault()->EntryCount(), 1);
}

// What the program shows as a question: its dialogs, the picker, menus.
QStringList QuestionsOnScreen() {
  QStringList shown;
  for (QWidget *w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || qobject_cast<TPasswordForm *>(w)) continue;
    const bool popup = w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip;
    if (popup || qobject_cast<TCredPickerForm *>(w) || qobject_cast<TPageDialogForm *>(w) ||
        qobject_cast<QMenu *>(w) || qobject_cast<QDialog *>(w))
      shown << QString::fromLatin1(w->metaObject()->className()) + " " + w->windowTitle();
  }
  return shown;
}

// A question open in a browser window, the main one or a secondary one, when
// the screen saver starts: the credential picker of a page's load, a page's
// confirm, the bar's menu, the engine's list of a select or suggestions of a
// field. The lock ends it unanswered before any window
// goes: nothing of it is on screen over the passphrase dialog, the keys of an
// answer after the unlock change nothing, and the program lives on (freed
// memory is overwritten meanwhile, so a window used after it went fails).
TEST_F(X11Program, QuestionsOpenAtALockEndBeforeTheirWindowsGo) {
  tvtest::TestHttpServer server;
  ASSERT_TRUE(server.Listen());
  server.Route("/login", kPlainPage);
  server.Route("/vraag",
               "<!DOCTYPE html><html><head><title>Vraag</title></head>"
               "<body style='margin:0;height:100vh' onclick='confirm(\"Doorgaan?\")'></body></html>");
  const QByteArray filling = "style='display:block;width:100%;height:90vh;font-size:30px'";
  server.Route("/keuze",
               "<!DOCTYPE html><html><head><title>Keuze</title></head><body style='margin:0'><select " +
                   filling + "><option>een<option>twee</select></body></html>");
  server.Route("/lijst",
               "<!DOCTYPE html><html><head><title>Lijst</title></head><body style='margin:0'><input list=l " +
                   filling +
                   "><datalist id=l><option value=appel><option value=aardbei></datalist></body></html>");
  TMenuConfig &config = *MainForm->MenuConfig();
  const auto bookmark = [&](const char *name, const char *host, const char *path) {
    TMenuNode *node = config.CreateNewNode(config.BookmarkRoot(), TMenuItemType::mitBookmark);
    node->SetName(name);
    node->SetPath(server.Url(host, path));
  };
  // Two logins are saved for the first site only.
  bookmark("Inloggen", "site-a.test", "/login");
  bookmark("Vraag", "site-b.test", "/vraag");
  bookmark("Keuze", "site-b.test", "/keuze");
  bookmark("Lijst", "site-b.test", "/lijst");
  FullBrowserForm->RefreshBookmarkBar();
  for (const char *user : {"anna", "bert"})
    MainForm->Vault()->AddEntry(user, server.Url("site-a.test", ""), user, QString(user) + "-geheim", "", "");
  MainForm->Vault()->Save();

  enum class Question { Picker, Confirm, BarMenu, Select, Suggestions };
  const struct {
    const char *name;
    Question question;
  } questions[] = {{"the picker of a page's load", Question::Picker},
                   {"a page's confirm", Question::Confirm},
                   {"the bar's menu", Question::BarMenu},
                   {"a select's list", Question::Select},
                   {"a field's suggestions", Question::Suggestions}};
  for (const bool secondary : {false, true})
    for (const auto &q : questions) {
      SCOPED_TRACE(std::string(secondary ? "secondary window, " : "main window, ") + q.name);
      FullBrowserForm->ShowAndResume();
      ASSERT_TRUE(BrowserManaged(false));
      const char *page = q.question == Question::Picker        ? "Inloggen"
                         : q.question == Question::Select      ? "Keuze"
                         : q.question == Question::Suggestions ? "Lijst"
                                                               : "Vraag";
      QPointer<TFullBrowserForm> window = FullBrowserForm;
      if (secondary) {
        ASSERT_TRUE(ClickLabel(*FullBrowserForm, page, 3));
        ASSERT_TRUE(ClickMenuItem(Bar(*FullBrowserForm)->ToolbarPopup(), "Open in nieuw venster"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return (window = SecondaryWindow()) != nullptr; }, kWaitMs));
        ASSERT_TRUE(Shown(window));
      } else {
        ASSERT_TRUE(ClickLabel(*FullBrowserForm, page));
      }
      // The question, found on the screen; its own loop may be what the test
      // waits in from here on, so the lock comes from a timer, as the
      // session's signal would.
      const auto find = [&]() -> QWidget * {
        if (q.question == Question::BarMenu) {
          QMenu *menu = Bar(*window)->ToolbarPopup();
          return menu->isVisible() ? menu : nullptr;
        }
        if (q.question == Question::Select || q.question == Question::Suggestions) {
          // The engine's own popups, windows of the page's view.
          const auto inView = [&](QWidget *w) {
            for (QWidget *up = w->parentWidget(); up; up = up->parentWidget())
              if (window && up == window->EdgeBrowser1) return true;
            return false;
          };
          for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) &&
                inView(w))
              return w;
          return nullptr;
        }
        for (QWidget *w : QApplication::topLevelWidgets())
          if (w->isVisible() && ((q.question == Question::Picker && qobject_cast<TCredPickerForm *>(w)) ||
                                 (q.question == Question::Confirm && qobject_cast<TPageDialogForm *>(w))))
            return w;
        return nullptr;
      };
      const QDBusConnection noBus(QStringLiteral("tv-no-bus"));
      tvplatform::SessionWatcher watcher(noBus, noBus);
      TSessionLock sessionLock(
          watcher, {[] { return MainForm && MainForm->Unlocked(); }, [] { MainForm->LockVault(); }});
      bool unlockAsked = false;
      QStringList overTheDialog;
      const auto answer = AnswerPassphrase(unlockAsked, [&] { overTheDialog = QuestionsOnScreen(); });
      QPointer<QWidget> asked;
      QTimer trigger;
      QObject::connect(&trigger, &QTimer::timeout, [&] {
        QWidget *w = find();
        if (!w || !Desktop.Viewable(Win(w))) return;
        trigger.stop();
        asked = w;
        watcher.OnScreenSaverActiveChanged(true);
      });
      trigger.start(50);

      if (q.question == Question::Confirm) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window && window->EdgeBrowser1->DocumentTitle() == "Vraag"; }, 3 * kWaitMs));
        const QPoint inPage = Desktop.RootGeometry(Win(window)).center();
        int polls = 0;
        (void)QTest::qWaitFor(
            [&] {
              if (asked || unlockAsked) return true;
              if (polls++ % 50 == 0) Desktop.Click(inPage.x(), inPage.y());
              return false;
            },
            4 * kWaitMs);
      } else if (q.question == Question::Select || q.question == Question::Suggestions) {
        const QString title = q.question == Question::Select ? "Keuze" : "Lijst";
        ASSERT_TRUE(QTest::qWaitFor([&] { return window && window->EdgeBrowser1->DocumentTitle() == title; },
                                    3 * kWaitMs));
        const QPoint inPage = Desktop.RootGeometry(Win(window)).center();
        int polls = 0;
        (void)QTest::qWaitFor(
            [&] {
              if (asked || unlockAsked) return true;
              if (polls++ % 60 == 0) {
                Desktop.Click(inPage.x(), inPage.y());
                if (q.question == Question::Suggestions) Desktop.Type("a");
              }
              return false;
            },
            4 * kWaitMs);
      } else if (q.question == Question::BarMenu) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window && window->EdgeBrowser1->DocumentTitle() == "Vraag"; }, 3 * kWaitMs));
        ASSERT_TRUE(ClickLabel(*window, "Vraag", 3));
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return unlockAsked; }, 6 * kWaitMs)) << "no question, or no lock";
      ASSERT_TRUE(UnlockedAgain(unlockAsked));
      EXPECT_TRUE(overTheDialog.isEmpty()) << overTheDialog.join(", ").toStdString();
      // The keys that would have answered it, after the unlock.
      Desktop.Key(XK_Return);
      Desktop.Key(XK_Escape);
      QTest::qWait(500);
      EXPECT_TRUE(asked.isNull() || !asked->isVisible());
      EXPECT_EQ(SecondaryWindow(), nullptr);
      ASSERT_TRUE(MainForm->Unlocked());
      EXPECT_EQ(MainForm->Vault()->EntryCount(), 2);
      EXPECT_TRUE(QuestionsOnScreen().isEmpty()) << QuestionsOnScreen().join(", ").toStdString();
    }
}

// ---- the launcher before the browser window is built ----------------------------

// Counts the presses a window receives (one soon after another at the same
// place comes as a double click instead).
class TPressCounter : public QObject {
public:
  explicit TPressCounter(QWidget *AWindow) { AWindow->installEventFilter(this); }
  bool eventFilter(QObject *, QEvent *AEvent) override {
    if (AEvent->type() == QEvent::MouseButtonPress || AEvent->type() == QEvent::MouseButtonDblClick) ++Count;
    return false;
  }
  int Count = 0;
};

// After the unlock the launcher shows and paints first, and the browser
// window is built a moment later, as the program does. Real clicks on the
// triangles in between count as they would with the window there: the
// window built afterwards shows when one browser click asked for it, and not
// when a second click or the menu took that back.
TEST_F(X11Program, TriangleClicksBeforeTheBrowserIsBuiltCount) {
  const struct {
    const char *Name;
    int BrowserClicks;
    bool MenuAfter;
    bool Shown;
  } cases[] = {
      {"one click", 1, false, true},
      {"a second click", 2, false, false},
      {"the menu's triangle after it", 1, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    FreeGlobal(FullBrowserForm);
    LinkProgramWindows();
    ASSERT_TRUE(Settled(kNormal)) << LauncherState();
    TPressCounter presses(LauncherForm);
    const auto click = [&](const std::function<void()> &AClick) {
      // Single clicks, each taken before the next.
      QTest::qWait(QApplication::doubleClickInterval() + 100);
      const int before = presses.Count;
      AClick();
      ASSERT_TRUE(QTest::qWaitFor([&] { return presses.Count == before + 1; }, kWaitMs)) << presses.Count;
    };
    for (int i = 0; i < c.BrowserClicks; ++i)
      click([&] { ClickBrowserTriangle(); });
    if (c.MenuAfter) click([&] { ClickMenuTriangle(); });
    LauncherForm->removeEventFilter(&presses);
    if (HasFatalFailure()) return;

    FullBrowserForm = new TFullBrowserForm();
    LinkProgramWindows();
    EXPECT_EQ(FullBrowserForm->isVisible(), c.Shown);
    EXPECT_EQ(MainForm->isVisible(), c.MenuAfter);
    if (c.Shown) {
      EXPECT_TRUE(Shown(FullBrowserForm));
      FullBrowserForm->HideWithPause();
    }
    if (c.MenuAfter) MainForm->HideMenu();
  }
}

// ---- the launcher and the full-screen browser that goes and comes back ---------

// Whichever way the full-screen browser goes, the launcher it had hidden is
// on the screen again; whichever way the browser comes back, the launcher is
// above it.
TEST_F(X11Program, LauncherStaysWithTheFullScreenBrowserGoingAndComingBack) {
  RunningInstance instance;
  tvtest::TestHttpServer server;
  ASSERT_TRUE(server.Listen());
  server.Route("/pagina", kPlainPage);
  FullBrowserForm->ShowAndResume();
  ASSERT_TRUE(BrowserManaged(false));
  const QPoint inBrowser = Desktop.RootGeometry(Win(FullBrowserForm)).center();
  Desktop.Click(inBrowser.x(), inBrowser.y());
  ASSERT_TRUE(QTest::qWaitFor([&] { return FullBrowserForm->isActiveWindow(); }, kWaitMs));
  Desktop.Key(XK_F11);
  ASSERT_TRUE(BrowserManaged(true)) << LauncherState();
  const QRect screen = FullBrowserForm->screen()->geometry();

  struct Way {
    const char *Name;
    std::function<void()> Do;
  };
  const Way go[] = {
      {"lock and unlock", [&] { ASSERT_TRUE(LockAndUnlock()); }},
      {"Alt+F4",
       [&] {
         // The keys go to the active window: made so as a taskbar does.
         Desktop.RequestActivate(Win(FullBrowserForm));
         ASSERT_TRUE(QTest::qWaitFor([&] { return FullBrowserForm->isActiveWindow(); }, kWaitMs));
         Desktop.Key(XK_F4, XK_Alt_L);
       }},
      {"the launcher's triangle",
       [&] {
         // The top strip brings the toolbar and the launcher over the page.
         Desktop.MovePointer(screen.center().x(), screen.center().y());
         Desktop.MovePointer(screen.center().x(), screen.top());
         ASSERT_TRUE(Settled(kNormal)) << LauncherState();
         ASSERT_TRUE(AboveBrowser()) << LauncherState();
         ClickBrowserTriangle();
       }},
  };
  const Way back[] = {
      {"the launcher's triangle", [&] { ClickBrowserTriangle(); }},
      {"a second start with an address", [&] { SecondStart({server.Url("site-a.test", "/pagina")}); }},
  };
  for (const Way &g : go)
    for (const Way &b : back) {
      SCOPED_TRACE(std::string(g.Name) + ", then " + b.Name);
      ASSERT_TRUE(FullBrowserForm->FullScreen());
      g.Do();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !Desktop.Viewable(Win(FullBrowserForm)); }, kWaitMs))
          << LauncherState();
      ASSERT_TRUE(Settled(kNormal)) << LauncherState();
      b.Do();
      ASSERT_TRUE(BrowserManaged(true)) << LauncherState();
      ASSERT_TRUE(Settled(kNormal)) << LauncherState();
      EXPECT_TRUE(AboveBrowser()) << LauncherState();
    }
}

} // namespace
