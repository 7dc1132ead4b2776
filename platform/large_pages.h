// Memory for big arrays that are filled once and then read at random (the
// blocker's domain sets): an anonymous mapping aligned to 2 MiB and advised
// for transparent huge pages, so that a 16 MiB table costs a few page faults
// instead of four thousand, and its lookups miss the TLB less. Requests
// below 1 MiB come from the heap; where the kernel offers no huge pages the
// mapping simply keeps small ones.
#pragma once

#include <cstddef>
#include <new>

namespace tvplatform {

// Raises std::bad_alloc when there is no memory.
void *AllocateLarge(size_t bytes);
// Bytes must be what was asked of AllocateLarge.
void FreeLarge(void *p, size_t bytes) noexcept;

template <class T> struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U> LargeAllocator(const LargeAllocator<U> &) noexcept {}
  T *allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T *>(AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T *p, size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
  friend bool operator==(const LargeAllocator &, const LargeAllocator &) { return true; }
};

} // namespace tvplatform
