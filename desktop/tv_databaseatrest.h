// The database file while the program is not running: the whole SQLite file
// as the plaintext of one container (2 passes, 64 MiB, 1 lane), under the
// passphrase of the vault that was open last.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// The database path: tavik.db in the application-data folder, or the
// Database/Path value of tavik.ini. Reads the ini file on every call.
QString GetDatabasePath();

// True when the file exists, has at least 6 bytes and does not begin with
// "SQLite" (every SQLite file begins with "SQLite format 3").
bool IsDatabaseEncrypted(const QString &Path);

// Turns an encrypted database file back into the plain file; does nothing for
// a missing, short or plain file. Raises on a wrong passphrase or a damaged
// container, leaving the file as it was.
void DecryptDatabaseAtRest(const QString &Path, const std::vector<uint8_t> &PassBytes);

// Deletes the "-wal" and "-shm" side files and encrypts the file as found;
// does nothing when there is no file.
void EncryptDatabaseAtRest(const QString &Path, const std::vector<uint8_t> &PassBytes);
