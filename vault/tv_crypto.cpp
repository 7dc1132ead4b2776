#include "vault/tv_crypto.h"

#include "vault/primitives/tv_aes.h"
#include "vault/primitives/tv_argon2.h"
#include "vault/primitives/tv_cipherparams.h"
#include "vault/primitives/tv_hmac.h"
#include "vault/primitives/tv_sha256.h"
#include "vault/primitives/tv_sic.h"
#include "vault/tv_fileformat.h"
#include "vault/tv_securemem.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The operating system's generator: no state, seed or mixing of our own, so
// it may be used from any thread without a lock.
class TSystemRandom {
public:
  // Fills [buf, buf + count) or raises; getrandom may return fewer bytes than
  // asked (above 256 bytes) or be interrupted by a signal.
  void GetBytes(uint8_t *buf, size_t count) const {
    size_t done = 0;
    while (done < count) {
      const ssize_t n = getrandom(buf + done, count - done, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error(std::string("System random generator failed: ") + std::strerror(errno));
      }
      done += static_cast<size_t>(n);
    }
  }
};

// Both trivially destructible, so a call during static destruction stays
// valid. The reference is atomic only so that a first use from two threads
// is no data race; it is never cleared.
TSystemRandom SecureRandomInstance;
std::atomic<TSystemRandom *> SecureRandom{nullptr};

} // namespace

void EnsureSecureRandom() {
  if (SecureRandom.load(std::memory_order_acquire) == nullptr)
    SecureRandom.store(&SecureRandomInstance, std::memory_order_release);
}

void InitSecureRandom() {
  EnsureSecureRandom();
}

void RandomBytes(void *Buf, int32_t Count) {
  if (Count < 0) throw ERangeError("RandomBytes: negative count");
  EnsureSecureRandom();
  if (Count == 0) return;
  // Drawn into a temporary so that a failure leaves Buf untouched.
  std::vector<uint8_t> fresh(static_cast<size_t>(Count));
  try {
    SecureRandom.load(std::memory_order_acquire)->GetBytes(fresh.data(), fresh.size());
  } catch (...) {
    WipeSecret(fresh);
    throw;
  }
  std::memcpy(Buf, fresh.data(), fresh.size());
  WipeSecret(fresh);
}

// ---------------------------------------------------------------------------
// Passphrase encryption in the container format.

namespace {

constexpr size_t kKeySize = 32;

// Zeroes a fixed-size key on every way out of a scope.
struct TKeyPair {
  std::vector<uint8_t> Enc, Mac;
  ~TKeyPair() {
    WipeSecret(Enc);
    WipeSecret(Mac);
  }
};

// Splits 64 derived bytes into the two keys and zeroes the derived bytes.
void SplitKeys(std::vector<uint8_t> &key, TKeyPair &keys) {
  keys.Enc.assign(key.begin(), key.begin() + kKeySize);
  keys.Mac.assign(key.begin() + kKeySize, key.begin() + 2 * kKeySize);
  WipeSecret(key);
}

} // namespace

bool VaultCostParametersAcceptable(uint32_t t, uint32_t m, uint32_t p) {
  return t >= 1 && t <= VaultMaxIterations && p >= 1 && p <= VaultMaxParallelism && m <= VaultMaxMemoryKB &&
         uint64_t(m) >= 8ull * p && uint64_t(t) * m <= VaultMaxWorkKB;
}

std::vector<uint8_t> DeriveKeyArgon2id(const std::vector<uint8_t> &Passphrase,
                                       const std::vector<uint8_t> &Salt, uint32_t Iterations,
                                       uint32_t MemoryKB, uint32_t Parallelism) {
  if (Iterations > uint32_t(INT32_MAX) || MemoryKB > uint32_t(INT32_MAX) || Parallelism > uint32_t(INT32_MAX))
    throw std::runtime_error("Key derivation failed");
  IArgon2ParametersBuilderPtr builder = TArgon2idParametersBuilder::Builder();
  builder->WithVersion(0x13)
      .WithSalt(Salt)
      .WithIterations(int32_t(Iterations))
      .WithMemoryAsKB(int32_t(MemoryKB))
      .WithParallelism(int32_t(Parallelism));
  IArgon2ParametersPtr params = builder->Build();
  builder->Clear();
  IPBKDF_Argon2NotBuildInPtr kdf = TPBKDF_Argon2NotBuildInAdapter::Create(Passphrase, params);
  std::vector<uint8_t> out = kdf->GetBytes(64);
  kdf->Clear();
  params->Clear();
  return out;
}

