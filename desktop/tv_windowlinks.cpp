#include "desktop/tv_windowlinks.h"

#include "browser/frm_fullbrowser.h"

bool TMenuWindowLink::Visible() const { return MainForm && MainForm->isVisible(); }

void TMenuWindowLink::ShowMenuAt(int ALeft, int ATop) {
  if (MainForm) MainForm->ShowMenuAt(ALeft, ATop);
}

void TMenuWindowLink::HideMenu() {
  if (MainForm) MainForm->HideMenu();
}

void TMenuWindowLink::ShowSettings() {
  if (MainForm) MainForm->ShowSettings();
}

bool TMenuWindowLink::AddAppFromLink(const QString &AFileName) { return MainForm && MainForm->AddAppFromLink(AFileName); }

bool TMenuWindowLink::AddBookmarkFromURL(const QString &AFileName) {
  return MainForm && MainForm->AddBookmarkFromURL(AFileName);
}

bool TMenuWindowLink::AddFileFromDrop(const QString &AFileName) {
  return MainForm && MainForm->AddFileFromDrop(AFileName);
}

void TMenuWindowLink::ShowAbout() {
  if (MainForm) MainForm->ShowAbout();
}

bool TBrowserWindowLink::Visible() const { return FullBrowserForm && FullBrowserForm->isVisible(); }

void TBrowserWindowLink::HideWithPause() {
  if (FullBrowserForm) FullBrowserForm->HideWithPause();
}

void TBrowserWindowLink::ShowAndResume() {
  if (FullBrowserForm) FullBrowserForm->ShowAndResume();
}

QWidget *TLauncherLink::LauncherWindow() { return LauncherForm; }

bool TLauncherLink::IsMinimizedToTaskbar() { return LauncherForm && LauncherForm->IsMinimizedToTaskbar(); }

void TLauncherLink::RestoreFromTaskbar() {
  if (LauncherForm) LauncherForm->RestoreFromTaskbar();
}

void LinkProgramWindows() {
  static TMenuWindowLink menuLink;
  static TBrowserWindowLink browserLink;
  static TLauncherLink launcherLink;
  if (LauncherForm) {
    LauncherForm->MenuWindow = [] { return MainForm ? static_cast<ILauncherMenuWindow *>(&menuLink) : nullptr; };
    LauncherForm->BrowserWindow = [] {
      return FullBrowserForm ? static_cast<ILauncherBrowserWindow *>(&browserLink) : nullptr;
    };
  }
  if (MainForm) MainForm->SetLauncher(&launcherLink);
}
