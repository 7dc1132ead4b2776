#include "desktop/tv_windowlinks.h"

#include "browser/frm_fullbrowser.h"
#include "platform/file_dialogs.h"
#include "platform/message_box.h"
#include "platform/ui_call_queue.h"
#include "store/tv_bookmarkimport.h"
#include "store/tv_menuconfig.h"

#include <QApplication>
#include <QPointer>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

bool TMenuWindowLink::Visible() const {
  return MainForm && MainForm->isVisible();
}

void TMenuWindowLink::ShowMenuAt(int ALeft, int ATop) {
  if (MainForm) MainForm->ShowMenuAt(ALeft, ATop);
}

void TMenuWindowLink::HideMenu() {
  if (MainForm) MainForm->HideMenu();
}

void TMenuWindowLink::ShowSettings() {
  if (MainForm) MainForm->ShowSettings();
}

bool TMenuWindowLink::AddAppFromLink(const QString &AFileName) {
  return MainForm && MainForm->AddAppFromLink(AFileName);
}

bool TMenuWindowLink::AddBookmarkFromURL(const QString &AFileName) {
  return MainForm && MainForm->AddBookmarkFromURL(AFileName);
}

bool TMenuWindowLink::AddFileFromDrop(const QString &AFileName) {
  return MainForm && MainForm->AddFileFromDrop(AFileName);
}

void TMenuWindowLink::ShowAbout() {
  if (MainForm) MainForm->ShowAbout();
}

namespace {

// The browser window is built a moment after the launcher shows; a show asked
// for before that (a click on the launcher right after the unlock) waits for
// it, as a shown window would: a second click or the menu takes it back.
bool BrowserShowRequested = false;

} // namespace

bool TBrowserWindowLink::Visible() const {
  return FullBrowserForm ? FullBrowserForm->isVisible() : BrowserShowRequested;
}

void TBrowserWindowLink::HideWithPause() {
  if (FullBrowserForm)
    FullBrowserForm->HideWithPause();
  else
    BrowserShowRequested = false;
}

void TBrowserWindowLink::ShowAndResume() {
  if (FullBrowserForm)
    FullBrowserForm->ShowAndResume();
  else
    BrowserShowRequested = true;
}

QWidget *TLauncherLink::LauncherWindow() {
  return LauncherForm;
}

bool TLauncherLink::IsMinimizedToTaskbar() {
  return LauncherForm && LauncherForm->IsMinimizedToTaskbar();
}

void TLauncherLink::RestoreFromTaskbar() {
  if (LauncherForm) LauncherForm->RestoreFromTaskbar();
}

void TMenuBrowserLink::TakeVault(TVault &AVault, TMenuConfig &AMenuConfig) {
  if (!FullBrowserForm) return;
  FullBrowserForm->InitVault(&AVault);
  FullBrowserForm->SetMenuConfig(&AMenuConfig);
}

void TMenuBrowserLink::WithdrawVault() {
  // Every browser window, the main one among them: a secondary window holds
  // the vault object too.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *browser = qobject_cast<TFullBrowserForm *>(w)) browser->InitVault(nullptr);
}

void TMenuBrowserLink::HideForLock() {
  BrowserShowRequested = false;
  if (FullBrowserForm && FullBrowserForm->isVisible()) {
    FullBrowserForm->CloseBookmarkDropdown();
    FullBrowserForm->hide();
  }
  // Secondary browser windows took the vault from the main one; the object
  // they hold is freed when the next vault is taken, so they go now. They are
  // picked out before any goes: a window takes its own top-level children
  // (its menus, the link label window) with it, and the snapshot still lists
  // those.
  std::vector<QPointer<TFullBrowserForm>> secondary;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *browser = qobject_cast<TFullBrowserForm *>(w);
        browser && browser != FullBrowserForm && browser->IsSecondary())
      secondary.emplace_back(browser);
  for (const QPointer<TFullBrowserForm> &browser : secondary) {
    if (browser) browser->close();
    delete browser.data(); // null when the close or an earlier one freed it
  }
}

