/*
 * Reads, writes and lays out the vault container file. ReadVaultFile opens the file, holds a
 * shared lock while reading, and checks that it is a regular file between VaultHeaderSize and
 * VaultMaxFileSize bytes before allocating. ParseVaultHeader and BuildVaultFile are mirror images
 * over the same 42-byte little-endian header. AtomicWriteFile hands the finished bytes to the
 * platform's atomic replace with mode 0600.
 */
#include "vault/tv_fileformat.h"

#include "platform/atomic_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void PutU32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Little-endian: bytes 01 02 00 00 give 0x0201 = 513.
uint32_t GetU32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

void AtomicWriteFile(const QString &path, const std::vector<uint8_t> &data) {
  if (path.isEmpty()) throw std::runtime_error("Vault pad is leeg");
  tvplatform::AtomicReplaceFile(path, data.data(), data.size(), 0600);
}

std::vector<uint8_t> ReadVaultFile(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno; // before anything else can change it
    if (err == ENOENT) throw EFileNotFoundException("Vault file not found: " + path.toStdString());
    throw EReadError("Cannot open vault file '" + path.toStdString() + "': " + std::strerror(err));
  }
  // Closes the descriptor on every exit from here on, throws included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Keep other writers of ours out while the file is read (the saves replace
  // the file by rename, so this never blocks them for long).
  ::flock(fd, LOCK_SH);

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    throw EReadError("Cannot read vault file '" + path.toStdString() + "': " + std::strerror(err));
  }
  if (!S_ISREG(st.st_mode))
    throw EReadError("Cannot read vault file '" + path.toStdString() +
                     "': " + std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  // Bounds are checked before the buffer is allocated, so an oversized file never costs its size
  // in memory.
  if (st.st_size < off_t(VaultHeaderSize)) throw EReadError("Invalid vault file: too small");
  if (uint64_t(st.st_size) > VaultMaxFileSize) throw EReadError("Invalid vault file: too large");

  // Sized from fstat, so the read fills exactly this many bytes.
  std::vector<uint8_t> data(size_t(st.st_size));
  if (const int err = tvplatform::ReadIntoBuffer(fd, data))
    throw EReadError("Cannot read vault file '" + path.toStdString() + "': " + std::strerror(err));
  if (data.size() < VaultHeaderSize) throw EReadError("Invalid vault file: too small");
  return data;
}

TVaultHeader ParseVaultHeader(const std::vector<uint8_t> &data) {
  if (data.size() < VaultHeaderSize)
    throw std::invalid_argument("ParseVaultHeader: data shorter than the header");
  const uint8_t *p = data.data();
  TVaultHeader h;
  // The fields sit at offsets 0, 2, 18, 22, 26 and 30; the 12-byte nonce ends at 42, which is
  // VaultHeaderSize.
  h.Version = uint16_t(p[0] | p[1] << 8);
  std::memcpy(h.Salt.data(), p + 2, 16);
  h.Iterations = GetU32(p + 18);
  h.MemoryKB = GetU32(p + 22);
  h.Parallelism = GetU32(p + 26);
  std::memcpy(h.Nonce.data(), p + 30, 12);
  return h;
}

std::vector<uint8_t> BuildVaultFile(const TVaultHeader &header, const std::vector<uint8_t> &body) {
  std::vector<uint8_t> out(VaultHeaderSize + body.size());
  uint8_t *p = out.data();
  // Written at the same offsets ParseVaultHeader reads, so parsing a built file gives the header
  // back.
  p[0] = uint8_t(header.Version);
  p[1] = uint8_t(header.Version >> 8);
  std::memcpy(p + 2, header.Salt.data(), 16);
  PutU32(p + 18, header.Iterations);
  PutU32(p + 22, header.MemoryKB);
  PutU32(p + 26, header.Parallelism);
  std::memcpy(p + 30, header.Nonce.data(), 12);
  // An empty body yields just the 42 header bytes, and the copy is skipped.
  if (!body.empty()) std::memcpy(p + VaultHeaderSize, body.data(), body.size());
  return out;
}
