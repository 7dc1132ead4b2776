// The encrypted container's header codec and its file input and output.
//
// Layout (little-endian): Version u16 | Salt 16 | Iterations u32 |
// MemoryKB u32 | Parallelism u32 | Nonce 12 | Ciphertext n | MAC 32.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

constexpr uint16_t VaultFileVersion = 2;
constexpr size_t VaultHeaderSize = 42;
constexpr size_t VaultMacSize = 32;
constexpr size_t VaultMinContainerSize = VaultHeaderSize + VaultMacSize;
// The largest vault file that is read: far above any real vault (a thousand
// entries take well under a megabyte), low enough that a stray huge file
// can't exhaust memory.
constexpr size_t VaultMaxFileSize = size_t(64) << 20;
// The largest plaintext whose container stays within VaultMaxFileSize: a
// vault is never saved larger than it can be read.
constexpr size_t VaultMaxPlainSize = VaultMaxFileSize - VaultMinContainerSize;

struct TVaultHeader {
  uint16_t Version = 0;
  std::array<uint8_t, 16> Salt{};
  uint32_t Iterations = 0;
  uint32_t MemoryKB = 0;
  uint32_t Parallelism = 0;
  std::array<uint8_t, 12> Nonce{};
};

// A missing vault file.
class EFileNotFoundException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A file that can't be read as a container.
class EReadError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Replaces Path with Data crash-safely (see tvplatform::AtomicReplaceFile):
// the target is never removed first and after a crash holds the old or the
// new content. Raises "Vault pad is leeg" for an empty path and the system's
// reason for any I/O failure, leaving the old file as it was.
void AtomicWriteFile(const QString &path, const std::vector<uint8_t> &data);

// The whole file. Raises EFileNotFoundException "Vault file not found: "
// + path, or EReadError "Invalid vault file: too small" below 42 bytes and
// "Invalid vault file: too large" above VaultMaxFileSize.
std::vector<uint8_t> ReadVaultFile(const QString &path);

// Decodes bytes 0..41; Data must hold at least 42 bytes (std::invalid_argument otherwise).
TVaultHeader ParseVaultHeader(const std::vector<uint8_t> &data);

// The 42 encoded header bytes followed by Body.
std::vector<uint8_t> BuildVaultFile(const TVaultHeader &header, const std::vector<uint8_t> &body);
