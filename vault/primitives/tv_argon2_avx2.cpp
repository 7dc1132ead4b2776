// The Argon2 compression with 256-bit vectors. Compiled with -mavx2; called
// only when the CPU has AVX2.
#include "vault/primitives/tv_argon2_compress.h"

#include <immintrin.h>

namespace tvargon2 {

namespace {

TV_ARGON2_INLINE __m256i BlaMka(__m256i x, __m256i y) {
  const __m256i m = _mm256_mul_epu32(x, y);
  return _mm256_add_epi64(_mm256_add_epi64(x, y), _mm256_add_epi64(m, m));
}

TV_ARGON2_INLINE __m256i Rotr32(__m256i x) {
  return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}
TV_ARGON2_INLINE __m256i Rotr24(__m256i x) {
  const __m256i m = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, //
                                     3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
  return _mm256_shuffle_epi8(x, m);
}
TV_ARGON2_INLINE __m256i Rotr16(__m256i x) {
  const __m256i m = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, //
                                     2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
  return _mm256_shuffle_epi8(x, m);
}
TV_ARGON2_INLINE __m256i Rotr63(__m256i x) {
  return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

// Four independent mixings per vector, on two sets of vectors at once.
TV_ARGON2_INLINE void GMix2(__m256i &a0, __m256i &b0, __m256i &c0, __m256i &d0, __m256i &a1, __m256i &b1,
                            __m256i &c1, __m256i &d1) {
  a0 = BlaMka(a0, b0);
  a1 = BlaMka(a1, b1);
  d0 = Rotr32(_mm256_xor_si256(d0, a0));
  d1 = Rotr32(_mm256_xor_si256(d1, a1));
  c0 = BlaMka(c0, d0);
  c1 = BlaMka(c1, d1);
  b0 = Rotr24(_mm256_xor_si256(b0, c0));
  b1 = Rotr24(_mm256_xor_si256(b1, c1));
  a0 = BlaMka(a0, b0);
  a1 = BlaMka(a1, b1);
  d0 = Rotr16(_mm256_xor_si256(d0, a0));
  d1 = Rotr16(_mm256_xor_si256(d1, a1));
  c0 = BlaMka(c0, d0);
  c1 = BlaMka(c1, d1);
  b0 = Rotr63(_mm256_xor_si256(b0, c0));
  b1 = Rotr63(_mm256_xor_si256(b1, c1));
}

// P over two rows: each row is (a, b, c, d) with the sixteen words in order.
// The diagonal step rotates b, c and d by one, two and three words.
TV_ARGON2_INLINE void RowRound(__m256i *r0, __m256i *r1) {
  GMix2(r0[0], r0[1], r0[2], r0[3], r1[0], r1[1], r1[2], r1[3]);
  r0[1] = _mm256_permute4x64_epi64(r0[1], _MM_SHUFFLE(0, 3, 2, 1));
  r1[1] = _mm256_permute4x64_epi64(r1[1], _MM_SHUFFLE(0, 3, 2, 1));
  r0[2] = _mm256_permute4x64_epi64(r0[2], _MM_SHUFFLE(1, 0, 3, 2));
  r1[2] = _mm256_permute4x64_epi64(r1[2], _MM_SHUFFLE(1, 0, 3, 2));
  r0[3] = _mm256_permute4x64_epi64(r0[3], _MM_SHUFFLE(2, 1, 0, 3));
  r1[3] = _mm256_permute4x64_epi64(r1[3], _MM_SHUFFLE(2, 1, 0, 3));
  GMix2(r0[0], r0[1], r0[2], r0[3], r1[0], r1[1], r1[2], r1[3]);
  r0[1] = _mm256_permute4x64_epi64(r0[1], _MM_SHUFFLE(2, 1, 0, 3));
  r1[1] = _mm256_permute4x64_epi64(r1[1], _MM_SHUFFLE(2, 1, 0, 3));
  r0[2] = _mm256_permute4x64_epi64(r0[2], _MM_SHUFFLE(1, 0, 3, 2));
  r1[2] = _mm256_permute4x64_epi64(r1[2], _MM_SHUFFLE(1, 0, 3, 2));
  r0[3] = _mm256_permute4x64_epi64(r0[3], _MM_SHUFFLE(0, 3, 2, 1));
  r1[3] = _mm256_permute4x64_epi64(r1[3], _MM_SHUFFLE(0, 3, 2, 1));
}

// P over two columns at once, taken as the vectors the rows hold: vector
// k of row i carries the word pairs of columns 2k (low half) and 2k + 1
// (high half). So x0 = (v0, v1), x1 = (v2, v3), y0 = (v4, v5), ... u1 =
// (v14, v15) in each half, and the diagonal step only moves words between
// neighbouring vectors inside each half.
TV_ARGON2_INLINE void ColumnRound(__m256i &x0, __m256i &x1, __m256i &y0, __m256i &y1, __m256i &w0,
                                  __m256i &w1, __m256i &u0, __m256i &u1) {
  GMix2(x0, y0, w0, u0, x1, y1, w1, u1);
  __m256i b0 = _mm256_alignr_epi8(y1, y0, 8); // (v5, v6)
  __m256i b1 = _mm256_alignr_epi8(y0, y1, 8); // (v7, v4)
  __m256i d0 = _mm256_alignr_epi8(u0, u1, 8); // (v15, v12)
  __m256i d1 = _mm256_alignr_epi8(u1, u0, 8); // (v13, v14)
  GMix2(x0, b0, w1, d0, x1, b1, w0, d1);
  y0 = _mm256_alignr_epi8(b0, b1, 8);
  y1 = _mm256_alignr_epi8(b1, b0, 8);
  u0 = _mm256_alignr_epi8(d1, d0, 8);
  u1 = _mm256_alignr_epi8(d0, d1, 8);
}

} // namespace

void CompressAvx2(const uint64_t *AX, const uint64_t *AY, uint64_t *AOut, bool AXor) {
  const __m256i *x = reinterpret_cast<const __m256i *>(AX);
  const __m256i *y = reinterpret_cast<const __m256i *>(AY);
  __m256i *out = reinterpret_cast<__m256i *>(AOut);
  // z is worked on; out keeps R (xor the old block) for the last step.
  __m256i z[32];
#pragma GCC unroll 16
  for (int k = 0; k < 32; ++k) {
    const __m256i r = _mm256_xor_si256(_mm256_load_si256(x + k), _mm256_load_si256(y + k));
    z[k] = r;
    _mm256_store_si256(out + k, AXor ? _mm256_xor_si256(r, _mm256_load_si256(out + k)) : r);
  }
#pragma GCC unroll 16
  for (int row = 0; row < 8; row += 2)
    RowRound(z + 4 * row, z + 4 * row + 4);
#pragma GCC unroll 16
  for (int k = 0; k < 4; ++k)
    ColumnRound(z[k], z[4 + k], z[8 + k], z[12 + k], z[16 + k], z[20 + k], z[24 + k], z[28 + k]);
#pragma GCC unroll 16
  for (int k = 0; k < 32; ++k)
    _mm256_store_si256(out + k, _mm256_xor_si256(_mm256_load_si256(out + k), z[k]));
}

} // namespace tvargon2
