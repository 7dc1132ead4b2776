// The Argon2 compression G over 1024-byte blocks, in a portable form and in
// SIMD forms, and the run-time choice between them.
#pragma once

#include <cstdint>

// The compression's helpers must melt into it so that the block stays in
// registers; GCC otherwise keeps the larger ones as calls.
#define TV_ARGON2_INLINE inline __attribute__((always_inline))

namespace tvargon2 {

constexpr int kBlockWords = 128; // 64-bit words per block
constexpr int kBlockBytes = 1024;

// AOut := G(AX, AY), or AOut ^= G(AX, AY) when AXor is set. The three blocks
// are 64-byte aligned. AOut may be AX or AY: both are read in full before
// anything is written.
using TCompressFn = void (*)(const uint64_t *AX, const uint64_t *AY, uint64_t *AOut, bool AXor);

void CompressPortable(const uint64_t *AX, const uint64_t *AY, uint64_t *AOut, bool AXor);
// Only to be called when the CPU (and the system) supports the instruction set.
void CompressAvx2(const uint64_t *AX, const uint64_t *AY, uint64_t *AOut, bool AXor);
void CompressAvx512(const uint64_t *AX, const uint64_t *AY, uint64_t *AOut, bool AXor);

enum class TCompressPath { Portable, Avx2, Avx512 };

// Whether this machine can run the path.
bool CompressPathSupported(TCompressPath APath);
// The fastest path this machine supports, unless a path has been forced.
TCompressPath ActiveCompressPath();
TCompressFn CompressFunction(TCompressPath APath);
const char *CompressPathName(TCompressPath APath);

// Makes every derivation that starts afterwards use APath (tests and
// benchmarks run each path this way). APath must be supported.
void ForceCompressPath(TCompressPath APath);
// Returns to the automatic choice.
void ClearForcedCompressPath();

} // namespace tvargon2
