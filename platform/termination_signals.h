// SIGTERM, SIGHUP and SIGINT, which end the desktop session or the program on
// Linux, delivered on the user-interface thread so that the program can shut
// down in order (save and lock the vault, encrypt the database) instead of
// dying where it stands.
#pragma once

#include <functional>

class QObject;

namespace tvplatform {

// Calls OnTerminate on the user-interface thread for each of these signals.
// The handler itself only writes to a pipe, as a signal handler must. Call
// once, after the application object exists; Parent owns the notifier.
void InstallTerminationHandler(QObject *parent, std::function<void()> onTerminate);

// Rejects the open modal dialogs, the innermost first, and stops at one that
// refuses (a dialog busy with its work). Before the message loop runs, a
// stop ends the dialog that waits instead: quitting does nothing then.
void EndModalDialogs();

} // namespace tvplatform
