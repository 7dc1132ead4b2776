// The line readers of the imports on arbitrary text: the top-sites list and
// the bookmark-export helpers.
#include "store/tv_bookmarkimport.h"
#include "store/tv_tranco.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  const TTrancoList::TTopSites sites = TTrancoList::ParseTopSitesCSV(bytes);
  for (size_t i = 1; i < sites.Entries.size(); ++i)
    if (sites.Domain(sites.Entries[i - 1]) > sites.Domain(sites.Entries[i])) __builtin_trap();

  const QString line = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  (void)DecodeHTMLEntities(line);
  (void)GetHTMLAttribute(line, QStringLiteral("HREF"));
  (void)GetTagText(line, QStringLiteral("<A"), QStringLiteral("</A>"));
  (void)IsToolbarFolderLine(line);
  (void)StripDataURIPrefix(line);
  return 0;
}
