// The database file while the program is not running: the whole SQLite file
// as the plaintext of one container (2 passes, 64 MiB, 1 lane), under the
// passphrase of the vault that was open last.
#pragma once

#include "vault/tv_securemem.h"

#include <QString>

#include <cstdint>
#include <vector>

// The largest database file that is read for encryption or decryption. The
// file holds the menu, filters and site icons, a few megabytes in practice;
// it is streamed a few MiB at a time, and the cap keeps a stray huge file
// from costing minutes and disk at every start and exit. It holds for the
// encrypted file, so a database is encrypted only when its container stays
// within it and can be read back.
constexpr uint64_t DatabaseMaxFileSize = uint64_t(512) << 20;

// The database path: tavik.db in the application-data folder, or the
// Database/Path value of tavik.ini. Reads the ini file on every call.
QString GetDatabasePath();

// True when the file exists, has at least 6 bytes and does not begin with
// "SQLite" (every SQLite file begins with "SQLite format 3").
bool IsDatabaseEncrypted(const QString &Path);

// Turns an encrypted database file back into the plain file; does nothing for
// a missing, short or plain file. Returns whether it decrypted the file.
// Raises on a wrong passphrase, a damaged container (also one whose content
// is no SQLite database), a file it can't read or replace (the system's
// reason) or one above DatabaseMaxFileSize, leaving the file as it was.
bool DecryptDatabaseAtRest(const QString &Path, const std::vector<uint8_t> &PassBytes);

// Copies the "-wal" log into the file, deletes the "-wal" and "-shm" side
// files and encrypts the file; does nothing when there is no file. Raises,
// leaving the file plain beside its log, when the log can't be copied in
// whole (a full disk, a read-only folder), when the file is no SQLite
// database (already encrypted, for one), when its container would pass
// DatabaseMaxFileSize, or when the container can't be written.
void EncryptDatabaseAtRest(const QString &Path, const std::vector<uint8_t> &PassBytes);

// The message for a database that EncryptDatabaseAtRest left plain.
QString DatabaseNotEncryptedText(const QString &Path, const QString &Reason);

// The passphrase kept for the database file at rest: always that of the vault
// that was open last. It lies in two locked buffers that core dumps leave
// out, as a random mask and the passphrase XOR that mask, so its bytes are
// nowhere in memory as they are except for the moment of a use.
class TKeptPassphrase {
public:
  TKeptPassphrase() = default;
  ~TKeptPassphrase() { Wipe(); }
  TKeptPassphrase(const TKeptPassphrase &) = delete;
  TKeptPassphrase &operator=(const TKeptPassphrase &) = delete;

  // Replaces the kept passphrase with Bytes, which are wiped.
  void Set(std::vector<uint8_t> &Bytes);
  // A plain copy for one use; the caller wipes it with WipeSecret.
  std::vector<uint8_t> Bytes() const;
  bool Empty() const { return FLength == 0; }
  void Wipe();

private:
  TSecureBytes FMask, FMasked;
  size_t FLength = 0;
};

// From the decryption at start-up to the end of the process: however the
// program ends after Begin (its orderly shut-down, an exception, exit() or
// std::terminate), Finish runs once: it encrypts the database file again with
// the kept passphrase, when the program decrypted it or opened it as a
// database, and then wipes the kept passphrase.
namespace DatabaseAtRest {

// Takes charge of Kept (which must outlive the process's use of it, as a
// variable of main does); installs the exit and terminate handlers.
void Begin(TKeptPassphrase &Kept);
// The file is ours to encrypt at the end: it was decrypted, or the store
// opened it as a database.
void MarkInUse();
// Encrypts (when in use) and wipes the passphrase. Returns the message for
// an encryption that failed (the file then stays plain beside its log, for
// the next orderly exit), or empty. Later calls do nothing. At exit() and
// terminate the message goes to standard error and into the note that the
// next start shows (CloseNotice).
QString Finish() noexcept;

} // namespace DatabaseAtRest
