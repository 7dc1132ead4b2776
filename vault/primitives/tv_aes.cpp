#include "vault/primitives/tv_aes.h"

#include "vault/primitives/tv_aes_impl.h"
#include "vault/primitives/tv_errors.h"
#include "vault/primitives/tv_hash.h"

#include <atomic>
#include <bit>
#include <cstring>

namespace {

// GF(2^8) arithmetic modulo the AES polynomial x^8 + x^4 + x^3 + x + 1,
// used to build the tables at compile time.
constexpr uint8_t XTime(uint8_t x) {
  return uint8_t((x << 1) ^ ((x >> 7) * 0x1b));
}

constexpr uint8_t GMul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  for (int i = 0; i < 8; ++i) {
    p ^= uint8_t(-(b & 1) & a);
    a = XTime(a);
    b >>= 1;
  }
  return p;
}

struct TSBoxes {
  std::array<uint8_t, 256> S{};
  std::array<uint8_t, 256> Si{};
};

constexpr TSBoxes MakeSBoxes() {
  // Powers of the generator 3 give the multiplicative inverses.
  std::array<uint8_t, 256> exp{}, log{};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    exp[i] = x;
    log[x] = uint8_t(i);
    x = GMul(x, 3);
  }
  TSBoxes boxes;
  for (int v = 0; v < 256; ++v) {
    const uint8_t inv = v == 0 ? 0 : exp[(255 - log[v]) % 255];
    const uint8_t s =
        uint8_t(inv ^ std::rotl(inv, 1) ^ std::rotl(inv, 2) ^ std::rotl(inv, 3) ^ std::rotl(inv, 4) ^ 0x63);
    boxes.S[v] = s;
    boxes.Si[s] = uint8_t(v);
  }
  return boxes;
}

constexpr TSBoxes SBoxes = MakeSBoxes();

// Forward table: 2·S(x) | S(x) << 8 | S(x) << 16 | 3·S(x) << 24; its
// rotations by 8, 16 and 24 bits serve the other three rows.
constexpr std::array<uint32_t, 256> MakeForwardTable() {
  std::array<uint32_t, 256> t{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = SBoxes.S[x];
    t[x] = uint32_t(GMul(s, 2)) | uint32_t(s) << 8 | uint32_t(s) << 16 | uint32_t(GMul(s, 3)) << 24;
  }
  return t;
}

// Inverse table: 14·Si(x), 9·Si(x), 13·Si(x), 11·Si(x).
constexpr std::array<uint32_t, 256> MakeInverseTable() {
  std::array<uint32_t, 256> t{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = SBoxes.Si[x];
    t[x] = uint32_t(GMul(s, 14)) | uint32_t(GMul(s, 9)) << 8 | uint32_t(GMul(s, 13)) << 16 |
           uint32_t(GMul(s, 11)) << 24;
  }
  return t;
}

constexpr std::array<uint32_t, 256> T0 = MakeForwardTable();
constexpr std::array<uint32_t, 256> Tinv0 = MakeInverseTable();

static_assert(SBoxes.S[0x00] == 0x63 && SBoxes.S[0x53] == 0xed && SBoxes.Si[0x63] == 0x00);

