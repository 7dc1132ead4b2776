#include "vault/primitives/tv_sha256.h"

#include "vault/primitives/tv_sha256_constants.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define TV_SHA256_HAS_SHANI_PATH 1
// In tv_sha256_shani.cpp, compiled with the SHA extensions enabled.
void Sha256CompressShaNi(uint32_t *state, const uint8_t *data, size_t blocks);
#endif

namespace {

constexpr const uint32_t *K = Sha256RoundConstants;

inline uint32_t LoadBE32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

inline uint32_t S0(uint32_t x) {
  return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
inline uint32_t S1(uint32_t x) {
  return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
inline uint32_t s0(uint32_t x) {
  return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
}
inline uint32_t s1(uint32_t x) {
  return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}
inline uint32_t Ch(uint32_t x, uint32_t y, uint32_t z) {
  return z ^ (x & (y ^ z));
}
inline uint32_t Maj(uint32_t x, uint32_t y, uint32_t z) {
  return (x & y) | (z & (x | y));
}

#define TV_SHA_R(a, b, c, d, e, f, g, h, i)                                                                  \
  do {                                                                                                       \
    const uint32_t t1 = h + S1(e) + Ch(e, f, g) + K[i] + w[i];                                               \
    const uint32_t t2 = S0(a) + Maj(a, b, c);                                                                \
    d += t1;                                                                                                 \
    h = t1 + t2;                                                                                             \
  } while (0)

#define TV_SHA_R8(i)                                                                                         \
  TV_SHA_R(a, b, c, d, e, f, g, h, (i) + 0);                                                                 \
  TV_SHA_R(h, a, b, c, d, e, f, g, (i) + 1);                                                                 \
  TV_SHA_R(g, h, a, b, c, d, e, f, (i) + 2);                                                                 \
  TV_SHA_R(f, g, h, a, b, c, d, e, (i) + 3);                                                                 \
  TV_SHA_R(e, f, g, h, a, b, c, d, (i) + 4);                                                                 \
  TV_SHA_R(d, e, f, g, h, a, b, c, (i) + 5);                                                                 \
  TV_SHA_R(c, d, e, f, g, h, a, b, (i) + 6);                                                                 \
  TV_SHA_R(b, c, d, e, f, g, h, a, (i) + 7)

void Sha256CompressPortable(uint32_t *state, const uint8_t *data, size_t blocks) {
  uint32_t w[64];
  for (; blocks > 0; --blocks, data += 64) {
    for (int i = 0; i < 16; ++i)
      w[i] = LoadBE32(data + 4 * i);
    for (int i = 16; i < 64; ++i)
      w[i] = s1(w[i - 2]) + w[i - 7] + s0(w[i - 15]) + w[i - 16];

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    TV_SHA_R8(0);
    TV_SHA_R8(8);
    TV_SHA_R8(16);
    TV_SHA_R8(24);
    TV_SHA_R8(32);
    TV_SHA_R8(40);
    TV_SHA_R8(48);
    TV_SHA_R8(56);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
    // The schedule is derived from the message, which may be a key pad.
    WipeSecret(w, sizeof w);
  }
}

#undef TV_SHA_R8
#undef TV_SHA_R

} // namespace

namespace {

bool DetectShaNi() {
#ifdef TV_SHA256_HAS_SHANI_PATH
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const bool sha = (ebx & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
#else
  return false;
#endif
}

} // namespace

// CPUID is slow (it traps under a hypervisor) and every tag makes a new
// object, so the answer is taken once; it cannot change while we run.
bool TSHA2_256::ShaNiAvailable() {
  static const bool available = DetectShaNi();
  return available;
}

TSHA2_256Base::TSHA2_256Base(int32_t hashSize, TSha256Engine engine)
    : TBlockHash(hashSize, 64), FCompress(Sha256CompressPortable) {
#ifdef TV_SHA256_HAS_SHANI_PATH
  if (engine != TSha256Engine::Portable && TSHA2_256::ShaNiAvailable()) FCompress = Sha256CompressShaNi;
#endif
  if (engine == TSha256Engine::ShaNi && FCompress == Sha256CompressPortable)
    throw EInvalidArgument("SHA-256: this CPU has no SHA instructions");
}

TSHA2_256Base::~TSHA2_256Base() {
  WipeSecret(FState, sizeof FState);
}

void TSHA2_256Base::CompressBlock(const uint8_t *data, size_t length, size_t index) {
  FCompress(FState, data + index, length / 64);
}

void TSHA2_256Base::AppendPadding() {
  const uint64_t bits = FProcessedBytesCount * 8; // modulo 2^64 by the type
  const int32_t padLength = FBuffer.FPosition < 56 ? 56 - FBuffer.FPosition : 120 - FBuffer.FPosition;
  uint8_t pad[128] = {};
  pad[0] = 0x80;
  for (int i = 0; i < 8; ++i)
    pad[padLength + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  DoTransformBytes(pad, static_cast<size_t>(padLength + 8));
}

TSHA2_256::TSHA2_256(TSha256Engine engine) : TSHA2_256Base(32, engine) {}

IHashPtr TSHA2_256::Create() {
  return std::make_shared<TSHA2_256>();
}

IHashPtr TSHA2_256::Create(TSha256Engine engine) {
  return std::make_shared<TSHA2_256>(engine);
}

void TSHA2_256::Initialize() {
  static constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(FState, kInitial, sizeof FState);
  TBlockHash::Initialize();
}

std::vector<uint8_t> TSHA2_256::ReadDigest() {
  std::vector<uint8_t> digest(32);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j)
      digest[4 * i + j] = static_cast<uint8_t>(FState[i] >> (24 - 8 * j));
  return digest;
}