void TMenuBrowserLink::DropVault() {
  if (!FullBrowserForm) return;
  FullBrowserForm->InitVault(nullptr);
  FullBrowserForm->ShowBlankPage();
}

bool TMenuBrowserLink::OpenURL(const QString &AURL) {
  if (!FullBrowserForm) return false;
  FullBrowserForm->NavigateUserRequest(AURL);
  FullBrowserForm->ForceForeground();
  return true;
}

void TMenuBrowserLink::RefreshBookmarkBar() {
  if (FullBrowserForm) FullBrowserForm->RefreshBookmarkBar();
}

void TMenuBrowserLink::CloseBrowser() {
  if (FullBrowserForm) FullBrowserForm->CloseBrowser();
}

void LinkProgramWindows() {
  static TMenuWindowLink menuLink;
  static TBrowserWindowLink browserLink;
  static TLauncherLink launcherLink;
  static TMenuBrowserLink menuBrowserLink;
  if (LauncherForm) {
    LauncherForm->MenuWindow = [] {
      return MainForm ? static_cast<ILauncherMenuWindow *>(&menuLink) : nullptr;
    };
    // Also before the browser window exists: its link keeps a show for it.
    LauncherForm->BrowserWindow = [] { return static_cast<ILauncherBrowserWindow *>(&browserLink); };
  }
  if (MainForm) {
    MainForm->SetLauncher(&launcherLink);
    MainForm->SetBrowser(&menuBrowserLink);
  }
  if (FullBrowserForm) {
    // A change the bookmark bar made shows in the menu window's tree too.
    FullBrowserForm->OnBookmarksChanged = [] {
      if (MainForm) MainForm->BuildTree();
    };
    FullBrowserForm->LauncherWindow = [] { return static_cast<QWidget *>(LauncherForm); };
    // Once it has the vault (SetBrowser above).
    if (std::exchange(BrowserShowRequested, false)) FullBrowserForm->ShowAndResume();
  }
}

void ImportFirefoxBookmarks(const QString &AFilePath) {
  if (!MainForm || !MainForm->MenuConfig()) return;
  QString path = AFilePath;
  if (path.isEmpty()) {
    tvplatform::FileDialogOptions options;
    options.title = QStringLiteral("Firefox bladwijzers importeren");
    options.filter = QStringLiteral("HTML-bestanden (*.html;*.htm)|*.html;*.htm|Alle bestanden (*.*)|*.*");
    const std::optional<QString> chosen = tvplatform::FileDialogs().OpenFile(MainForm, options);
    if (!chosen) return;
    path = *chosen;
  }
  // One import at a time: the window serves events while a file is read.
  static bool importing = false;
  if (importing) return;
  importing = true;
  struct Done {
    ~Done() { importing = false; }
  } done;
  try {
    // The file is read off the user-interface thread, so the windows keep
    // painting; the nodes are attached to the model here, on this thread.
    TBookmarkImport read;
    tvplatform::RunWhileServingEvents([&read, path] { read = ReadBookmarksHTML(path); });
    if (!MainForm || !MainForm->MenuConfig()) return; // closed meanwhile
    TMenuConfig &config = *MainForm->MenuConfig();
    const int count = read.Count;
    config.AppendDetached(config.BookmarkRoot(), std::move(read.Nodes));
    MainForm->SaveMenuConfig();
    MainForm->BuildTree();
    if (FullBrowserForm) FullBrowserForm->RefreshBookmarkBar();
    tvplatform::MessageBoxes().Show(
        MainForm, QStringLiteral("Import"),
        QStringLiteral("Firefox import voltooid:\r\n\r\n  %1 bladwijzers geimporteerd").arg(count),
        tvplatform::IMessageBox::Icon::Information);
  } catch (const std::exception &e) {
    tvplatform::MessageBoxes().Show(MainForm, QStringLiteral("Import"),
                                    QStringLiteral("Kan bestand niet laden: ") + QString::fromUtf8(e.what()),
                                    tvplatform::IMessageBox::Icon::Error);
  }
}