std::vector<uint8_t> HMACSHA256(const std::vector<uint8_t> &Key, const std::vector<uint8_t> &Data) {
  IHMACPtr mac = THMACNotBuildInAdapter::CreateHMAC(TSHA2_256::Create());
  mac->SetKey(Key);
  return mac->ComputeBytes(Data)->GetBytes();
}

bool ConstantTimeEquals(const std::vector<uint8_t> &A, const std::vector<uint8_t> &B) {
  if (A.size() != B.size()) return false;
  volatile uint8_t diff = 0;
  for (size_t i = 0; i < A.size(); ++i)
    diff = diff | uint8_t(A[i] ^ B[i]);
  return diff == 0;
}

std::vector<uint8_t> AESCTREncrypt(const std::vector<uint8_t> &Key, const std::vector<uint8_t> &Nonce,
                                   const std::vector<uint8_t> &Data) {
  ISicBlockCipherPtr ctr = TSicBlockCipher::Create(TAesEngine::Create());
  IKeyParameterPtr key = TKeyParameter::Create(Key);
  std::vector<uint8_t> iv(16, 0);
  std::copy_n(Nonce.begin(), std::min<size_t>(Nonce.size(), 12), iv.begin());
  IParametersWithIVPtr params = TParametersWithIV::Create(key, iv);
  ctr->Init(true, params);
  std::vector<uint8_t> out(Data.size());
  if (!Data.empty()) ctr->ProcessBytes(Data.data(), out.data(), Data.size());
  params->Clear();
  key->Clear();
  return out;
}

std::vector<uint8_t> AESCTRDecrypt(const std::vector<uint8_t> &Key, const std::vector<uint8_t> &Nonce,
                                   const std::vector<uint8_t> &Data) {
  return AESCTREncrypt(Key, Nonce, Data);
}

namespace {

// The header of a new container with fresh salt and nonce, and its keys;
// raises for cost parameters the reader would refuse.
TVaultHeader NewHeader(uint32_t Iterations, uint32_t MemoryKB, uint32_t Parallelism) {
  if (!VaultCostParametersAcceptable(Iterations, MemoryKB, Parallelism))
    throw std::runtime_error("Key derivation failed");
  TVaultHeader header;
  header.Version = VaultFileVersion;
  RandomBytes(header.Salt.data(), int32_t(header.Salt.size()));
  RandomBytes(header.Nonce.data(), int32_t(header.Nonce.size()));
  header.Iterations = Iterations;
  header.MemoryKB = MemoryKB;
  header.Parallelism = Parallelism;
  return header;
}

// The two keys of a header under PassBytes; raises Failure when the
// derivation gives no 64 bytes. Out of memory passes as it is.
template <class Failure>
void DeriveKeys(const std::vector<uint8_t> &PassBytes, const TVaultHeader &header, TKeyPair &keys) {
  std::vector<uint8_t> key =
      DeriveKeyArgon2id(PassBytes, std::vector<uint8_t>(header.Salt.begin(), header.Salt.end()),
                        header.Iterations, header.MemoryKB, header.Parallelism);
  if (key.size() != 64) {
    WipeSecret(key);
    throw Failure("Key derivation failed");
  }
  SplitKeys(key, keys);
}

// Counter mode and the MAC of one container, keyed; the key copies in the
// primitives' parameter objects are cleared on the way out.
class TContainerCipher {
public:
  TContainerCipher(const TKeyPair &keys, const TVaultHeader &header)
      : FCtr(TSicBlockCipher::Create(TAesEngine::Create())), FEncKey(TKeyParameter::Create(keys.Enc)),
        FMacKey(keys.Mac) {
    std::vector<uint8_t> iv(16, 0);
    std::copy(header.Nonce.begin(), header.Nonce.end(), iv.begin());
    FParams = TParametersWithIV::Create(FEncKey, iv);
    FCtr->Init(true, FParams);
    FMac = THMACNotBuildInAdapter::CreateHMAC(TSHA2_256::Create());
    FMac->SetKey(FMacKey);
    FMac->Initialize();
  }
  ~TContainerCipher() {
    FMac->Clear();
    FParams->Clear();
    FEncKey->Clear();
    WipeSecret(FMacKey);
  }
  TContainerCipher(const TContainerCipher &) = delete;
  TContainerCipher &operator=(const TContainerCipher &) = delete;

