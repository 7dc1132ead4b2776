#include "desktop/tv_windowlinks.h"

#include "browser/frm_fullbrowser.h"
#include "desktop/frm_about.h"

bool TMenuWindowLink::Visible() const { return MainForm && MainForm->isVisible(); }

void TMenuWindowLink::ShowMenuAt(int ALeft, int ATop) {
  if (MainForm) MainForm->ShowMenuAt(ALeft, ATop);
}

void TMenuWindowLink::HideMenu() {
  if (MainForm) MainForm->HideMenu();
}

// The settings window and the handling of dropped files are not part of the
// program yet; until they are, these do nothing and report nothing added.
void TMenuWindowLink::ShowSettings() {}
bool TMenuWindowLink::AddAppFromLink(const QString &) { return false; }
bool TMenuWindowLink::AddBookmarkFromURL(const QString &) { return false; }
bool TMenuWindowLink::AddFileFromDrop(const QString &) { return false; }

void TMenuWindowLink::ShowAbout() {
  if (MainForm) ::ShowAbout(MainForm, MainForm->TreeFontSize());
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
