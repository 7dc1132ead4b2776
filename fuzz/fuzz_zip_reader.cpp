// Hostile zip archives: opening, listing and inflating every entry must
// either work or raise, within the size cap.
#include "platform/zip_reader.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  try {
    tvplatform::ZipReader zip(data, size, 1 << 20);
    for (size_t i = 0; i < zip.Count() && i < 64; ++i) {
      try {
        (void)zip.Name(i);
        const auto bytes = zip.Read(i);
        if (bytes.size() > zip.MaxEntrySize()) __builtin_trap();
      } catch (const std::runtime_error &) {
      }
    }
  } catch (const std::runtime_error &) {
  }
  return 0;
}
