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

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kIterations = 2, kMemoryKB = 65536, kParallelism = 1;

[[noreturn]] void FailRead(const QString &path, const std::string &reason) {
  throw std::runtime_error("Kan '" + path.toStdString() + "' niet lezen: " + reason);
}

// The whole file, read once into a buffer of its size; a file above MaxSize
// fails with TooBig. Every failure names the file and the system's reason,
// taken before anything can change errno.
std::vector<uint8_t> ReadWholeFile(const QString &path, uint64_t maxSize, const std::string &tooBig) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    FailRead(path, tvplatform::SystemReason(err));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    FailRead(path, tvplatform::SystemReason(err));
  }
  if (S_ISDIR(st.st_mode)) FailRead(path, tvplatform::SystemReason(EISDIR));
  if (!S_ISREG(st.st_mode)) FailRead(path, "geen gewoon bestand");
  if (uint64_t(st.st_size) > maxSize) throw std::runtime_error(tooBig);

  std::vector<uint8_t> data(size_t(st.st_size));
  if (const int err = tvplatform::ReadIntoBuffer(fd, data)) {
    WipeSecret(data);
    FailRead(path, tvplatform::SystemReason(err));
  }
  return data;
}

// What every SQLite database file begins with; an empty file is an empty
// database to SQLite as well.
bool LooksLikeSQLiteDatabase(const std::vector<uint8_t> &data) {
  static constexpr char kHeader[] = "SQLite format 3"; // with its terminating zero: 16 bytes
  return data.empty() ||
         (data.size() >= sizeof kHeader && std::memcmp(data.data(), kHeader, sizeof kHeader) == 0);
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
// previous content instead of leaving a damaged database.
bool DecryptDatabaseAtRest(const QString &Path, const std::vector<uint8_t> &PassBytes) {
  if (!IsDatabaseEncrypted(Path)) return false;
  std::vector<uint8_t> data = ReadWholeFile(Path, DatabaseMaxFileSize,
                                            "Kan '" + Path.toStdString() + "' niet lezen: bestand te groot");
  std::vector<uint8_t> plain;
  try {
    plain = DecryptVaultData(PassBytes, data);
    WipeSecret(data);
    // The nonce is outside the MAC: a damaged one decrypts to garbage without
    // an error, and writing that would lose the database for good.
    if (!LooksLikeSQLiteDatabase(plain))
      throw EDecryptionError("Decryption failed: wrong passphrase or corrupted data");
    AtomicWriteFile(Path, plain);
  } catch (...) {
    WipeSecret(data);
    WipeSecret(plain);
    throw;
  }
  WipeSecret(plain);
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
  std::vector<uint8_t> data =
      ReadWholeFile(Path, maxPlain,
                    "'" + Path.toStdString() + "' is te groot om te versleutelen (meer dan " +
                        std::to_string(maxPlain) + " bytes)");
  std::vector<uint8_t> container;
  try {
    // Only a database is encrypted: a container (another instance's, or one
    // this start could not decrypt) encrypted again would be lost.
    if (!LooksLikeSQLiteDatabase(data))
      throw std::runtime_error("'" + Path.toStdString() +
                               "' is geen SQLite-database en wordt niet versleuteld");
    container = EncryptVaultData(PassBytes, data, kIterations, kMemoryKB, kParallelism);
    WipeSecret(data);
    AtomicWriteFile(Path, container);
  } catch (...) {
    WipeSecret(data);
    WipeSecret(container);
    throw;
  }
  WipeSecret(container);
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
