// The links between the program-wide windows: the launcher reaches the menu
// and browser windows, and the menu window the launcher and the browser
// windows, only through these adapters, each of which looks the window up when it is called (a
// window that is gone is simply not there).
#pragma once

#include "desktop/frm_launcher.h"
#include "desktop/frm_main.h"

// The menu window as the launcher sees it (MainForm).
class TMenuWindowLink final : public ILauncherMenuWindow {
public:
  bool Visible() const override;
  void ShowMenuAt(int ALeft, int ATop) override;
  void HideMenu() override;
  void ShowSettings() override;
  void ShowAbout() override;
  bool AddAppFromLink(const QString &AFileName) override;
  bool AddBookmarkFromURL(const QString &AFileName) override;
  bool AddFileFromDrop(const QString &AFileName) override;
};

// The browser window as the launcher sees it (FullBrowserForm). Before that
// window exists a show is kept (and a hide takes it back), and
// LinkProgramWindows carries it out once the window is there; a lock drops it.
class TBrowserWindowLink final : public ILauncherBrowserWindow {
public:
  bool Visible() const override;
  void HideWithPause() override;
  void ShowAndResume() override;
};

// The launcher as the menu window sees it (LauncherForm).
class TLauncherLink final : public IMenuLauncher {
public:
  QWidget *LauncherWindow() override;
  bool IsMinimizedToTaskbar() override;
  void RestoreFromTaskbar() override;
};

// The browser windows as the menu window sees them (FullBrowserForm and the
// secondary windows opened from it).
class TMenuBrowserLink final : public IMenuBrowser {
public:
  void TakeVault(TVault &AVault, TMenuConfig &AMenuConfig) override;
  void WithdrawVault() override;
  void HideForLock() override;
  void DropVault() override;
  bool OpenURL(const QString &AURL) override;
  void RefreshBookmarkBar() override;
  void CloseBrowser() override;
};

// Connects the launcher, the menu window and the browser window through the
// adapters above, and the browser window to the menu window's tree; the adapters
// live as long as the program.
void LinkProgramWindows();

// The menu window's bookmark import of an HTML export into the bookmark root:
// saves the menu, rebuilds its tree and the browser's bookmark bar, and
// reports the count or the failure ("Import").
void ImportFirefoxBookmarks(const QString &AFilePath);