  void Crypt(uint8_t *data, size_t length) {
    if (length != 0) FCtr->ProcessBytes(data, data, length);
  }
  void Mac(const uint8_t *data, size_t length) {
    if (length != 0) FMac->TransformBytes(data, length);
  }
  // The tag so far; the MAC starts again for another pass.
  std::vector<uint8_t> Tag() {
    std::vector<uint8_t> tag = FMac->TransformFinal()->GetBytes();
    FMac->Initialize();
    return tag;
  }

private:
  ISicBlockCipherPtr FCtr;
  IKeyParameterPtr FEncKey;
  IParametersWithIVPtr FParams;
  IHMACPtr FMac;
  std::vector<uint8_t> FMacKey;
};

// The header's 42 bytes as the file holds them.
std::array<uint8_t, VaultHeaderSize> EncodeHeader(const TVaultHeader &header) {
  const std::vector<uint8_t> bytes = BuildVaultFile(header, {});
  std::array<uint8_t, VaultHeaderSize> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// The stored header of a container that ReadAt gives, checked as the
// reader checks it.
TVaultHeader ReadHeader(uint64_t containerSize, const TVaultReadAtFn &readAt) {
  if (containerSize < VaultMinContainerSize) throw EDecryptionError("File data too small");
  std::vector<uint8_t> bytes(VaultHeaderSize);
  readAt(0, bytes.data(), bytes.size());
  const TVaultHeader header = ParseVaultHeader(bytes);
  if (header.Version != VaultFileVersion)
    throw EDecryptionError("Unsupported file version: " + std::to_string(unsigned(header.Version)) +
                           ". This vault was created with an older version and cannot be opened.");
  if (!VaultCostParametersAcceptable(header.Iterations, header.MemoryKB, header.Parallelism))
    throw EDecryptionError("Invalid vault file: unsupported key derivation parameters");
  return header;
}

[[noreturn]] void FailMac() {
  throw EDecryptionError("Decryption failed: wrong passphrase or corrupted data");
}

} // namespace

void EncryptVaultStream(const std::vector<uint8_t> &PassBytes, const TVaultReadFn &Read,
                        const TVaultWriteFn &Write, uint32_t Iterations, uint32_t MemoryKB,
                        uint32_t Parallelism) {
  // Never write a file the reader would refuse.
  const TVaultHeader header = NewHeader(Iterations, MemoryKB, Parallelism);
  TKeyPair keys;
  DeriveKeys<std::runtime_error>(PassBytes, header, keys);
  TContainerCipher cipher(keys, header);

  const std::array<uint8_t, VaultHeaderSize> head = EncodeHeader(header);
  Write(head.data(), head.size());
  std::vector<uint8_t> piece(VaultStreamPiece);
  const TWipeOnExit wipe(piece);
  for (;;) {
    // A full piece each time but the last, so the counter runs on in whole
    // blocks.
    size_t filled = 0;
    while (filled < piece.size()) {
      const size_t got = Read(piece.data() + filled, piece.size() - filled);
      if (got == 0) break;
      filled += got;
    }
    cipher.Crypt(piece.data(), filled);
    cipher.Mac(piece.data(), filled);
    if (filled != 0) Write(piece.data(), filled);
    if (filled < piece.size()) break;
  }
  const std::vector<uint8_t> tag = cipher.Tag();
  Write(tag.data(), tag.size());
}

void DecryptVaultStream(const std::vector<uint8_t> &PassBytes, uint64_t ContainerSize,
                        const TVaultReadAtFn &ReadAt, const TVaultWriteFn &Write) {
  const TVaultHeader header = ReadHeader(ContainerSize, ReadAt);
  TKeyPair keys;
  DeriveKeys<EDecryptionError>(PassBytes, header, keys);
  TContainerCipher cipher(keys, header);

  std::vector<uint8_t> stored(VaultMacSize);
  ReadAt(ContainerSize - VaultMacSize, stored.data(), stored.size());
  const uint64_t length = ContainerSize - VaultMinContainerSize;
  std::vector<uint8_t> piece(size_t(std::min<uint64_t>(length, VaultStreamPiece)));
  const TWipeOnExit wipe(piece);
  for (uint64_t done = 0; done < length;) {
    const size_t n = size_t(std::min<uint64_t>(length - done, piece.size()));
    ReadAt(VaultHeaderSize + done, piece.data(), n);
    cipher.Mac(piece.data(), n);
    done += n;
  }
  if (!ConstantTimeEquals(stored, cipher.Tag())) FailMac();

  for (uint64_t done = 0; done < length;) {
    const size_t n = size_t(std::min<uint64_t>(length - done, piece.size()));
    ReadAt(VaultHeaderSize + done, piece.data(), n);
    cipher.Mac(piece.data(), n);
    cipher.Crypt(piece.data(), n);
    Write(piece.data(), n);
    done += n;
  }
  if (!ConstantTimeEquals(stored, cipher.Tag())) FailMac();
}

std::vector<uint8_t> EncryptVaultData(const std::vector<uint8_t> &PassBytes,
                                      const std::vector<uint8_t> &Plain, uint32_t Iterations,
                                      uint32_t MemoryKB, uint32_t Parallelism) {
  std::vector<uint8_t> out;
  out.reserve(VaultMinContainerSize + Plain.size());
  size_t at = 0;
  EncryptVaultStream(
      PassBytes,
      [&](uint8_t *buf, size_t size) {
        const size_t n = std::min(size, Plain.size() - at);
        if (n != 0) std::memcpy(buf, Plain.data() + at, n);
        at += n;
        return n;
      },
      [&](const uint8_t *buf, size_t size) { out.insert(out.end(), buf, buf + size); }, Iterations, MemoryKB,
      Parallelism);
  return out;
}

std::vector<uint8_t> DecryptVaultData(const std::vector<uint8_t> &PassBytes,
                                      const std::vector<uint8_t> &Data) {
  // The plaintext goes into a buffer of its final size, so no copy of it is
  // left behind in freed memory.
  std::vector<uint8_t> plain;
  plain.reserve(Data.size() >= VaultMinContainerSize ? Data.size() - VaultMinContainerSize : 0);
  try {
    DecryptVaultStream(
        PassBytes, Data.size(),
        [&](uint64_t offset, uint8_t *buf, size_t size) { std::memcpy(buf, Data.data() + offset, size); },
        [&](const uint8_t *buf, size_t size) { plain.insert(plain.end(), buf, buf + size); });
  } catch (...) {
    WipeSecret(plain);
    throw;
  }
  return plain;
}

std::vector<uint8_t> DecryptWithPassphrase(const QString &Passphrase, const std::vector<uint8_t> &Data) {
  QByteArray utf8 = Passphrase.toUtf8();
  std::vector<uint8_t> pass(utf8.begin(), utf8.end());
  WipeSecret(utf8);
  try {
    std::vector<uint8_t> plain = DecryptVaultData(pass, Data);
    WipeSecret(pass);
    return plain;
  } catch (...) {
    WipeSecret(pass);
    throw;
  }
}
