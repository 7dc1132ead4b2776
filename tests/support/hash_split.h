// A digest of a message fed in pieces, for the tests of every hash.
#pragma once

#include "vault/primitives/tv_hash.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tvtest {

// Initialize, then feed m cut at the given positions (repeats make empty pieces).
inline std::vector<uint8_t> DigestSplit(IHash &hash, const std::vector<uint8_t> &m,
                                        std::initializer_list<size_t> cuts) {
  hash.Initialize();
  size_t at = 0;
  for (size_t cut : cuts) {
    hash.TransformBytes(m, static_cast<int32_t>(at), static_cast<int32_t>(cut - at));
    at = cut;
  }
  hash.TransformBytes(m, static_cast<int32_t>(at));
  return hash.TransformFinal()->GetBytes();
}

} // namespace tvtest
