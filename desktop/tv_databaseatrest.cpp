#include "desktop/tv_databaseatrest.h"

#include "platform/atomic_file.h"
#include "platform/system_reason.h"
#include "store/tv_database.h"
#include "vault/tv_crypto.h"
#include "vault/tv_fileformat.h"

#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kIterations = 2, kMemoryKB = 65536, kParallelism = 1;

[[noreturn]] void FailRead(const QString &path, const std::string &reason) {
  throw std::runtime_error("Kan '" + path.toStdString() + "' niet lezen: " + reason);
}

// The whole file, read once into a buffer of its size. Every failure names
// the file and the system's reason, taken before anything can change errno.
std::vector<uint8_t> ReadWholeFile(const QString &path) {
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
  if (uint64_t(st.st_size) > DatabaseMaxFileSize) FailRead(path, "bestand te groot");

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
  std::vector<uint8_t> data = ReadWholeFile(Path);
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
  QFile::remove(Path + "-wal");
  QFile::remove(Path + "-shm");
  std::vector<uint8_t> data = ReadWholeFile(Path);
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

// Moves what the write-ahead log holds into the main file, through a
// connection of its own: the store's connection may still be open when the
// process ends by exit() or terminate, and the log is deleted before the
// encryption.
void Checkpoint(const QString &path) {
  if (!QFile::exists(path + "-wal")) return;
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
      SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
}

void FinishAtExit() {
  DatabaseAtRest::Finish();
}

[[noreturn]] void FinishAndTerminate() {
  DatabaseAtRest::Finish();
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

void Finish() noexcept {
  TKeptPassphrase *kept = Kept;
  Kept = nullptr; // once, also when the encryption below ends the process
  if (!kept) return;
  if (InUse && !kept->Empty()) {
    std::vector<uint8_t> pass;
    try {
      const QString path = GetDatabasePath();
      Checkpoint(path);
      pass = kept->Bytes();
      EncryptDatabaseAtRest(path, pass);
    } catch (...) {
      // Left plain; the next orderly exit encrypts it.
    }
    WipeSecret(pass);
  }
  InUse = false;
  kept->Wipe();
}

} // namespace DatabaseAtRest
