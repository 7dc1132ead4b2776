// Shared set-up of the vault tests: vaults with a cheap key derivation in a
// folder of their own.
#pragma once

#include "vault/tv_vault.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace tvtest {

// Cost low enough for many saves per test; the program's files keep 3/524288/1.
inline void MakeCheap(TVault &V) {
  V.SetIterations(1);
  V.SetMemoryKB(64);
  V.SetParallelism(1);
}

inline std::unique_ptr<TVault> CheapVault() {
  auto v = std::make_unique<TVault>();
  MakeCheap(*v);
  return v;
}

inline std::string Text(const std::vector<uint8_t> &Bytes) {
  return std::string(Bytes.begin(), Bytes.end());
}

inline std::vector<uint8_t> Data(const std::string &Text) {
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

// A fresh folder below the test's home, removed at the end of the test.
class TVaultDir {
public:
  TVaultDir() : FDir(QDir::home().filePath("vault-XXXXXX")) {}
  QString Path(const QString &Name = QStringLiteral("tavik.vault")) const { return FDir.filePath(Name); }

private:
  QTemporaryDir FDir;
};

} // namespace tvtest
