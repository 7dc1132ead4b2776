// The links between the program-wide windows: the launcher reaches the menu
// and browser windows, and the menu window reaches the launcher, only through
// these adapters, each of which looks the window up when it is called (a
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

// The browser window as the launcher sees it (FullBrowserForm).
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

// Connects the launcher and the menu window through the adapters above, and
// the browser window to the menu window's tree and the launcher; the adapters
// live as long as the program.
void LinkProgramWindows();

// The menu window's bookmark import of an HTML export into the bookmark root:
// saves the menu, rebuilds its tree and the browser's bookmark bar, and
// reports the count or the failure ("Import").
void ImportFirefoxBookmarks(const QString &AFilePath);
