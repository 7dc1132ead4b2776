// Counter mode with the 512-bit VAES instructions: four blocks per register,
// eight registers in flight. What is left (fewer than four blocks, or the
// blocks around a carry into the counter's high half) goes to the AES-NI path.
#include "vault/primitives/tv_aes_impl.h"

#include <cpuid.h>
#include <immintrin.h>

#define TV_VAES_TARGET __attribute__((target("aes,vaes,avx512f,avx512vl,avx512bw")))

namespace tvaes {

namespace {

// The 128-bit value in all four lanes. (The unmasked broadcast trips a false
// uninitialised-value warning in GCC 12's headers; the zero-masked form
// gives the same result.)
TV_VAES_TARGET inline __m512i Broadcast(__m128i v) {
  return _mm512_maskz_broadcast_i32x4(0xffff, v);
}

// f(x[i], i) for the eight registers, written out so that they stay in
// registers instead of an array in memory.
template <class F> TV_VAES_TARGET __attribute__((always_inline)) inline void Each8(__m512i (&x)[8], F f) {
  f(x[0], 0), f(x[1], 1), f(x[2], 2), f(x[3], 3), f(x[4], 4), f(x[5], 5), f(x[6], 6), f(x[7], 7);
}

} // namespace

// Read from CPUID directly: not every compiler's feature builtin knows VAES.
// The OS must also save the AVX-512 register state (XCR0).
bool VaesSupported() {
  static const bool supported = [] {
    unsigned eax, ebx, ecx, edx;
    if (!AesNiSupported() || !__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE)) return false;
    unsigned xcr0Low, xcr0High;
    asm("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    constexpr unsigned AvxAndAvx512State = 0xe6; // SSE, AVX, opmask, ZMM upper halves, ZMM16-31
    if ((xcr0Low & AvxAndAvx512State) != AvxAndAvx512State) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    const bool avx512 = (ebx & bit_AVX512F) && (ebx & bit_AVX512BW) && (ebx & bit_AVX512VL);
    return avx512 && (ecx & bit_VAES);
  }();
  return supported;
}

TV_VAES_TARGET void VaesCtr(const RoundKeys *rk, int rounds, uint8_t *counter, const uint8_t *in,
                            uint8_t *out, size_t blocks) {
  uint64_t hi, lo;
  LoadCounter(counter, hi, lo);
  __m512i k[15];
  for (int r = 0; r <= rounds; ++r)
    k[r] = Broadcast(_mm_load_si128(reinterpret_cast<const __m128i *>(rk[r])));
  // Reverses the bytes of each 128-bit lane: counter number -> counter block.
  const __m512i swap = Broadcast(_mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  // Lane j of a register holds counter + j (added to the low half).
  const __m512i laneOffsets = _mm512_set_epi64(0, 3, 0, 2, 0, 1, 0, 0);

  constexpr size_t Regs = 8;
  constexpr size_t GroupBlocks = 4 * Regs;
  // Groups of 32 blocks, then single registers of 4, while the low half of
  // the counter can't wrap inside the step.
  while (blocks >= GroupBlocks && lo <= UINT64_MAX - GroupBlocks) {
    const __m512i base = _mm512_add_epi64(
        Broadcast(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo))), laneOffsets);
    __m512i x[Regs];
    Each8(x, [&](__m512i &v, int i) TV_VAES_TARGET {
      const long long step = 4LL * i;
      const __m512i ctr = _mm512_add_epi64(base, _mm512_set_epi64(0, step, 0, step, 0, step, 0, step));
      v = _mm512_xor_si512(_mm512_shuffle_epi8(ctr, swap), k[0]);
    });
    for (int r = 1; r < rounds; ++r) {
      const __m512i key = k[r];
      Each8(x, [key](__m512i &v, int) TV_VAES_TARGET { v = _mm512_aesenc_epi128(v, key); });
    }
    const __m512i last = k[rounds];
    Each8(x, [&](__m512i &v, int i) TV_VAES_TARGET {
      const __m512i data = _mm512_loadu_si512(in + 64 * i);
      _mm512_storeu_si512(out + 64 * i, _mm512_xor_si512(data, _mm512_aesenclast_epi128(v, last)));
    });
    lo += GroupBlocks;
    in += 64 * Regs;
    out += 64 * Regs;
    blocks -= GroupBlocks;
  }
  while (blocks >= 4 && lo <= UINT64_MAX - 4) {
    const __m512i base = _mm512_add_epi64(
        Broadcast(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo))), laneOffsets);
    __m512i x = _mm512_xor_si512(_mm512_shuffle_epi8(base, swap), k[0]);
    for (int r = 1; r < rounds; ++r)
      x = _mm512_aesenc_epi128(x, k[r]);
    x = _mm512_aesenclast_epi128(x, k[rounds]);
    _mm512_storeu_si512(out, _mm512_xor_si512(_mm512_loadu_si512(in), x));
    lo += 4;
    in += 64;
    out += 64;
    blocks -= 4;
  }
  StoreCounter(counter, hi, lo);
  for (auto &v : k)
    v = _mm512_setzero_si512();
  asm volatile("" : : "r"(k) : "memory");
  if (blocks > 0) AesNiCtr(rk, rounds, counter, in, out, blocks);
}

} // namespace tvaes
