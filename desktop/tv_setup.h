// Set-up and removal of the program's desktop registrations.
#pragma once

#include <QString>
#include <QStringList>

// True when an argument after the program path equals "/uninstall" in any
// letter case.
bool IsUninstallRequested(const QStringList &args);

// The uninstall entry (rewritten at every start).
void WriteUninstallInfo();

// Removes every registration the program makes; missing keys and values are
// passed over, and other values in shared keys are left alone.
void RemoveAllRegistrations();

// Deletes the web-view data folders "TavikBrowser_*" in the user's temporary
// folder: only folders owned by the user; a symbolic link of that name is
// removed itself, and links inside the folders are never followed. A folder
// that can't be deleted is passed over.
void DeleteBrowserDataFolders();

// The uninstall dialog: asks, and on Yes removes the registrations and the
// web-view data and says where the program's files remain. The web-view data
// of a running program (it holds the instance lock) stays, and the report
// says so. Returns whether the user said Yes.
bool UninstallDialog();

// UninstallDialog, then the end of the process with exit code 0 whatever the
// answer.
[[noreturn]] void RunUninstall();
