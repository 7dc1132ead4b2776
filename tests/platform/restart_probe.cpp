// A program that hardens its process as the program does, then prints what
// it found, one "name value" line each: for each time main ran, whether the
// allocator wipes a freed block; then the GLIBC_TUNABLES the programs it
// starts get, its process name and whether it can be dumped.
#include "platform/process_hardening.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Whether a freed block reads as the wiping allocator leaves it. The block
// is read after it was freed on purpose; the address goes through an
// integer so that the compiler does not see it. A block after it keeps it
// from being merged into the free end of the heap.
#if defined(__SANITIZE_ADDRESS__)
#define TV_PROBE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TV_PROBE_ASAN 1
#endif
#endif

const char *FreedBlocksAreWiped() {
#if defined(TV_PROBE_ASAN)
  return "n/a"; // the sanitizer's own allocator (gcc and clang name it apart)
#else
  constexpr size_t kSize = 256;
  auto *block = static_cast<unsigned char *>(std::malloc(kSize));
  void *after = std::malloc(16);
  for (size_t i = 0; i < kSize; ++i)
    block[i] = 'x';
  volatile uintptr_t address = reinterpret_cast<uintptr_t>(block);
  std::free(block);
  const auto *freed = reinterpret_cast<const volatile unsigned char *>(address);
  // The allocator keeps its own links in the first bytes of a free block.
  size_t wiped = 0;
  for (size_t i = 32; i < kSize; ++i)
    wiped += freed[i] == 165;
  std::free(after);
  return wiped == kSize - 32 ? "yes" : "no";
#endif
}

std::string Now(const char *name) {
  const char *v = std::getenv(name);
  return v ? v : "<unset>";
}

} // namespace

int main(int, char **argv) {
  std::printf("main %d wiped %s\n", static_cast<int>(::getpid()), FreedBlocksAreWiped());
  std::fflush(stdout);
  tvplatform::RestartWithWipingAllocator(argv);
  tvplatform::MakeUndumpable();
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  struct rlimit core {};
  ::getrlimit(RLIMIT_CORE, &core);
  std::printf("passed-on [%s]\n", Now("GLIBC_TUNABLES").c_str());
  std::printf("saved [%s]\n", Now("TAVIK_SAVED_GLIBC_TUNABLES").c_str());
  std::printf("comm [%s]\n", name.c_str());
  std::printf("dumpable %d core %llu\n", ::prctl(PR_GET_DUMPABLE),
              static_cast<unsigned long long>(core.rlim_max));
  return 0;
}
