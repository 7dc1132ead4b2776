// AES with the AES-NI instructions: no table is indexed by key or data, so
// this path runs in constant time. Counter mode keeps eight blocks in flight.
#include "vault/primitives/tv_aes_impl.h"

#include <immintrin.h>

namespace tvaes {

namespace {

inline __m128i LoadKey(const RoundKeys *rk, int r) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(rk[r]));
}

inline void StoreKey(RoundKeys *rk, int r, __m128i v) {
  _mm_store_si128(reinterpret_cast<__m128i *>(rk[r]), v);
}

// SubWord through AESKEYGENASSIST: word 0 of its result is SubWord of word 1
// of its operand.
uint32_t SubWordNi(uint32_t w) {
  const __m128i v = _mm_set_epi32(0, 0, static_cast<int>(w), 0);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(v, 0)));
}

inline __m128i EncryptOne(const RoundKeys *rk, int rounds, __m128i x) {
  x = _mm_xor_si128(x, LoadKey(rk, 0));
  for (int r = 1; r < rounds; ++r)
    x = _mm_aesenc_si128(x, LoadKey(rk, r));
  return _mm_aesenclast_si128(x, LoadKey(rk, rounds));
}

// Reverses the 16 bytes: turns the counter number (lo in the low lane) into
// the big-endian counter block and back.
inline __m128i ByteSwap(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// f(x[i], i) for the eight lanes, written out so that the lanes stay in
// registers instead of an array in memory.
template <class F> __attribute__((always_inline)) inline void Each8(__m128i (&x)[8], F f) {
  f(x[0], 0), f(x[1], 1), f(x[2], 2), f(x[3], 3), f(x[4], 4), f(x[5], 5), f(x[6], 6), f(x[7], 7);
}

inline void XorBlock(const uint8_t *in, uint8_t *out, __m128i stream) {
  const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_xor_si128(data, stream));
}

} // namespace

bool AesNiSupported() {
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
}

// The running XOR of a round key's four words from the left: w0, w0^w1, ...
inline __m128i PrefixXor(__m128i a) {
  a = _mm_xor_si128(a, _mm_slli_si128(a, 4));
  return _mm_xor_si128(a, _mm_slli_si128(a, 8));
}

// AES-256 in registers: each step makes a pair of round keys from the last
// pair, one SubWord (with RotWord and the round constant) for the even key
// and one SubWord alone for the odd one. The word-by-word form costs as much
// as a short message's whole encryption.
template <int Rcon> inline void Expand256Step(__m128i &k0, __m128i &k1) {
  k0 = _mm_xor_si128(PrefixXor(k0), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k1, Rcon), 0xff));
  k1 = _mm_xor_si128(PrefixXor(k1), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k0, 0), 0xaa));
}

void ExpandKey256(const uint8_t *key, RoundKeys *rk) {
  __m128i k0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key));
  __m128i k1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key + 16));
  StoreKey(rk, 0, k0);
  StoreKey(rk, 1, k1);
  Expand256Step<0x01>(k0, k1), StoreKey(rk, 2, k0), StoreKey(rk, 3, k1);
  Expand256Step<0x02>(k0, k1), StoreKey(rk, 4, k0), StoreKey(rk, 5, k1);
  Expand256Step<0x04>(k0, k1), StoreKey(rk, 6, k0), StoreKey(rk, 7, k1);
  Expand256Step<0x08>(k0, k1), StoreKey(rk, 8, k0), StoreKey(rk, 9, k1);
  Expand256Step<0x10>(k0, k1), StoreKey(rk, 10, k0), StoreKey(rk, 11, k1);
  Expand256Step<0x20>(k0, k1), StoreKey(rk, 12, k0), StoreKey(rk, 13, k1);
  // The last round key needs only the even half.
  k0 = _mm_xor_si128(PrefixXor(k0), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k1, 0x40), 0xff));
  StoreKey(rk, 14, k0);
  k0 = k1 = _mm_setzero_si128();
  asm volatile("" : : "x"(k0), "x"(k1));
}

void AesNiExpandKey(const uint8_t *key, int keyLen, bool forEncryption, RoundKeys *rk) {
  const int rounds = keyLen / 4 + 6;
  if (keyLen == 32)
    ExpandKey256(key, rk);
  else
    ExpandKeyWords(key, keyLen / 4, rounds, &rk[0][0], SubWordNi);
  if (!forEncryption)
    for (int r = 1; r < rounds; ++r)
      StoreKey(rk, r, _mm_aesimc_si128(LoadKey(rk, r)));
}

void AesNiEncryptBlock(const RoundKeys *rk, int rounds, const uint8_t *in, uint8_t *out) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), EncryptOne(rk, rounds, x));
}

void AesNiDecryptBlock(const RoundKeys *rk, int rounds, const uint8_t *in, uint8_t *out) {
  __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), LoadKey(rk, rounds));
  for (int r = rounds - 1; r > 0; --r)
    x = _mm_aesdec_si128(x, LoadKey(rk, r));
  x = _mm_aesdeclast_si128(x, LoadKey(rk, 0));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), x);
}

void AesNiCtr(const RoundKeys *rk, int rounds, uint8_t *counter, const uint8_t *in, uint8_t *out,
              size_t blocks) {
  uint64_t hi, lo;
  LoadCounter(counter, hi, lo);
  __m128i k[15];
  for (int r = 0; r <= rounds; ++r)
    k[r] = LoadKey(rk, r);

  constexpr size_t Lanes = 8;
  while (blocks > 0) {
    if (blocks >= Lanes && lo <= UINT64_MAX - Lanes) {
      // Eight blocks at once; the low half can't wrap inside the group.
      const __m128i base = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
      __m128i x[Lanes];
      Each8(x, [&](__m128i &v, int i) {
        v = _mm_xor_si128(ByteSwap(_mm_add_epi64(base, _mm_set_epi64x(0, i))), k[0]);
      });
      for (int r = 1; r < rounds; ++r) {
        const __m128i key = k[r];
        Each8(x, [key](__m128i &v, int) { v = _mm_aesenc_si128(v, key); });
      }
      const __m128i last = k[rounds];
      Each8(x,
            [&](__m128i &v, int i) { XorBlock(in + 16 * i, out + 16 * i, _mm_aesenclast_si128(v, last)); });
      lo += Lanes;
      in += 16 * Lanes;
      out += 16 * Lanes;
      blocks -= Lanes;
      continue;
    }
    // The tail, and the blocks around a carry into the high half.
    const __m128i block = ByteSwap(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
    XorBlock(in, out, EncryptOne(rk, rounds, block));
    if (++lo == 0) ++hi;
    in += 16;
    out += 16;
    --blocks;
  }
  StoreCounter(counter, hi, lo);
  // The schedule copies live in registers and on the stack; clear the stack copy.
  for (auto &v : k)
    v = _mm_setzero_si128();
  asm volatile("" : : "r"(k) : "memory");
}

} // namespace tvaes
