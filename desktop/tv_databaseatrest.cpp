#include "desktop/tv_databaseatrest.h"

#include "store/tv_database.h"
#include "vault/tv_crypto.h"
#include "vault/tv_fileformat.h"
#include "vault/tv_securemem.h"

#include <QFile>

#include <stdexcept>

namespace {

constexpr uint32_t kIterations = 2, kMemoryKB = 65536, kParallelism = 1;

std::vector<uint8_t> ReadWholeFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw std::runtime_error("Cannot read '" + path.toStdString() + "': " + f.errorString().toStdString());
  std::vector<uint8_t> data(size_t(f.size()));
  const qint64 n = data.empty() ? 0 : f.read(reinterpret_cast<char *>(data.data()), qint64(data.size()));
  if (n != qint64(data.size())) {
    SecureWipeBytes(data);
    throw std::runtime_error("Cannot read '" + path.toStdString() + "'");
  }
  return data;
}

} // namespace

QString GetDatabasePath() { return TTavikDB::FindDatabasePath(); }

bool IsDatabaseEncrypted(const QString &Path) {
  QFile f(Path);
  if (!f.exists() || !f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(6);
  return head.size() == 6 && head != QByteArrayLiteral("SQLite");
}

// Both directions replace the file through a temporary (the same crash-safe
// replacement as the vault file), so a write that fails halfway keeps the
// previous content instead of leaving a damaged database.
void DecryptDatabaseAtRest(const QString &Path, const std::vector<uint8_t> &PassBytes) {
  if (!IsDatabaseEncrypted(Path)) return;
  std::vector<uint8_t> data = ReadWholeFile(Path);
  std::vector<uint8_t> plain;
  try {
    plain = DecryptVaultData(PassBytes, data);
    SecureWipeBytes(data);
    AtomicWriteFile(Path, plain);
  } catch (...) {
    SecureWipeBytes(data);
    SecureWipeBytes(plain);
    throw;
  }
  SecureWipeBytes(plain);
}

void EncryptDatabaseAtRest(const QString &Path, const std::vector<uint8_t> &PassBytes) {
  if (!QFile::exists(Path)) return;
  QFile::remove(Path + "-wal");
  QFile::remove(Path + "-shm");
  std::vector<uint8_t> data = ReadWholeFile(Path);
  std::vector<uint8_t> container;
  try {
    container = EncryptVaultData(PassBytes, data, kIterations, kMemoryKB, kParallelism);
    SecureWipeBytes(data);
    AtomicWriteFile(Path, container);
  } catch (...) {
    SecureWipeBytes(data);
    SecureWipeBytes(container);
    throw;
  }
  SecureWipeBytes(container);
}
