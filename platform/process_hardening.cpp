#include "platform/process_hardening.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvplatform {

namespace {

// The allocator's settings: every block is overwritten when it is freed, and
// no freed block waits in a per-thread cache (which the overwriting skips).
constexpr char kTunablesVariable[] = "GLIBC_TUNABLES";
constexpr char kWipingTunables[] = "glibc.malloc.tcache_count=0:glibc.malloc.perturb=165";
// Set for the second start: the first one's value of the variable ("+"
// followed by it, or "-" for none), restored before anything else runs, so
// the programs started from here get the user's own settings.
constexpr char kSavedTunablesVariable[] = "TAVIK_SAVED_GLIBC_TUNABLES";

void RestoreTunables(const char *saved) {
  if (saved[0] == '+')
    ::setenv(kTunablesVariable, saved + 1, 1);
  else
    ::unsetenv(kTunablesVariable);
}

// The program's file by its own name: the kernel names the process after the
// file it starts, and "exe" (of /proc/self/exe) is found by no one looking
// for the program. Empty when that name no longer leads to the running file
// (replaced or removed by an update meanwhile).
std::string OwnProgramFile() {
  char link[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
  if (n <= 0) return std::string();
  const std::string path(link, static_cast<size_t>(n));
  struct stat named {
  }, running{};
  if (::stat(path.c_str(), &named) != 0 || ::stat("/proc/self/exe", &running) != 0 ||
      named.st_dev != running.st_dev || named.st_ino != running.st_ino)
    return std::string();
  return path;
}

} // namespace

void RestartWithWipingAllocator(char **argv) {
  if (const char *saved = ::getenv(kSavedTunablesVariable)) {
    const std::string value = saved;
    ::unsetenv(kSavedTunablesVariable);
    RestoreTunables(value.c_str());
    return;
  }
  if (!argv || !argv[0]) return;
  const char *own = ::getenv(kTunablesVariable);
  const std::string saved = own ? std::string("+") + own : std::string("-");
  const std::string tunables = own && *own ? std::string(own) + ":" + kWipingTunables : kWipingTunables;
  ::setenv(kSavedTunablesVariable, saved.c_str(), 1);
  ::setenv(kTunablesVariable, tunables.c_str(), 1);
  if (const std::string own = OwnProgramFile(); !own.empty()) ::execv(own.c_str(), argv);
  ::execv("/proc/self/exe", argv);
  // Not started again: this start goes on as it is.
  ::unsetenv(kSavedTunablesVariable);
  RestoreTunables(saved.c_str());
}

void MakeUndumpable() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const struct rlimit none { 0, 0 };
  ::setrlimit(RLIMIT_CORE, &none);
}

} // namespace tvplatform
