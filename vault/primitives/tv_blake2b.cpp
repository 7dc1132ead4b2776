#include "vault/primitives/tv_blake2b.h"

#include <bit>
#include <cstring>
#include <string>

namespace {

constexpr uint64_t kIV[8] = {0x6A09E667F3BCC908ULL, 0xBB67AE8584CAA73BULL, 0x3C6EF372FE94F82BULL,
                             0xA54FF53A5F1D36F1ULL, 0x510E527FADE682D1ULL, 0x9B05688C2B3E6C1FULL,
                             0x1F83D9ABFB41BD6BULL, 0x5BE0CD19137E2179ULL};

constexpr int32_t kBlockSize = 128;

inline uint64_t Load64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void Store64(uint8_t *p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

std::string Quoted(long long value) {
  return "\"" + std::to_string(value) + "\"";
}

} // namespace

// ---- configuration ----

TBlake2BConfig::TBlake2BConfig(int32_t hashSize) {
  SetHashSize(hashSize);
}

TBlake2BConfig::~TBlake2BConfig() {
  Clear();
}

IBlake2BConfigPtr TBlake2BConfig::Create(int32_t AHashSize) {
  return std::make_shared<TBlake2BConfig>(AHashSize);
}

void TBlake2BConfig::SetHashSize(int32_t value) {
  if (value < 1 || value > 64)
    throw EArgumentOutOfRange("BLAKE2B HashSize must be restricted to one of the following [1 .. 64], " +
                              Quoted(value));
  FHashSize = static_cast<uint32_t>(value);
}

void TBlake2BConfig::SetPersonalisation(const std::vector<uint8_t> &value) {
  if (!value.empty() && value.size() != 16)
    throw EArgumentOutOfRange("\"Personalisation\" Length Must Be Equal To 16, " +
                              Quoted(static_cast<long long>(value.size())));
  FPersonalisation = value;
}

void TBlake2BConfig::SetSalt(const std::vector<uint8_t> &value) {
  if (!value.empty() && value.size() != 16)
    throw EArgumentOutOfRange("\"Salt\" Length Must Be Equal To 16, " +
                              Quoted(static_cast<long long>(value.size())));
  FSalt = value;
}

void TBlake2BConfig::SetKey(const std::vector<uint8_t> &value) {
  if (value.size() > 64)
    throw EArgumentOutOfRange("\"Key\" Length Must Not Be Greater Than 64, " +
                              Quoted(static_cast<long long>(value.size())));
  WipeSecret(FKey.data(), FKey.size());
  FKey = value;
}

void TBlake2BConfig::Clear() {
  WipeSecret(FKey.data(), FKey.size());
}

// ---- tree configuration ----

IBlake2BTreeConfigPtr TBlake2BTreeConfig::SequentialTreeConfig() {
  auto config = std::make_shared<TBlake2BTreeConfig>();
  config->FFanOut = 1;
  config->FMaxDepth = 1;
  config->FLeafSize = 0;
  config->FNodeOffset = 0;
  config->FNodeDepth = 0;
  config->FInnerHashSize = 0;
  config->FIsLastNode = false;
  return config;
}

void TBlake2BTreeConfig::SetMaxDepth(int32_t value) {
  if (value < 1 || value > 255)
    throw EInvalidArgument("MaxDepth Value Should be Between [1 .. 255] for Blake2B");
  FMaxDepth = static_cast<uint8_t>(value);
}

void TBlake2BTreeConfig::SetInnerHashSize(int32_t value) {
  if (value < 0 || value > 64)
    throw EInvalidArgument("InnerHashSize Value Should be Between [0 .. 64] for Blake2B");
  FInnerHashSize = static_cast<uint8_t>(value);
}

// ---- hash object ----

TBlake2B::TBlake2B(IBlake2BConfigPtr AConfig)
    : THash(AConfig ? AConfig->HashSize() : 64, kBlockSize), FConfig(std::move(AConfig)) {
  if (!FConfig) throw EInvalidArgument("BLAKE2B needs a configuration");
}

// Argon2id feeds the passphrase through here: leave nothing of it behind.
TBlake2B::~TBlake2B() {
  WipeSecret(FM, sizeof FM);
  WipeSecret(FState, sizeof FState);
  WipeSecret(FBuffer, sizeof FBuffer);
}

IHashPtr TBlake2B::Create(IBlake2BConfigPtr AConfig) {
  return std::make_shared<TBlake2B>(std::move(AConfig));
}

void TBlake2B::Initialize() {
  if (!FTreeConfig) FTreeConfig = TBlake2BTreeConfig::SequentialTreeConfig();

  const std::vector<uint8_t> &key = FConfig->Key();
  const std::vector<uint8_t> &salt = FConfig->Salt();
  const std::vector<uint8_t> &personalisation = FConfig->Personalisation();

  uint8_t block[64] = {};
  block[0] = static_cast<uint8_t>(FHashSize);
  block[1] = static_cast<uint8_t>(key.size());
  block[2] = FTreeConfig->FanOut();
  block[3] = FTreeConfig->MaxDepth();
  const uint32_t leaf = FTreeConfig->LeafSize();
  for (int i = 0; i < 4; ++i)
    block[4 + i] = static_cast<uint8_t>(leaf >> (8 * i));
  Store64(block + 8, FTreeConfig->NodeOffset());
  block[16] = FTreeConfig->NodeDepth();
  block[17] = FTreeConfig->InnerHashSize();
  if (salt.size() == 16) std::memcpy(block + 32, salt.data(), 16);
  if (personalisation.size() == 16) std::memcpy(block + 48, personalisation.data(), 16);

  for (int i = 0; i < 8; ++i)
    FState[i] = kIV[i] ^ Load64(block + 8 * i);

  FCounter0 = FCounter1 = 0;
  FFinalizationFlag0 = FFinalizationFlag1 = 0;
  FFilledBufferCount = 0;
  WipeSecret(FBuffer, sizeof FBuffer);
  WipeSecret(FM, sizeof FM);

  if (FDoTransformKeyBlock && !key.empty()) {
    uint8_t keyBlock[kBlockSize] = {};
    std::memcpy(keyBlock, key.data(), key.size());
    DoTransformBytes(keyBlock, kBlockSize);
    WipeSecret(keyBlock, sizeof keyBlock);
  }
}

void TBlake2B::IncrementCounter(uint64_t count) {
  FCounter0 += count;
  if (FCounter0 < count) ++FCounter1;
}

void TBlake2B::DoTransformBytes(const uint8_t *data, size_t length) {
  if (data == nullptr || length == 0) return;
  const size_t room = static_cast<size_t>(kBlockSize - FFilledBufferCount);
  if (FFilledBufferCount > 0 && length > room) {
    std::memcpy(FBuffer + FFilledBufferCount, data, room);
    data += room;
    length -= room;
    IncrementCounter(kBlockSize);
    for (int i = 0; i < 16; ++i)
      FM[i] = Load64(FBuffer + 8 * i);
    Compress();
    FFilledBufferCount = 0;
  }
  // The last block stays behind for TransformFinal, which compresses it with
  // the final flag.
  while (length > static_cast<size_t>(kBlockSize)) {
    IncrementCounter(kBlockSize);
    for (int i = 0; i < 16; ++i)
      FM[i] = Load64(data + 8 * i);
    Compress();
    data += kBlockSize;
    length -= kBlockSize;
  }
  if (length > 0) {
    std::memcpy(FBuffer + FFilledBufferCount, data, length);
    FFilledBufferCount += static_cast<int32_t>(length);
  }
}

IHashResultPtr TBlake2B::TransformFinal() {
  IncrementCounter(static_cast<uint64_t>(FFilledBufferCount));
  FFinalizationFlag0 = ~0ULL;
  if (FTreeConfig && FTreeConfig->IsLastNode()) FFinalizationFlag1 = ~0ULL;
  std::memset(FBuffer + FFilledBufferCount, 0, static_cast<size_t>(kBlockSize - FFilledBufferCount));
  for (int i = 0; i < 16; ++i)
    FM[i] = Load64(FBuffer + 8 * i);
  Compress();

  uint8_t full[64];
  for (int i = 0; i < 8; ++i)
    Store64(full + 8 * i, FState[i]);
  std::vector<uint8_t> digest(full, full + FHashSize);
  WipeSecret(full, sizeof full);

  Initialize();
  return std::make_shared<THashResult>(std::move(digest));
}

#define TV_B2_G(a, b, c, d, x, y)                                                                            \
  do {                                                                                                       \
    a = a + b + (x);                                                                                         \
    d = std::rotr(d ^ a, 32);                                                                                \
    c = c + d;                                                                                               \
    b = std::rotr(b ^ c, 24);                                                                                \
    a = a + b + (y);                                                                                         \
    d = std::rotr(d ^ a, 16);                                                                                \
    c = c + d;                                                                                               \
    b = std::rotr(b ^ c, 63);                                                                                \
  } while (0)

#define TV_B2_ROUND(s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15)                    \
  do {                                                                                                       \
    TV_B2_G(v0, v4, v8, v12, m[s0], m[s1]);                                                                  \
    TV_B2_G(v1, v5, v9, v13, m[s2], m[s3]);                                                                  \
    TV_B2_G(v2, v6, v10, v14, m[s4], m[s5]);                                                                 \
    TV_B2_G(v3, v7, v11, v15, m[s6], m[s7]);                                                                 \
    TV_B2_G(v0, v5, v10, v15, m[s8], m[s9]);                                                                 \
    TV_B2_G(v1, v6, v11, v12, m[s10], m[s11]);                                                               \
    TV_B2_G(v2, v7, v8, v13, m[s12], m[s13]);                                                                \
    TV_B2_G(v3, v4, v9, v14, m[s14], m[s15]);                                                                \
  } while (0)

void TBlake2B::Compress() {
  const uint64_t *m = FM;
  uint64_t v0 = FState[0], v1 = FState[1], v2 = FState[2], v3 = FState[3];
  uint64_t v4 = FState[4], v5 = FState[5], v6 = FState[6], v7 = FState[7];
  uint64_t v8 = kIV[0], v9 = kIV[1], v10 = kIV[2], v11 = kIV[3];
  uint64_t v12 = kIV[4] ^ FCounter0, v13 = kIV[5] ^ FCounter1;
  uint64_t v14 = kIV[6] ^ FFinalizationFlag0, v15 = kIV[7] ^ FFinalizationFlag1;

  TV_B2_ROUND(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  TV_B2_ROUND(14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3);
  TV_B2_ROUND(11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4);
  TV_B2_ROUND(7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8);
  TV_B2_ROUND(9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13);
  TV_B2_ROUND(2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9);
  TV_B2_ROUND(12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11);
  TV_B2_ROUND(13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10);
  TV_B2_ROUND(6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5);
  TV_B2_ROUND(10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0);
  TV_B2_ROUND(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  TV_B2_ROUND(14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3);

  FState[0] ^= v0 ^ v8;
  FState[1] ^= v1 ^ v9;
  FState[2] ^= v2 ^ v10;
  FState[3] ^= v3 ^ v11;
  FState[4] ^= v4 ^ v12;
  FState[5] ^= v5 ^ v13;
  FState[6] ^= v6 ^ v14;
  FState[7] ^= v7 ^ v15;
}
