// Arbitrary bytes as the vault's decrypted JSON: loading either fails with one
// of its errors or succeeds, and what it loaded is written back in a form that
// loads to the same text again (a saved vault always reopens).
#include "vault/tv_vault.h"

#include <QDir>
#include <QString>

#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

namespace {

TVault &Vault() {
  // The vault needs a file only for its session key; it is written once.
  static const std::unique_ptr<TVault> vault = [] {
    const QString dir = QDir::home().filePath(QStringLiteral("fuzz_vault_json"));
    QDir().mkpath(dir);
    auto v = std::make_unique<TVault>();
    v->SetIterations(1);
    v->SetMemoryKB(8);
    v->NewVault(QStringLiteral("pw"), QDir(dir).filePath(QStringLiteral("f.vault")));
    return v;
  }();
  return *vault;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TVault &v = Vault();
  try {
    v.FromJSON(std::vector<uint8_t>(data, data + size));
  } catch (const std::exception &) {
    return 0;
  }
  const std::vector<uint8_t> first = v.ToJSON();
  v.FromJSON(first);
  if (v.ToJSON() != first) std::abort();
  return 0;
}
