// Site-icon pages and images from the web: the icon link of a page, its
// address, and the decoding of what came back (first byte: which of them).
#include "desktop/tv_refresh.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    const QString page =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    if (const std::optional<QString> link = FindIconLink(page))
      (void)ResolveIconLink(*link, QStringLiteral("site.example"));
    return 0;
  }
  const std::vector<uint8_t> body(data + 1, data + size);
  (void)IsAcceptedIcon(body);
  try {
    const QString stored = IconDataFromBytes(body);
    if (stored.isEmpty()) __builtin_trap();
  } catch (const std::exception &) {
  }
  return 0;
}
