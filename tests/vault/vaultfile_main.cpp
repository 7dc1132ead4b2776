// vaultfile: encrypts or decrypts a file in the container format, for tests
// and for checking files by hand.
//
//   vaultfile encrypt|decrypt --passphrase-file F [--iterations T --memory KIB --lanes P] IN OUT
//
// Without the cost options it writes the vault's parameters. A failed
// decryption prints the reason on standard error, writes no output file and
// exits non-zero.
#include "vault/tv_crypto.h"
#include "vault/tv_fileformat.h"
#include "vault/tv_securemem.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vaultfile encrypt|decrypt --passphrase-file F "
                       "[--iterations T --memory KIB --lanes P] IN OUT\n");
  return 2;
}

std::vector<uint8_t> ReadAll(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  QByteArray b = f.readAll();
  std::vector<uint8_t> out(b.begin(), b.end());
  WipeSecret(b.data(), size_t(b.size()));
  return out;
}

bool ParseU32(const char *text, uint32_t &out) {
  char *end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (!end || *end || v > 0xFFFFFFFFull) return false;
  out = uint32_t(v);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (mode != "encrypt" && mode != "decrypt") return Usage();
  QString passFile;
  uint32_t t = 3, m = 524288, p = 1;
  std::vector<std::string> positional;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--passphrase-file") {
      const char *v = value();
      if (!v) return Usage();
      passFile = QString::fromLocal8Bit(v);
    } else if (a == "--iterations" || a == "--memory" || a == "--lanes") {
      const char *v = value();
      uint32_t &target = a == "--iterations" ? t : a == "--memory" ? m : p;
      if (!v || !ParseU32(v, target)) return Usage();
    } else {
      positional.push_back(a);
    }
  }
  if (passFile.isEmpty() || positional.size() != 2) return Usage();
  const QString in = QString::fromLocal8Bit(positional[0].c_str());
  const QString out = QString::fromLocal8Bit(positional[1].c_str());

  std::vector<uint8_t> pass, data, result;
  int rc = 0;
  try {
    pass = ReadAll(passFile);
    data = ReadAll(in);
    result = mode == "encrypt" ? EncryptVaultData(pass, data, t, m, p) : DecryptVaultData(pass, data);
    AtomicWriteFile(out, result);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "vaultfile: %s\n", e.what());
    rc = 1;
  }
  WipeSecret(pass);
  WipeSecret(data);
  WipeSecret(result);
  return rc;
}
