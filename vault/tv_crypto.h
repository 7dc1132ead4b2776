// The process-wide source of secret random bytes.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

// Creates the process-wide generator when it doesn't exist yet.
void EnsureSecureRandom();

// Called once at start-up before any other thread runs.
void InitSecureRandom();

// Fills Buf with Count bytes from the operating system's cryptographic random
// generator (getrandom). Count 0 leaves Buf untouched; a negative Count raises
// ERangeError. A failure of the system generator raises std::runtime_error and
// leaves Buf untouched: it never yields weak bytes.
void RandomBytes(void *Buf, int32_t Count);

// ---------------------------------------------------------------------------
// Passphrase encryption in the container format (see tv_fileformat.h).

// A container that can't be decrypted: too small, another version, refused
// cost parameters, or a MAC that doesn't match (wrong passphrase or damage).
class EDecryptionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The vault file's own Argon2id memory (its passes: 3, lanes: 1).
constexpr uint32_t kVaultArgon2MemoryKB = 524288;

// Bounds on the cost parameters a container header may ask for, so that a
// damaged or hostile header costs at most a few normal unlocks before the MAC
// check fails, instead of gigabytes and minutes. The program writes 3 passes
// of 512 MiB (the vault, 1536 MiB of work) and 2 of 64 MiB (the database);
// the bounds keep those and hand-made settings such as 4 x 1 GiB or 10 x
// 512 MiB readable: at most 16 passes, 1 GiB, 16 lanes, and passes times
// memory at most four vault unlocks. Argon2id also needs eight blocks (KiB)
// per lane.
constexpr uint32_t VaultMaxIterations = 16;
constexpr uint32_t VaultMaxMemoryKB = 1024u * 1024;
constexpr uint32_t VaultMaxParallelism = 16;
constexpr uint64_t VaultMaxWorkKB = 4ull * 3 * kVaultArgon2MemoryKB;

// True when a header's cost parameters are within the bounds above.
bool VaultCostParametersAcceptable(uint32_t Iterations, uint32_t MemoryKB, uint32_t Parallelism);

// 64 bytes of Argon2id (version 0x13, no secret, no associated data).
std::vector<uint8_t> DeriveKeyArgon2id(const std::vector<uint8_t> &Passphrase,
                                       const std::vector<uint8_t> &Salt, uint32_t Iterations,
                                       uint32_t MemoryKB, uint32_t Parallelism);

// The 32-byte HMAC-SHA256 tag of Data under Key.
std::vector<uint8_t> HMACSHA256(const std::vector<uint8_t> &Key, const std::vector<uint8_t> &Data);

// Equal lengths and bytes, in time that depends only on the length.
bool ConstantTimeEquals(const std::vector<uint8_t> &A, const std::vector<uint8_t> &B);

// AES-256 in counter mode; the counter block is the 12-byte nonce followed by
// a 32-bit big-endian block counter from 0 (one 128-bit counter). Both
// directions are the same transform.
std::vector<uint8_t> AESCTREncrypt(const std::vector<uint8_t> &Key, const std::vector<uint8_t> &Nonce,
                                   const std::vector<uint8_t> &Data);
std::vector<uint8_t> AESCTRDecrypt(const std::vector<uint8_t> &Key, const std::vector<uint8_t> &Nonce,
                                   const std::vector<uint8_t> &Data);

// The container a piece at a time, for inputs too large to hold more than
// once: the header, then counter mode, the MAC and the output over a few MiB
// at a time, then the MAC. The same format as EncryptVaultData writes.
//
// Read gives up to Size bytes of the plaintext at Buf and returns how many,
// 0 at its end; Write takes the next Size bytes of the container. Both raise
// on failure, which passes through. The pieces are wiped after use.
using TVaultReadFn = std::function<size_t(uint8_t *Buf, size_t Size)>;
using TVaultWriteFn = std::function<void(const uint8_t *Buf, size_t Size)>;
// The amount of plaintext or ciphertext handled at a time (a multiple of the
// cipher's block, so the counter runs on across pieces).
constexpr size_t VaultStreamPiece = size_t(4) << 20;
void EncryptVaultStream(const std::vector<uint8_t> &PassBytes, const TVaultReadFn &Read,
                        const TVaultWriteFn &Write, uint32_t Iterations, uint32_t MemoryKB,
                        uint32_t Parallelism);

// Fills Buf with the Size bytes at Offset of the container, or raises.
using TVaultReadAtFn = std::function<void(uint64_t Offset, uint8_t *Buf, size_t Size)>;
// Decrypts a container of ContainerSize bytes that ReadAt gives, raising
// EDecryptionError as DecryptVaultData does: the MAC is checked in a first
// pass over the ciphertext before anything is decrypted; a second pass
// decrypts it and hands the plaintext to Write a piece at a time (each piece
// wiped after the call). The second pass checks the MAC again, over the bytes
// it decrypted, and raises at its end if the container changed between the
// passes: whatever Write took is to be kept only when this returns.
void DecryptVaultStream(const std::vector<uint8_t> &PassBytes, uint64_t ContainerSize,
                        const TVaultReadAtFn &ReadAt, const TVaultWriteFn &Write);

// A complete container of Plain under PassBytes with fresh salt and nonce.
// Plain is the caller's to wipe.
std::vector<uint8_t> EncryptVaultData(const std::vector<uint8_t> &PassBytes,
                                      const std::vector<uint8_t> &Plain, uint32_t Iterations,
                                      uint32_t MemoryKB, uint32_t Parallelism);

// The plaintext of a container; raises EDecryptionError. The MAC is checked
// before anything is decrypted. A derivation that gets no memory raises
// std::bad_alloc (EArgon2OutOfMemory), never EDecryptionError. The result is the caller's to wipe.
std::vector<uint8_t> DecryptVaultData(const std::vector<uint8_t> &PassBytes,
                                      const std::vector<uint8_t> &Data);

// DecryptVaultData with the UTF-8 bytes of Passphrase, which are wiped after.
std::vector<uint8_t> DecryptWithPassphrase(const QString &Passphrase, const std::vector<uint8_t> &Data);
