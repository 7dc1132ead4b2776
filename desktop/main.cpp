// The program tavik.
#include "desktop/tv_commandline.h"
#include "desktop/tv_setup.h"
#include "desktop/tv_urlhandler.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv) {
  const QStringList args = CommandLineArguments(argc, argv);
  // Before the instance lock, so an uninstall works while the program runs.
  if (IsUninstallRequested(args)) RunUninstall();
  if (!RunInstanceDecision(args)) return 0; // handed over to the running instance

  // The first instance.
  if (!IsRegisteredAsBrowser()) RegisterAsDefaultBrowser();
  WriteUninstallInfo();

  QApplication app(argc, argv);
  // Hand-overs are accepted once the menu window exists to receive them;
  // until then a second start finds no running instance and ends.
  std::fputs("tavik: start-up after the instance check is not built yet\n", stderr);
  InstanceMutex.Release();
  return 0;
}
