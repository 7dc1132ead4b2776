// The consent rules from outside: a downloaded rule archive (first byte
// even) or a rules file as stored (odd), then the page script built from them.
#include "store/tv_cookieconsent.h"
#include "store/tv_database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace {

struct TFixture {
  QTemporaryDir Dir{QDir::tempPath() + QStringLiteral("/fuzz-consent-XXXXXX")};
  TTavikDB DB;
  QString RulesPath = Dir.filePath(QStringLiteral("consent_rules.json"));
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static TFixture fixture;
  if (size == 0) return 0;
  QFile::remove(fixture.RulesPath);
  TCookieConsent consent(fixture.DB, fixture.RulesPath);
  try {
    if (data[0] % 2 == 0) {
      consent.UpdateFromZip(std::vector<uint8_t>(data + 1, data + size));
    } else {
      QFile file(fixture.RulesPath);
      if (!file.open(QIODevice::WriteOnly)) return 0;
      file.write(reinterpret_cast<const char *>(data + 1), static_cast<qint64>(size - 1));
      file.close();
      consent.LoadRules();
    }
  } catch (const std::exception &) {
  }
  (void)consent.RuleCount();
  (void)consent.BuildConsentJS(QStringLiteral("https://www.example.com/consent?x=1"));
  return 0;
}
