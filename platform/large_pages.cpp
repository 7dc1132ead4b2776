#include "platform/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tvplatform {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// From here on a mapping of whole huge pages: at most half of the last one
// is left unused, while its small pages would cost a fault each.
constexpr size_t kMapped = kHugePage / 2;

size_t MappedLength(size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

} // namespace

void *AllocateLarge(size_t bytes) {
  if (bytes < kMapped) return ::operator new(bytes);
  if (bytes > size_t(-1) / 2) throw std::bad_alloc();
  const size_t length = MappedLength(bytes);
  // One huge page more than needed, so that an aligned start lies inside;
  // the unaligned head and the rest of the tail go back at once.
  void *raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (begin + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  const size_t head = size_t(start - begin);
  if (head > 0) munmap(raw, head);
  if (kHugePage - head > 0) munmap(reinterpret_cast<void *>(start + length), kHugePage - head);
  void *p = reinterpret_cast<void *>(start);
  // Refused by a kernel without transparent huge pages: small pages then.
  madvise(p, length, MADV_HUGEPAGE);
  return p;
}

void FreeLarge(void *p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes < kMapped) {
    ::operator delete(p);
    return;
  }
  munmap(p, MappedLength(bytes));
}

} // namespace tvplatform
