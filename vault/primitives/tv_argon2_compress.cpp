/*
 * Computes the Argon2 block compression portably and chooses among the portable, AVX2 and AVX-512
 * paths. ActiveCompressPath returns the path set by ForceCompressPath if there is one; otherwise
 * it returns the widest path the CPU supports. CompressFunction and CompressPathName map a path to
 * its routine or its label. ClearForcedCompressPath goes back to CPU detection.
 */
#include "vault/primitives/tv_argon2_compress.h"

#include <atomic>
#include <stdexcept>

namespace tvargon2 {

namespace {

// The multiplication-hardened addition of the Argon2 permutation.
TV_ARGON2_INLINE uint64_t BlaMka(uint64_t x, uint64_t y) {
  const uint64_t lo = 0xFFFFFFFFull;
  // Adds twice the product of the low 32 bits of each word, wrapping mod 2^64.
  return x + y + 2 * ((x & lo) * (y & lo));
}

TV_ARGON2_INLINE uint64_t Rotr(uint64_t w, unsigned c) {
  // c must be 1 to 63, since a shift by 64 is undefined; the callers pass only 32, 24, 16 and 63.
  return (w >> c) | (w << (64 - c));
}

TV_ARGON2_INLINE void GMix(uint64_t &a, uint64_t &b, uint64_t &c, uint64_t &d) {
  a = BlaMka(a, b);
  d = Rotr(d ^ a, 32);
  c = BlaMka(c, d);
  b = Rotr(b ^ c, 24);
  a = BlaMka(a, b);
  d = Rotr(d ^ a, 16);
  c = BlaMka(c, d);
  b = Rotr(b ^ c, 63);
}

// The permutation P on sixteen words, given by their indices into v.
TV_ARGON2_INLINE void Permute(uint64_t *v, const int (&i)[16]) {
  // The first four mixes work on the columns of the 4x4 word grid, and the last four on its
  // diagonals.
  GMix(v[i[0]], v[i[4]], v[i[8]], v[i[12]]);
  GMix(v[i[1]], v[i[5]], v[i[9]], v[i[13]]);
  GMix(v[i[2]], v[i[6]], v[i[10]], v[i[14]]);
  GMix(v[i[3]], v[i[7]], v[i[11]], v[i[15]]);
  GMix(v[i[0]], v[i[5]], v[i[10]], v[i[15]]);
  GMix(v[i[1]], v[i[6]], v[i[11]], v[i[12]]);
  GMix(v[i[2]], v[i[7]], v[i[8]], v[i[13]]);
  GMix(v[i[3]], v[i[4]], v[i[9]], v[i[14]]);
}

// -1 means no path is forced; any other value is a TCompressPath. Relaxed ordering is enough
// because only the value itself is read.
std::atomic<int> gForcedPath{-1};

bool CpuHasAvx2() {
  return __builtin_cpu_supports("avx2");
}
bool CpuHasAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

} // namespace

void CompressPortable(const uint64_t *AX, const uint64_t *AY, uint64_t *AOut, bool AXor) {
  uint64_t r[kBlockWords];
  uint64_t z[kBlockWords];
  for (int k = 0; k < kBlockWords; ++k) {
    z[k] = AX[k] ^ AY[k];
    // r keeps X xor Y, also xored with the old output when AXor is set, for the final xor; z is
    // the copy the rounds change.
    r[k] = AXor ? z[k] ^ AOut[k] : z[k];
  }
  for (int row = 0; row < 8; ++row) {
    const int b = 16 * row;
    const int idx[16] = {b,     b + 1, b + 2,  b + 3,  b + 4,  b + 5,  b + 6,  b + 7,
                         b + 8, b + 9, b + 10, b + 11, b + 12, b + 13, b + 14, b + 15};
    Permute(z, idx);
  }
  for (int col = 0; col < 8; ++col) {
    const int b = 2 * col;
    // Column col takes words 2col and 2col+1 from each of the eight rows, 16 words apart; for col
    // 1 that is 2, 3, 18, 19, ... 114, 115.
    const int idx[16] = {b,      b + 1,  b + 16, b + 17, b + 32, b + 33, b + 48,  b + 49,
                         b + 64, b + 65, b + 80, b + 81, b + 96, b + 97, b + 112, b + 113};
    Permute(z, idx);
  }
  for (int k = 0; k < kBlockWords; ++k)
    AOut[k] = z[k] ^ r[k];
}

bool CompressPathSupported(TCompressPath APath) {
  switch (APath) {
  case TCompressPath::Portable:
    return true;
  case TCompressPath::Avx2:
    return CpuHasAvx2();
  case TCompressPath::Avx512:
    return CpuHasAvx512();
  }
  // Reached only for a value outside the enum.
  return false;
}

TCompressPath ActiveCompressPath() {
  const int forced = gForcedPath.load(std::memory_order_relaxed);
  // Skips detection: a forced path was checked when it was stored.
  if (forced >= 0) return static_cast<TCompressPath>(forced);
  if (CpuHasAvx512()) return TCompressPath::Avx512;
  if (CpuHasAvx2()) return TCompressPath::Avx2;
  return TCompressPath::Portable;
}

TCompressFn CompressFunction(TCompressPath APath) {
  switch (APath) {
  case TCompressPath::Avx2:
    return CompressAvx2;
  case TCompressPath::Avx512:
    return CompressAvx512;
  case TCompressPath::Portable:
    break;
  }
  return CompressPortable;
}

const char *CompressPathName(TCompressPath APath) {
  switch (APath) {
  case TCompressPath::Avx2:
    return "avx2";
  case TCompressPath::Avx512:
    return "avx512";
  case TCompressPath::Portable:
    break;
  }
  return "portable";
}

void ForceCompressPath(TCompressPath APath) {
  // An unsupported path throws and leaves the earlier setting as it was.
  if (!CompressPathSupported(APath))
    throw std::invalid_argument("This CPU cannot run the requested compression path");
  gForcedPath.store(static_cast<int>(APath), std::memory_order_relaxed);
}

void ClearForcedCompressPath() {
  gForcedPath.store(-1, std::memory_order_relaxed);
}

} // namespace tvargon2
