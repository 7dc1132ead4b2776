// The password CSV import on arbitrary files: loading, line splitting and
// importing into a vault, whose entry count must follow the reported counts.
#include "desktop/tv_csvimport.h"
#include "vault/tv_vault.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

struct TFixture {
  QTemporaryDir Dir{QDir::tempPath() + QStringLiteral("/fuzz-csvimport-XXXXXX")};
  TVault Vault;
  TFixture() {
    Vault.SetIterations(1);
    Vault.SetMemoryKB(64);
    Vault.NewVault(QStringLiteral("fuzz"), Dir.filePath(QStringLiteral("tavik.vault")));
    // One stored entry, so that lines can also update.
    Vault.AddEntry(QStringLiteral("a.example"), QStringLiteral("https://a.example/x"), QStringLiteral("jan"),
                   QStringLiteral("pw"), QStringLiteral("Werk"), QString());
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static TFixture fixture;
  const QString path = fixture.Dir.filePath(QStringLiteral("input.csv"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) __builtin_trap();
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
  }
  QStringList lines;
  try {
    lines = LoadCSVLines(path);
  } catch (const std::exception &) {
    return 0; // not UTF-8
  }
  for (const QString &line : lines) {
    const QStringList fields = ParseCSVLine(line);
    qsizetype total = 0;
    for (const QString &f : fields)
      total += f.size();
    if (total > line.size() || (line.isEmpty() && !fields.isEmpty())) __builtin_trap();
  }
  const int before = fixture.Vault.EntryCount();
  const TCSVImportCounts counts = ImportCSVLines(fixture.Vault, lines);
  if (fixture.Vault.EntryCount() != before + counts.New) __builtin_trap();
  if (counts.New + counts.Updated + counts.Skipped > std::max<qsizetype>(lines.size() - 1, 0))
    __builtin_trap();
  while (fixture.Vault.EntryCount() > 1)
    fixture.Vault.DeleteEntry(fixture.Vault.EntryCount() - 1);
  return 0;
}
