#include "vault/tv_securemem.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

void tvsecure::TMappingRelease::operator()(uint8_t *p) const noexcept {
  if (p != nullptr) munmap(p, MappedLength);
}

TSecureBytes::~TSecureBytes() {
  Wipe();
}

void TSecureBytes::Init(size_t ASize) {
  Wipe();
  if (ASize == 0) return;
  // A mapping of its own per buffer: unlocking it can never unlock a
  // neighbour that shares a page with it.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (ASize > SIZE_MAX - page) throw std::bad_alloc();
  const size_t length = (ASize + page - 1) / page * page;
  void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Both are best effort: a refused lock (RLIMIT_MEMLOCK) leaves a working,
  // unlocked buffer. Fresh anonymous pages are already zero.
  (void)madvise(p, length, MADV_DONTDUMP);
  (void)mlock(p, length);
  FData = std::unique_ptr<uint8_t, tvsecure::TMappingRelease>(static_cast<uint8_t *>(p),
                                                              tvsecure::TMappingRelease{length});
  FSize = ASize;
}

void TSecureBytes::Wipe() {
  if (FSize == 0 || !FData) return;
  WipeSecret(FData.get(), FSize);
  (void)munlock(FData.get(), FData.get_deleter().MappedLength);
  FData.reset();
  FSize = 0;
}

void TSecureBytes::CopyFrom(const void *Source, size_t ASize) {
  if (ASize > FSize) throw ERangeError("TSecureBytes.CopyFrom: source exceeds allocated size");
  if (ASize > 0) std::memcpy(FData.get(), Source, ASize);
}

std::vector<uint8_t> TSecureBytes::ToBytes() const {
  if (FSize == 0 || !FData) return {};
  return std::vector<uint8_t>(FData.get(), FData.get() + FSize);
}
