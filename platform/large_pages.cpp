#include "platform/large_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tvplatform {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

size_t PageSize() {
  static const size_t size = [] {
    const long s = sysconf(_SC_PAGESIZE);
    return s > 0 ? size_t(s) : size_t(4096);
  }();
  return size;
}

size_t MappedLength(size_t bytes) { return (bytes + PageSize() - 1) / PageSize() * PageSize(); }

} // namespace

void *AllocateLarge(size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  const size_t length = MappedLength(bytes);
  if (length > size_t(-1) - kHugePage) throw std::bad_alloc();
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
  if (bytes < kHugePage) {
    ::operator delete(p);
    return;
  }
  munmap(p, MappedLength(bytes));
}

} // namespace tvplatform
