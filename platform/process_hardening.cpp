#include "platform/process_hardening.h"

#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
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
