#include "desktop/tv_databaseatrest.h"

#include "desktop/tv_closenotice.h"
#include "platform/atomic_file.h"
#include "platform/sqlite_db.h"
#include "platform/system_reason.h"
#include "store/tv_database.h"
#include "vault/tv_crypto.h"
#include "vault/tv_fileformat.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kIterations = 2, kMemoryKB = 65536, kParallelism = 1;

[[noreturn]] void FailRead(const QString &path, const std::string &reason) {
  throw std::runtime_error("Kan '" + path.toStdString() + "' niet lezen: " + reason);
}

// A file open for reading, of at most MaxSize bytes (a larger one fails with
// TooBig). The database is read a piece at a time, never held whole: every
// failure names the file and the system's reason, taken before anything can
// change errno.
class TInputFile {
public:
  TInputFile(const QString &path, uint64_t maxSize, const std::string &tooBig) : FPath(path) {
    FFd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0) {
      const int err = errno;
      FailRead(path, tvplatform::SystemReason(err));
    }
    struct stat st {};
    if (::fstat(FFd, &st) != 0) {
      const int err = errno;
      Close();
      FailRead(path, tvplatform::SystemReason(err));
    }
    const bool dir = S_ISDIR(st.st_mode), regular = S_ISREG(st.st_mode);
    if (!regular) Close();
    if (dir) FailRead(path, tvplatform::SystemReason(EISDIR));
    if (!regular) FailRead(path, "geen gewoon bestand");
    FSize = uint64_t(st.st_size);
    if (FSize > maxSize) {
      Close();
      throw std::runtime_error(tooBig);
    }
  }
  ~TInputFile() { Close(); }
  TInputFile(const TInputFile &) = delete;
  TInputFile &operator=(const TInputFile &) = delete;

  // The size the file had when it was opened: a file that grows meanwhile is
  // read no further, so the cap holds.
  uint64_t Size() const { return FSize; }

  // Up to Size bytes at Offset (fewer only at the end of a file that
  // shrank meanwhile).
  size_t ReadAt(uint64_t offset, uint8_t *buf, size_t size) const {
    size = size_t(std::min<uint64_t>(size, offset < FSize ? FSize - offset : 0));
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(FFd, buf + done, size - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        FailRead(FPath, tvplatform::SystemReason(err));
      }
      if (n == 0) break;
      done += size_t(n);
    }
    return done;
  }

  // Exactly Size bytes at Offset; a file that shrank fails.
  void ReadAllAt(uint64_t offset, uint8_t *buf, size_t size) const {
    if (ReadAt(offset, buf, size) != size) FailRead(FPath, "het bestand werd korter tijdens het lezen");
  }

private:
  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

  QString FPath;
  int FFd = -1;
  uint64_t FSize = 0;
};

// What every SQLite database file begins with; an empty file is an empty
// database to SQLite as well. Data is the first piece of the file, or all of
// it when it is shorter.
bool LooksLikeSQLiteDatabase(const uint8_t *data, size_t size) {
  static constexpr char kHeader[] = "SQLite format 3"; // with its terminating zero: 16 bytes
  return size == 0 || (size >= sizeof kHeader && std::memcmp(data, kHeader, sizeof kHeader) == 0);
}

