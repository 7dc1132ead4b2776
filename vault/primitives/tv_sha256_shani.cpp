// SHA-256 compression on the x86 SHA extensions; chosen at run time.
#include "vault/primitives/tv_sha256_constants.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

constexpr const uint32_t *K = Sha256RoundConstants;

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
