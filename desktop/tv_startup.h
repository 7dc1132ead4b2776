// Steps of the program's start that guard it against its surroundings: no
// temporaries left by a killed save, registration writes that may fail, and
// the report of a failure that ends the start.
#pragma once

#include <QString>

class TKeptPassphrase;
class TVault;

// Frees a program-wide object after clearing its variable, so nothing finds
// it half destroyed.
template <class T> void FreeGlobal(T *&variable) {
  T *object = variable;
  variable = nullptr;
  delete object;
}

// Deletes the "*.tmp" files a killed save left behind: in the application-
// data folder and its blocklist folder, beside the vault and database files
// named in tavik.ini, and at the new place of a move that a kill cut short
// during its copy. Only the instance holding the instance lock may
// call it (another instance's save could be in progress otherwise).
void RemoveStaleTemporaries();

// The problem with tavik.ini when it exists but can't be read (too big, not
// readable), empty otherwise. Such a start must end before any dialog: the
// passphrase dialog would not find the vault the file names and would offer
// to create one at the default place.
QString SettingsFileProblem();

// The registrations made at every start (browser registration when missing,
// the uninstall entry). A failure doesn't stop the start: its text is
// returned for ReportStartupProblem; empty when all went well.
QString RunStartupRegistrations();

// Tells the user about a problem at start: on standard error, and in a
// message box once the application object exists. Fatal selects the error
// icon and the "Tavik kan niet starten" caption.
void ReportStartupProblem(const QString &Text, bool Fatal);

// The text for a database file that can't be decrypted or opened.
QString DatabaseFailureText(const QString &Path, const QString &Reason);

// After the first unlock: keeps the vault's passphrase in Kept, returns the
// database file from its encrypted form and creates the database, the ad
// blocker, the suggestion list and the consent rules, in this order (the
// blocker and the consent rules read their settings from the database as they
// are made). From here on the file is encrypted again however the program
// ends. A failure is reported with the file and its reason, what was made is
// freed, a decrypted file is encrypted again, the passphrase wiped, and the
// result is false: the program then ends.
bool OpenDatabaseAndLists(TVault &Vault, TKeptPassphrase &Kept);
