// Import of the password exports that other browsers write as CSV: each data
// line becomes a credential in the vault, or updates the credential that has
// the same address and user name.
//
// Every line, field and buffer that held file text is wiped once it is no
// longer needed, since the file carries passwords in the clear.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TVault;

// The menu window's way to its open vault: null while it is locked (the
// same as in tv_credentialops.h).
using TOpenVaultFn = std::function<TVault *()>;

// Splits one CSV line at its commas. A field that starts with a double quote
// runs to the next lone double quote (two in a row stand for one) or to the
// end of the line; text after that closing quote up to the next comma is a
// field of its own. An empty line gives no fields and a comma at the very end
// gives no empty last field. The caller wipes the returned fields.
QStringList ParseCSVLine(const QString &ALine);

// What one import did with the file's data lines.
struct TCSVImportCounts {
  int New = 0;
  int Updated = 0;
  int Skipped = 0;
  // The line (from 1, the header's) at which the import stopped because it
  // would have taken the vault's file past the size its reader takes; that
  // line and the ones after it are not imported. 0: it ran to the end.
  qsizetype StoppedAtLine = 0;
};

// The lines of a UTF-8 text file (a byte-order mark is skipped), split at
// CR LF, LF or CR; a final line break ends the last line and starts no empty
// one. Raises std::runtime_error when the file can't be read or is not valid
// UTF-8. The caller wipes the returned lines.
QStringList LoadCSVLines(const QString &AFilePath);

// Imports the data lines (every line after the first) into AVault without
// saving it. The address, user name and password are fields 1 to 3, unless
// the first line names the columns "url", "username" and "password" (in any
// letter case), in which case those columns are read. Stops before a line
// that would make the vault's file larger than VaultMaxFileSize (see
// StoppedAtLine). Raises what the vault raises.
TCSVImportCounts ImportCSVLines(TVault &AVault, const QStringList &ALines);

// The whole import of the file at AFilePath into the open vault: loads it (a
// failure is shown as "Kan bestand niet laden: " with the error's message),
// imports its lines, saves the vault synchronously when anything was added or
// updated, and shows the counts (and where it stopped, when the vault would
// have grown too large to read). AOpenVault gives the open vault, null while
// it is locked; it is asked again after the save, which serves events (a
// lock meanwhile saves the vault and frees it). Without an open vault nothing
// is imported. Message boxes are owned by AParent (may be null). Errors of
// the vault's add, update and save propagate; no summary is shown then.
void ImportPasswordsCSV(const TOpenVaultFn &AOpenVault, const QString &AFilePath, QWidget *AParent = nullptr);
