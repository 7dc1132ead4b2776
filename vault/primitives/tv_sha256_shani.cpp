// SHA-256 compression on the x86 SHA extensions; chosen at run time.
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

alignas(16) constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline __m128i KLoad(int i) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(K + i));
}

} // namespace

// Four rounds on the words in cur; meanwhile next gets its schedule words
// (from prev and cur) and prev starts its own when it is still needed.
#define TV_SHANI_ROUNDS(i, cur)                                                                              \
  msg = _mm_add_epi32(cur, KLoad(i));                                                                        \
  state1 = _mm_sha256rnds2_epu32(state1, state0, msg)
#define TV_SHANI_HIGH()                                                                                      \
  msg = _mm_shuffle_epi32(msg, 0x0E);                                                                        \
  state0 = _mm_sha256rnds2_epu32(state0, state1, msg)
#define TV_SHANI_NEXT(cur, prev, next)                                                                       \
  tmp = _mm_alignr_epi8(cur, prev, 4);                                                                       \
  next = _mm_add_epi32(next, tmp);                                                                           \
  next = _mm_sha256msg2_epu32(next, cur)
#define TV_SHANI_FULL(i, cur, prev, next)                                                                    \
  TV_SHANI_ROUNDS(i, cur);                                                                                   \
  TV_SHANI_NEXT(cur, prev, next);                                                                            \
  TV_SHANI_HIGH();                                                                                           \
  prev = _mm_sha256msg1_epu32(prev, cur)

void Sha256CompressShaNi(uint32_t *state, const uint8_t *data, size_t blocks) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4));
  tmp = _mm_shuffle_epi32(tmp, 0xB1);
  state1 = _mm_shuffle_epi32(state1, 0x1B);
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);

  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abefSaved = state0;
    const __m128i cdghSaved = state1;
    __m128i msg;
    const __m128i *in = reinterpret_cast<const __m128i *>(data);
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), byteSwap);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byteSwap);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byteSwap);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byteSwap);

    TV_SHANI_ROUNDS(0, m0);
    TV_SHANI_HIGH();
    TV_SHANI_ROUNDS(4, m1);
    TV_SHANI_HIGH();
    m0 = _mm_sha256msg1_epu32(m0, m1);
    TV_SHANI_ROUNDS(8, m2);
    TV_SHANI_HIGH();
    m1 = _mm_sha256msg1_epu32(m1, m2);
    TV_SHANI_FULL(12, m3, m2, m0);
    TV_SHANI_FULL(16, m0, m3, m1);
    TV_SHANI_FULL(20, m1, m0, m2);
    TV_SHANI_FULL(24, m2, m1, m3);
    TV_SHANI_FULL(28, m3, m2, m0);
    TV_SHANI_FULL(32, m0, m3, m1);
    TV_SHANI_FULL(36, m1, m0, m2);
    TV_SHANI_FULL(40, m2, m1, m3);
    TV_SHANI_FULL(44, m3, m2, m0);
    TV_SHANI_FULL(48, m0, m3, m1);
    TV_SHANI_ROUNDS(52, m1);
    TV_SHANI_NEXT(m1, m0, m2);
    TV_SHANI_HIGH();
    TV_SHANI_ROUNDS(56, m2);
    TV_SHANI_NEXT(m2, m1, m3);
    TV_SHANI_HIGH();
    TV_SHANI_ROUNDS(60, m3);
    TV_SHANI_HIGH();

    state0 = _mm_add_epi32(state0, abefSaved);
    state1 = _mm_add_epi32(state1, cdghSaved);
  }

  tmp = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), state1);
}

#endif
