// Arbitrary bytes as a vault file: reading and decrypting them must fail
// cleanly or succeed, never crash or leak. Inputs whose header asks for more
// than a little key-derivation work are skipped to keep the fuzzer fast; the
// reader's own bounds are tested elsewhere.
#include "vault/tv_crypto.h"
#include "vault/tv_fileformat.h"

#include <QString>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() >= VaultHeaderSize) {
    const TVaultHeader h = ParseVaultHeader(bytes);
    if (uint64_t(h.Iterations) * h.MemoryKB > 256 || h.Parallelism > 4) return 0;
  }

  // Through the file reader once in a while, straight to decryption otherwise.
  static const std::string path = [] {
    char dir[] = "/tmp/fuzz_container.XXXXXX";
    const char *made = mkdtemp(dir);
    return std::string(made ? made : "/tmp") + "/input.vault";
  }();
  try {
    if (size % 8 == 0) {
      AtomicWriteFile(QString::fromStdString(path), bytes);
      bytes = ReadVaultFile(QString::fromStdString(path));
    }
    const auto plain = DecryptVaultData({'p', 'w'}, bytes);
    (void)plain;
  } catch (const EDecryptionError &) {
  } catch (const EReadError &) {
  }
  return 0;
}
