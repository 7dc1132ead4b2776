// The peak resident memory of the process over a stretch of a benchmark.
#pragma once

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace tvbench {

// A field of /proc/self/status in KiB, or -1.
inline long StatusKiB(const char *field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::stol(line.substr(n + 1));
  return -1;
}

// Begin sets the kernel's high-water mark back to what the process holds
// now; MiB is how far above that it has been since.
class TPeakMemory {
public:
  void Begin() {
    if (std::FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    FStart = StatusKiB("VmRSS");
  }
  double MiB() const { return double(StatusKiB("VmHWM") - FStart) / 1024.0; }

private:
  long FStart = 0;
};

} // namespace tvbench
