// The Argon2 compression with 512-bit vectors. Compiled with -mavx512f
// -mavx512vl; called only when the CPU has both. The whole block fits in
// sixteen registers, and the rotations are single instructions.
#include "vault/primitives/tv_argon2_compress.h"

// GCC 12 reports its own AVX-512 intrinsics' deliberately undefined
// pass-through operands as uninitialised; the warning is about the header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace tvargon2 {

namespace {

TV_ARGON2_INLINE __m512i BlaMka(__m512i x, __m512i y) {
  const __m512i m = _mm512_mul_epu32(x, y);
  return _mm512_add_epi64(_mm512_add_epi64(x, y), _mm512_add_epi64(m, m));
}

// Four sets (a, b, c, d) of vectors, mixed side by side: each vector holds
// two groups of four lanes, one instance of P per group.
struct TQuad {
  __m512i a[4], b[4], c[4], d[4];
};

TV_ARGON2_INLINE void GMix4(TQuad &s) {
#pragma GCC unroll 16
  for (int q = 0; q < 4; ++q)
    s.a[q] = BlaMka(s.a[q], s.b[q]);
#pragma GCC unroll 16
  for (int q = 0; q < 4; ++q)
    s.d[q] = _mm512_ror_epi64(_mm512_xor_si512(s.d[q], s.a[q]), 32);
#pragma GCC unroll 16
  for (int q = 0; q < 4; ++q)
    s.c[q] = BlaMka(s.c[q], s.d[q]);
#pragma GCC unroll 16
  for (int q = 0; q < 4; ++q)
    s.b[q] = _mm512_ror_epi64(_mm512_xor_si512(s.b[q], s.c[q]), 24);
#pragma GCC unroll 16
  for (int q = 0; q < 4; ++q)
    s.a[q] = BlaMka(s.a[q], s.b[q]);
#pragma GCC unroll 16
  for (int q = 0; q < 4; ++q)
    s.d[q] = _mm512_ror_epi64(_mm512_xor_si512(s.d[q], s.a[q]), 16);
#pragma GCC unroll 16
  for (int q = 0; q < 4; ++q)
    s.c[q] = BlaMka(s.c[q], s.d[q]);
#pragma GCC unroll 16
  for (int q = 0; q < 4; ++q)
    s.b[q] = _mm512_ror_epi64(_mm512_xor_si512(s.b[q], s.c[q]), 63);
}

// P on every group: the column step, then the diagonal step with b, c and d
// rotated by one, two and three lanes inside each group, then back.
TV_ARGON2_INLINE void Round(TQuad &s) {
  GMix4(s);
#pragma GCC unroll 16
  for (int q = 0; q < 4; ++q) {
    s.b[q] = _mm512_permutex_epi64(s.b[q], _MM_SHUFFLE(0, 3, 2, 1));
    s.c[q] = _mm512_permutex_epi64(s.c[q], _MM_SHUFFLE(1, 0, 3, 2));
    s.d[q] = _mm512_permutex_epi64(s.d[q], _MM_SHUFFLE(2, 1, 0, 3));
  }
  GMix4(s);
#pragma GCC unroll 16
  for (int q = 0; q < 4; ++q) {
    s.b[q] = _mm512_permutex_epi64(s.b[q], _MM_SHUFFLE(2, 1, 0, 3));
    s.c[q] = _mm512_permutex_epi64(s.c[q], _MM_SHUFFLE(1, 0, 3, 2));
    s.d[q] = _mm512_permutex_epi64(s.d[q], _MM_SHUFFLE(0, 3, 2, 1));
  }
}

// Swaps the middle two 128-bit lanes.
TV_ARGON2_INLINE __m512i Swap12(__m512i v) {
  return _mm512_shuffle_i64x2(v, v, _MM_SHUFFLE(3, 1, 2, 0));
}

} // namespace

// Words are (row, position) with word = 16 * row + position. In the row
// layout group set q holds rows 2q and 2q + 1: a[q] = (row 2q pos 0..3,
// row 2q+1 pos 0..3), b[q] positions 4..7, and so on. In the column layout
// set q holds columns 2q and 2q + 1: a[q] = (rows 0,1 of column 2q, rows 0,1
// of column 2q + 1), b[q] rows 2 and 3, c[q] rows 4 and 5, d[q] rows 6 and 7.
// Going from one to the other transposes the sets and swaps the middle lanes.
void CompressAvx512(const uint64_t *AX, const uint64_t *AY, uint64_t *AOut, bool AXor) {
  __m512i r[16];
#pragma GCC unroll 16
  for (int m = 0; m < 16; ++m)
    r[m] = _mm512_xor_si512(_mm512_load_si512(AX + 8 * m), _mm512_load_si512(AY + 8 * m));
#pragma GCC unroll 16
  for (int m = 0; m < 16; ++m)
    _mm512_store_si512(AOut + 8 * m, AXor ? _mm512_xor_si512(r[m], _mm512_load_si512(AOut + 8 * m)) : r[m]);

  TQuad s;
#pragma GCC unroll 16
  for (int q = 0; q < 4; ++q) {
    s.a[q] = _mm512_shuffle_i64x2(r[4 * q], r[4 * q + 2], _MM_SHUFFLE(1, 0, 1, 0));
    s.b[q] = _mm512_shuffle_i64x2(r[4 * q], r[4 * q + 2], _MM_SHUFFLE(3, 2, 3, 2));
    s.c[q] = _mm512_shuffle_i64x2(r[4 * q + 1], r[4 * q + 3], _MM_SHUFFLE(1, 0, 1, 0));
    s.d[q] = _mm512_shuffle_i64x2(r[4 * q + 1], r[4 * q + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  Round(s);

  TQuad t;
  t.a[0] = Swap12(s.a[0]), t.a[1] = Swap12(s.b[0]), t.a[2] = Swap12(s.c[0]), t.a[3] = Swap12(s.d[0]);
  t.b[0] = Swap12(s.a[1]), t.b[1] = Swap12(s.b[1]), t.b[2] = Swap12(s.c[1]), t.b[3] = Swap12(s.d[1]);
  t.c[0] = Swap12(s.a[2]), t.c[1] = Swap12(s.b[2]), t.c[2] = Swap12(s.c[2]), t.c[3] = Swap12(s.d[2]);
  t.d[0] = Swap12(s.a[3]), t.d[1] = Swap12(s.b[3]), t.d[2] = Swap12(s.c[3]), t.d[3] = Swap12(s.d[3]);
  Round(t);

  // Back to memory order: rows 2y and 2y + 1 come from vector y of each set.
  const __m512i *col[4] = {t.a, t.b, t.c, t.d};
#pragma GCC unroll 16
  for (int y = 0; y < 4; ++y) {
    const __m512i c0 = col[y][0], c1 = col[y][1], c2 = col[y][2], c3 = col[y][3];
    const __m512i z[4] = {_mm512_shuffle_i64x2(c0, c1, _MM_SHUFFLE(2, 0, 2, 0)),
                          _mm512_shuffle_i64x2(c2, c3, _MM_SHUFFLE(2, 0, 2, 0)),
                          _mm512_shuffle_i64x2(c0, c1, _MM_SHUFFLE(3, 1, 3, 1)),
                          _mm512_shuffle_i64x2(c2, c3, _MM_SHUFFLE(3, 1, 3, 1))};
#pragma GCC unroll 16
    for (int k = 0; k < 4; ++k) {
      uint64_t *p = AOut + 8 * (4 * y + k);
      _mm512_store_si512(p, _mm512_xor_si512(_mm512_load_si512(p), z[k]));
    }
  }
}

} // namespace tvargon2
