// The database file at rest: a 100 MiB database encrypted into its container
// at exit and decrypted again at start, each replacing the file, against the
// primitives alone on the same bytes held in memory (the key derivation at
// the database's cost, counter mode and the MAC over the ciphertext). Next to
// the time each reports peak_MiB, the most memory the process held during the
// timed step above what it held before it, the key derivation's 64 MiB
// included. The timed steps of ours include writing the file and syncing it
// to the disk.
#include "bench/peak_memory.h"
#include "desktop/tv_databaseatrest.h"
#include "vault/tv_crypto.h"

#include "vault/primitives/tv_aes.h"
#include "vault/primitives/tv_argon2.h"
#include "vault/primitives/tv_cipherparams.h"
#include "vault/primitives/tv_hmac.h"
#include "vault/primitives/tv_sha256.h"
#include "vault/primitives/tv_sic.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr size_t kSize = size_t(100) << 20;
const std::vector<uint8_t> kPass = {'g', 'e', 'h', 'e', 'i', 'm', '-', 'w', 'o', 'o', 'r', 'd'};

// A database's first bytes, then bytes that don't compress.
std::vector<uint8_t> DatabaseBytes() {
  std::vector<uint8_t> data(kSize);
  uint64_t x = 0x9e3779b97f4a7c15ull;
  for (size_t i = 0; i < data.size(); ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    data[i] = uint8_t(x);
  }
  std::memcpy(data.data(), "SQLite format 3", 16);
  return data;
}

// The area a derivation leaves is kept for a few seconds; each step starts
// without one, as at a start or an exit.
void WaitForNoMatrixArea() {
  while (TArgon2BlockMatrix::Prepared(65536))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void WriteFile(const QString &path, const std::vector<uint8_t> &data) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) ||
      f.write(reinterpret_cast<const char *>(data.data()), qint64(data.size())) != qint64(data.size()))
    std::abort();
}

// Arg 0: encryption of the plain file; arg 1: decryption of the container.
void BM_DatabaseAtRest100MiB_ours(benchmark::State &state) {
  const bool encrypt = state.range(0) == 0;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("tavik.db"));
  WriteFile(path, DatabaseBytes());
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!encrypt) EncryptDatabaseAtRest(path, kPass);
    WaitForNoMatrixArea();
    tvbench::TPeakMemory p;
    p.Begin();
    state.ResumeTiming();
    if (encrypt)
      EncryptDatabaseAtRest(path, kPass);
    else
      DecryptDatabaseAtRest(path, kPass);
    state.PauseTiming();
    peak = std::max(peak, p.MiB());
    if (encrypt) DecryptDatabaseAtRest(path, kPass);
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = peak;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// The same bytes in memory: the derivation, counter mode in place and the MAC.
void BM_DatabaseAtRest100MiB_ref(benchmark::State &state) {
  std::vector<uint8_t> data = DatabaseBytes();
  const std::vector<uint8_t> salt(16, 7), iv(16, 0);
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WaitForNoMatrixArea();
    tvbench::TPeakMemory p;
    p.Begin();
    state.ResumeTiming();
    std::vector<uint8_t> key = DeriveKeyArgon2id(kPass, salt, 2, 65536, 1);
    ISicBlockCipherPtr ctr = TSicBlockCipher::Create(TAesEngine::Create());
    ctr->Init(true, TParametersWithIV::Create(
                        TKeyParameter::Create(std::vector<uint8_t>(key.begin(), key.begin() + 32)), iv));
    ctr->ProcessBytes(data.data(), data.data(), data.size());
    IHMACPtr mac = THMACNotBuildInAdapter::CreateHMAC(TSHA2_256::Create());
    mac->SetKey(std::vector<uint8_t>(key.begin() + 32, key.end()));
    mac->Initialize();
    mac->TransformBytes(data.data(), data.size());
    benchmark::DoNotOptimize(mac->TransformFinal()->GetBytes());
    state.PauseTiming();
    peak = std::max(peak, p.MiB());
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = peak;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

} // namespace

BENCHMARK(BM_DatabaseAtRest100MiB_ours)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DatabaseAtRest100MiB_ref)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