// Copies the whole write-ahead log into the main file and removes the log,
// through a connection of its own (the store's may still be open when the
// process ends by exit() or terminate). Raises, leaving the log and the file
// as they are, unless the checkpoint ran to the end: a full disk or a
// read-only folder stops it part-way, and the log then still holds what the
// main file lacks.
void MergeWriteAheadLog(const QString &path) {
  const QString wal = path + "-wal";
  if (!QFileInfo::exists(wal)) return;
  const std::string failed =
      "het logboek '" + wal.toStdString() + "' kon niet in de database worden verwerkt";
  bool whole = false;
  try {
    tvplatform::SqliteDb db;
    db.Open(path, SQLITE_OPEN_READWRITE);
    db.SetBusyTimeout(2000);
    whole = db.CheckpointLog(tvplatform::SqliteDb::CheckpointMode::Truncate);
    // The last connection to close removes the emptied log.
  } catch (const tvplatform::SqliteError &e) {
    // The system's reason where there is one; SQLite finds a full disk
    // itself at times.
    int err = e.SystemErrno();
    if (err == 0 && (e.Code() & 0xff) == SQLITE_FULL) err = ENOSPC;
    throw std::runtime_error(failed + ": " +
                             (err != 0 ? tvplatform::SystemReason(err) : std::string(e.what())));
  }
  if (!whole) throw std::runtime_error(failed);
  const QFileInfo left(wal);
  if (left.exists() && left.size() != 0) throw std::runtime_error(failed);
  // Empty: another connection of this process is still open.
  if (left.exists() && !QFile::remove(wal))
    throw std::runtime_error("'" + wal.toStdString() + "' kan niet worden verwijderd");
}

} // namespace

QString GetDatabasePath() {
  return TTavikDB::FindDatabasePath();
}

