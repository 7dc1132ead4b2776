// The program tavik.
#include "desktop/frm_password.h"
#include "desktop/tv_commandline.h"
#include "desktop/tv_setup.h"
#include "desktop/tv_urlhandler.h"
#include "vault/tv_crypto.h"
#include "vault/tv_securemem.h"
#include "vault/tv_vault.h"

#include <QApplication>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv) {
  const QStringList args = CommandLineArguments(argc, argv);
  // Before the instance lock, so an uninstall works while the program runs.
  if (IsUninstallRequested(args)) RunUninstall();
  if (!RunInstanceDecision(args)) return 0; // handed over to the running instance

  // The first instance: the registrations made at every start.
  if (!IsRegisteredAsBrowser()) RegisterAsDefaultBrowser();
  WriteUninstallInfo();

  // The random source, before any other thread runs.
  InitSecureRandom();

  QApplication app(argc, argv);

  // The first unlock. Cancelled, or three failed attempts: the program ends
  // without creating a window or touching the database.
  std::unique_ptr<TVault> vault;
  if (!ShowUnlockDialog(vault)) {
    InstanceMutex.Release();
    return 0;
  }

  // Kept for the database file at rest: always the passphrase of the vault
  // that was open last.
  std::vector<uint8_t> keptPassphrase = vault->GetPassphraseBytes();

  // The database, the program-wide objects, the windows and the message loop
  // come here. Hand-overs are accepted once the menu window exists to receive
  // them; until then a second start finds no running instance and ends.
  std::fputs("tavik: the vault is open, but the rest of the program is not assembled yet\n", stderr);

  // Shut-down.
  vault.reset(); // locking wipes what the vault holds
  SecureWipeBytes(keptPassphrase);
  InstanceMutex.Release();
  return 0;
}