inline uint32_t LoadLE(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLE(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t SubWordTable(uint32_t w) {
  return uint32_t(SBoxes.S[w & 255]) | uint32_t(SBoxes.S[(w >> 8) & 255]) << 8 |
         uint32_t(SBoxes.S[(w >> 16) & 255]) << 16 | uint32_t(SBoxes.S[w >> 24]) << 24;
}

// InvMixColumns of one column word, for the equivalent inverse cipher's keys.
uint32_t InvMixColumn(uint32_t w) {
  uint8_t b[4], r[4];
  for (int i = 0; i < 4; ++i)
    b[i] = uint8_t(w >> (8 * i));
  for (int i = 0; i < 4; ++i)
    r[i] = uint8_t(GMul(b[i], 14) ^ GMul(b[(i + 1) & 3], 11) ^ GMul(b[(i + 2) & 3], 13) ^
                   GMul(b[(i + 3) & 3], 9));
  return uint32_t(r[0]) | uint32_t(r[1]) << 8 | uint32_t(r[2]) << 16 | uint32_t(r[3]) << 24;
}

void PortableExpandKey(const uint8_t *key, int keyLen, bool forEncryption, tvaes::RoundKeys *rk) {
  const int rounds = keyLen / 4 + 6;
  uint32_t *w = &rk[0][0];
  tvaes::ExpandKeyWords(key, keyLen / 4, rounds, w, SubWordTable);
  if (!forEncryption)
    for (int i = 4; i < 4 * rounds; ++i)
      w[i] = InvMixColumn(w[i]);
}

void PortableEncryptBlock(const tvaes::RoundKeys *rk, int rounds, const std::array<uint8_t, 256> &sbox,
                          const uint8_t *in, uint8_t *out) {
  uint32_t c0 = LoadLE(in) ^ rk[0][0], c1 = LoadLE(in + 4) ^ rk[0][1];
  uint32_t c2 = LoadLE(in + 8) ^ rk[0][2], c3 = LoadLE(in + 12) ^ rk[0][3];
  // Row i of a new column j comes from column j + i (ShiftRows).
  for (int r = 1; r < rounds; ++r) {
    const uint32_t t0 = T0[c0 & 255] ^ std::rotl(T0[(c1 >> 8) & 255], 8) ^
                        std::rotl(T0[(c2 >> 16) & 255], 16) ^ std::rotl(T0[c3 >> 24], 24) ^ rk[r][0];
    const uint32_t t1 = T0[c1 & 255] ^ std::rotl(T0[(c2 >> 8) & 255], 8) ^
                        std::rotl(T0[(c3 >> 16) & 255], 16) ^ std::rotl(T0[c0 >> 24], 24) ^ rk[r][1];
    const uint32_t t2 = T0[c2 & 255] ^ std::rotl(T0[(c3 >> 8) & 255], 8) ^
                        std::rotl(T0[(c0 >> 16) & 255], 16) ^ std::rotl(T0[c1 >> 24], 24) ^ rk[r][2];
    const uint32_t t3 = T0[c3 & 255] ^ std::rotl(T0[(c0 >> 8) & 255], 8) ^
                        std::rotl(T0[(c1 >> 16) & 255], 16) ^ std::rotl(T0[c2 >> 24], 24) ^ rk[r][3];
    c0 = t0, c1 = t1, c2 = t2, c3 = t3;
  }
  auto last = [&sbox](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return uint32_t(sbox[a & 255]) | uint32_t(sbox[(b >> 8) & 255]) << 8 |
           uint32_t(sbox[(c >> 16) & 255]) << 16 | uint32_t(sbox[d >> 24]) << 24;
  };
  StoreLE(out, last(c0, c1, c2, c3) ^ rk[rounds][0]);
  StoreLE(out + 4, last(c1, c2, c3, c0) ^ rk[rounds][1]);
  StoreLE(out + 8, last(c2, c3, c0, c1) ^ rk[rounds][2]);
  StoreLE(out + 12, last(c3, c0, c1, c2) ^ rk[rounds][3]);
}

void PortableDecryptBlock(const tvaes::RoundKeys *rk, int rounds, const std::array<uint8_t, 256> &sboxInv,
                          const uint8_t *in, uint8_t *out) {
  uint32_t c0 = LoadLE(in) ^ rk[rounds][0], c1 = LoadLE(in + 4) ^ rk[rounds][1];
  uint32_t c2 = LoadLE(in + 8) ^ rk[rounds][2], c3 = LoadLE(in + 12) ^ rk[rounds][3];
  // Row i of a new column j comes from column j - i (InvShiftRows).
  for (int r = rounds - 1; r > 0; --r) {
    const uint32_t t0 = Tinv0[c0 & 255] ^ std::rotl(Tinv0[(c3 >> 8) & 255], 8) ^
                        std::rotl(Tinv0[(c2 >> 16) & 255], 16) ^ std::rotl(Tinv0[c1 >> 24], 24) ^ rk[r][0];
    const uint32_t t1 = Tinv0[c1 & 255] ^ std::rotl(Tinv0[(c0 >> 8) & 255], 8) ^
                        std::rotl(Tinv0[(c3 >> 16) & 255], 16) ^ std::rotl(Tinv0[c2 >> 24], 24) ^ rk[r][1];
    const uint32_t t2 = Tinv0[c2 & 255] ^ std::rotl(Tinv0[(c1 >> 8) & 255], 8) ^
                        std::rotl(Tinv0[(c0 >> 16) & 255], 16) ^ std::rotl(Tinv0[c3 >> 24], 24) ^ rk[r][2];
    const uint32_t t3 = Tinv0[c3 & 255] ^ std::rotl(Tinv0[(c2 >> 8) & 255], 8) ^
                        std::rotl(Tinv0[(c1 >> 16) & 255], 16) ^ std::rotl(Tinv0[c0 >> 24], 24) ^ rk[r][3];
    c0 = t0, c1 = t1, c2 = t2, c3 = t3;
  }
  auto last = [&sboxInv](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return uint32_t(sboxInv[a & 255]) | uint32_t(sboxInv[(b >> 8) & 255]) << 8 |
           uint32_t(sboxInv[(c >> 16) & 255]) << 16 | uint32_t(sboxInv[d >> 24]) << 24;
  };
  StoreLE(out, last(c0, c3, c2, c1) ^ rk[0][0]);
  StoreLE(out + 4, last(c1, c0, c3, c2) ^ rk[0][1]);
  StoreLE(out + 8, last(c2, c1, c0, c3) ^ rk[0][2]);
  StoreLE(out + 12, last(c3, c2, c1, c0) ^ rk[0][3]);
}

TAesPath BestPath() {
  if (tvaes::VaesSupported()) return TAesPath::Vaes;
  if (tvaes::AesNiSupported()) return TAesPath::AesNi;
  return TAesPath::Portable;
}

std::atomic<TAesPath> &ChosenPath() {
  static std::atomic<TAesPath> path{BestPath()};
  return path;
}

bool SafeAdd(int32_t offset, size_t available) {
  return offset >= 0 && static_cast<size_t>(offset) <= available &&
         available - static_cast<size_t>(offset) >= static_cast<size_t>(TAesEngine::BlockSize);
}

} // namespace

bool AesPathAvailable(TAesPath path) {
  switch (path) {
  case TAesPath::Portable:
    return true;
  case TAesPath::AesNi:
    return tvaes::AesNiSupported();
  case TAesPath::Vaes:
    return tvaes::VaesSupported();
  }
  return false;
}

TAesPath GetAesPath() {
  return ChosenPath().load(std::memory_order_relaxed);
}

void SetAesPath(TAesPath path) {
  if (!AesPathAvailable(path))
    throw EArgumentError(std::string("AES path not supported by this CPU: ") + AesPathName(path));
  ChosenPath().store(path, std::memory_order_relaxed);
}

const char *AesPathName(TAesPath path) {
  switch (path) {
  case TAesPath::Portable:
    return "portable";
  case TAesPath::AesNi:
    return "aesni";
  case TAesPath::Vaes:
    return "vaes";
  }
  return "?";
}

TAesEngine::~TAesEngine() {
  WipeSecret(FWorkingKey, sizeof FWorkingKey);
}

IAesEnginePtr TAesEngine::Create() {
  return std::make_shared<TAesEngine>();
}

void TAesEngine::Init(bool forEncryption, const ICipherParametersPtr &parameters) {
  const auto *keyParameter = dynamic_cast<const IKeyParameter *>(parameters.get());
  if (!keyParameter)
    throw EArgumentError("Invalid Parameter Passed to AES Init - \"" +
                         (parameters ? parameters->ClassName() : std::string("nil")) + "\"");
  // A key of another length is refused before any of it is copied.
  const size_t keyLen = keyParameter->KeyLength();
  if (keyLen != 16 && keyLen != 24 && keyLen != 32) throw EArgumentError("Key Length not 128/192/256 bits.");
  alignas(16) uint8_t key[32];
  keyParameter->CopyKey(key);
  const TAesPath path = GetAesPath();
  // Every round key is written below; the rounds a shorter key doesn't use
  // keep zeros from the last wipe.
  if (static_cast<int32_t>(keyLen / 4 + 6) < FROUNDS) WipeSecret(FWorkingKey, sizeof FWorkingKey);
  if (path == TAesPath::Portable)
    PortableExpandKey(key, static_cast<int>(keyLen), forEncryption, FWorkingKey);
  else
    tvaes::AesNiExpandKey(key, static_cast<int>(keyLen), forEncryption, FWorkingKey);
  WipeSecret(key, sizeof key);
  FROUNDS = static_cast<int32_t>(keyLen / 4 + 6);
  FforEncryption = forEncryption;
  Fstate = forEncryption ? SBoxes.S : SBoxes.Si;
  FPath = path;
}

void TAesEngine::RequireKey() const {
  if (FROUNDS == 0) throw EInvalidOperation("AES Engine not Initialised");
}

void TAesEngine::EncryptOrDecrypt(const uint8_t *in, uint8_t *out) const {
  const tvaes::RoundKeys *rk = FWorkingKey;
  if (FPath == TAesPath::Portable) {
    if (FforEncryption)
      PortableEncryptBlock(rk, FROUNDS, Fstate, in, out);
    else
      PortableDecryptBlock(rk, FROUNDS, Fstate, in, out);
  } else {
    if (FforEncryption)
      tvaes::AesNiEncryptBlock(rk, FROUNDS, in, out);
    else
      tvaes::AesNiDecryptBlock(rk, FROUNDS, in, out);
  }
}

int32_t TAesEngine::ProcessBlock(const std::vector<uint8_t> &input, int32_t inOff,
                                 std::vector<uint8_t> &output, int32_t outOff) {
  RequireKey();
  if (!SafeAdd(inOff, input.size())) throw EDataLengthError("Input Buffer too Short");
  if (!SafeAdd(outOff, output.size())) throw EOutputLengthError("Output Buffer too Short");
  EncryptOrDecrypt(input.data() + inOff, output.data() + outOff);
  return BlockSize;
}

void TAesEngine::ProcessCounterBlocks(uint8_t *counter, const uint8_t *input, uint8_t *output,
                                      size_t blockCount) {
  RequireKey();
  if (blockCount == 0) return;
  const tvaes::RoundKeys *rk = FWorkingKey;
  if (FforEncryption && FPath == TAesPath::Vaes) {
    tvaes::VaesCtr(rk, FROUNDS, counter, input, output, blockCount);
    return;
  }
  if (FforEncryption && FPath == TAesPath::AesNi) {
    tvaes::AesNiCtr(rk, FROUNDS, counter, input, output, blockCount);
    return;
  }
  // Portable, or a key set up for the inverse cipher: one block at a time.
  uint64_t hi, lo;
  tvaes::LoadCounter(counter, hi, lo);
  alignas(16) uint8_t block[16], stream[16];
  for (size_t b = 0; b < blockCount; ++b) {
    tvaes::StoreCounter(block, hi, lo);
    EncryptOrDecrypt(block, stream);
    for (int i = 0; i < 16; ++i)
      output[16 * b + i] = uint8_t(input[16 * b + i] ^ stream[i]);
    if (++lo == 0) ++hi;
  }
  tvaes::StoreCounter(counter, hi, lo);
  WipeSecret(stream, sizeof stream);
}