bool IsDatabaseEncrypted(const QString &Path) {
  QFile f(Path);
  if (!f.exists() || !f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(6);
  return head.size() == 6 && head != QByteArrayLiteral("SQLite");
}

// Both directions replace the file through a temporary (the same crash-safe
// replacement as the vault file), so a write that fails halfway keeps the
// previous content instead of leaving a damaged database. Both stream the
// file a few MiB at a time: at the size cap a single copy in memory would be
// half a gigabyte.
bool DecryptDatabaseAtRest(const QString &Path, const std::vector<uint8_t> &PassBytes) {
  if (!IsDatabaseEncrypted(Path)) return false;
  const TInputFile in(Path, DatabaseMaxFileSize,
                      "Kan '" + Path.toStdString() + "' niet lezen: bestand te groot");
  // Made only once the MAC held: a wrong passphrase leaves no temporary.
  std::optional<tvplatform::AtomicFileWriter> out;
  DecryptVaultStream(
      PassBytes, in.Size(),
      [&](uint64_t offset, uint8_t *buf, size_t size) { in.ReadAllAt(offset, buf, size); },
      [&](const uint8_t *buf, size_t size) {
        if (!out) {
          // The nonce is outside the MAC: a damaged one decrypts to garbage
          // without an error, and writing that would lose the database for
          // good.
          if (!LooksLikeSQLiteDatabase(buf, size))
            throw EDecryptionError("Decryption failed: wrong passphrase or corrupted data");
          out.emplace(Path, 0600);
        }
        out->Write(buf, size);
      });
  if (!out) out.emplace(Path, 0600); // an empty database
  out->Commit();
  return true;
}

void EncryptDatabaseAtRest(const QString &Path, const std::vector<uint8_t> &PassBytes) {
  if (!QFile::exists(Path)) return;
  // The log may hold the latest transactions: it goes only once all of it is
  // in the main file, or the encrypted file would be a database part-way
  // updated.
  MergeWriteAheadLog(Path);
  QFile::remove(Path + "-shm");
  // The cap holds for the container, so that every start can read it back.
  const uint64_t maxPlain = DatabaseMaxFileSize - VaultMinContainerSize;
  const TInputFile in(Path, maxPlain,
                      "'" + Path.toStdString() + "' is te groot om te versleutelen (meer dan " +
                          std::to_string(maxPlain) + " bytes)");
  // Only a database is encrypted: a container (another instance's, or one
  // this start could not decrypt) encrypted again would be lost.
  uint8_t head[16];
  const TWipeOnExit wipeHead(head);
  if (!LooksLikeSQLiteDatabase(head, in.ReadAt(0, head, sizeof head)))
    throw std::runtime_error("'" + Path.toStdString() +
                             "' is geen SQLite-database en wordt niet versleuteld");
  tvplatform::AtomicFileWriter out(Path, 0600);
  uint64_t at = 0;
  EncryptVaultStream(
      PassBytes,
      [&](uint8_t *buf, size_t size) {
        const size_t n = in.ReadAt(at, buf, size);
        at += n;
        return n;
      },
      [&](const uint8_t *buf, size_t size) { out.Write(buf, size); }, kIterations, kMemoryKB, kParallelism);
  out.Commit();
}

QString DatabaseNotEncryptedText(const QString &Path, const QString &Reason) {
  return QStringLiteral("De database '%1' kon niet worden versleuteld: %2. Het bestand blijft "
                        "onversleuteld staan; bij het volgende afsluiten wordt het opnieuw geprobeerd.")
      .arg(Path, Reason);
}

// ---- TKeptPassphrase ----------------------------------------------------------

void TKeptPassphrase::Set(std::vector<uint8_t> &Bytes) {
  Wipe();
  if (Bytes.empty()) return;
  try {
    FMask.Init(Bytes.size());
    FMasked.Init(Bytes.size());
    RandomBytes(FMask.Data(), int32_t(Bytes.size()));
  } catch (...) {
    WipeSecret(Bytes);
    Wipe();
    throw;
  }
  for (size_t i = 0; i < Bytes.size(); ++i)
    FMasked.Data()[i] = uint8_t(Bytes[i] ^ FMask.Data()[i]);
  FLength = Bytes.size();
  WipeSecret(Bytes);
}

std::vector<uint8_t> TKeptPassphrase::Bytes() const {
  std::vector<uint8_t> out(FLength);
  for (size_t i = 0; i < FLength; ++i)
    out[i] = uint8_t(FMasked.Data()[i] ^ FMask.Data()[i]);
  return out;
}

void TKeptPassphrase::Wipe() {
  FMask.Wipe();
  FMasked.Wipe();
  FLength = 0;
}

// ---- the database from start-up to the end ------------------------------------

namespace {

TKeptPassphrase *Kept = nullptr;
bool InUse = false;
std::terminate_handler PreviousTerminate = nullptr;

// Without the program's shut-down only standard error is left to tell, and
// the note for the next start.
void FinishAndReport() {
  const QString problem = DatabaseAtRest::Finish();
  if (problem.isEmpty()) return;
  std::fprintf(stderr, "tavik: %s\n", problem.toLocal8Bit().constData());
  std::fflush(stderr);
  CloseNotice::Record(problem);
}

void FinishAtExit() {
  FinishAndReport();
}

[[noreturn]] void FinishAndTerminate() {
  FinishAndReport();
  if (PreviousTerminate) PreviousTerminate();
  std::abort();
}

} // namespace

namespace DatabaseAtRest {

void Begin(TKeptPassphrase &kept) {
  static const bool installed = [] {
    std::atexit(FinishAtExit);
    PreviousTerminate = std::set_terminate(FinishAndTerminate);
    return true;
  }();
  (void)installed;
  Kept = &kept;
  InUse = false;
}

void MarkInUse() {
  InUse = Kept != nullptr;
}

QString Finish() noexcept {
  TKeptPassphrase *kept = Kept;
  Kept = nullptr; // once, also when the encryption below ends the process
  if (!kept) return QString();
  QString problem;
  if (InUse && !kept->Empty()) {
    std::vector<uint8_t> pass;
    QString path;
    try {
      path = GetDatabasePath();
      pass = kept->Bytes();
      EncryptDatabaseAtRest(path, pass);
    } catch (const std::exception &e) {
      // Left plain (with its log); the next orderly exit encrypts it.
      try {
        problem = DatabaseNotEncryptedText(path, QString::fromUtf8(e.what()));
      } catch (...) {
      }
    } catch (...) {
    }
    WipeSecret(pass);
  }
  InUse = false;
  kept->Wipe();
  return problem;
}

} // namespace DatabaseAtRest
