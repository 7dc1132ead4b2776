// Argon2id at the program's two cost settings, ours against libargon2 and
// against libsodium in the same run: the vault (t = 3, m = 512 MiB, p = 1)
// and the database at rest (t = 2, m = 64 MiB, p = 1), 64-byte tags.
// BM_Argon2id_VaultSteady_* come first, before anything else of the process
// has touched that much memory: ten derivations each, the first included,
// with their spread (min_s, median_s, max_s, max_over_min). Ours is used the way the
// container layer uses it: new builder, parameters and derivation object per
// key. Bytes processed are the matrix bytes written (t x m KiB).
// BM_Argon2id_VaultSteadyPrepared_* do the same after the area has been
// prepared the way the passphrase dialog does when it opens; libsodium
// cannot be prepared and runs as is.
// BM_Argon2id_VaultUnlockWhilePreparing_* derive while the area is still
// being prepared, with the peak memory of each derivation.
// BM_Argon2id_*_<path> run our derivation with one compression path forced.
#include "bench/peak_memory.h"
#include "vault/primitives/tv_argon2.h"
#include "vault/primitives/tv_argon2_compress.h"

#include <argon2.h>
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::vector<uint8_t> kPassword = {'h', 'u', 'n', 't', 'e', 'r', '2', '!', 'x', 'y'};
const std::vector<uint8_t> kSalt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

struct TCost {
  int32_t passes, memory;
};
constexpr TCost kVault{3, 524288};
constexpr TCost kDb{2, 65536};

std::vector<uint8_t> DeriveOurs(const TCost &c) {
  TArgon2idParametersBuilder b;
  b.WithVersion(0x13).WithSalt(kSalt).WithIterations(c.passes).WithMemoryAsKB(c.memory).WithParallelism(1);
  IArgon2ParametersPtr params = b.Build();
  b.Clear();
  IPBKDF_Argon2NotBuildInPtr kdf = TPBKDF_Argon2NotBuildInAdapter::Create(kPassword, params);
  std::vector<uint8_t> key = kdf->GetBytes(64);
  kdf->Clear();
  params->Clear();
  return key;
}

// Both sides derive once before timing: on a virtual machine the first use
// of fresh memory in a process can cost more than the derivation itself.
void Ours(benchmark::State &state, TCost c) {
  benchmark::DoNotOptimize(DeriveOurs(c));
  for (auto _ : state)
    benchmark::DoNotOptimize(DeriveOurs(c));
  state.SetBytesProcessed(state.iterations() * int64_t{c.passes} * c.memory * 1024);
  state.SetLabel(tvargon2::CompressPathName(tvargon2::ActiveCompressPath()));
}

int DeriveRef(const TCost &c, uint8_t (&out)[64]) {
  return argon2id_hash_raw(static_cast<uint32_t>(c.passes), static_cast<uint32_t>(c.memory), 1,
                           kPassword.data(), kPassword.size(), kSalt.data(), kSalt.size(), out, sizeof out);
}

void Ref(benchmark::State &state, TCost c) {
  uint8_t out[64];
  DeriveRef(c, out);
  for (auto _ : state) {
    const int rc = DeriveRef(c, out);
    if (rc != ARGON2_OK) state.SkipWithError(argon2_error_message(rc));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{c.passes} * c.memory * 1024);
}

// libsodium's Argon2id always runs one lane; its memory limit is in bytes.
int DeriveSodium(const TCost &c, uint8_t (&out)[64]) {
  return crypto_pwhash(out, sizeof out, reinterpret_cast<const char *>(kPassword.data()), kPassword.size(),
                       kSalt.data(), static_cast<unsigned long long>(c.passes), size_t(c.memory) * 1024,
                       crypto_pwhash_ALG_ARGON2ID13);
}

bool SodiumReady(benchmark::State &state, const TCost &c) {
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium did not initialise");
    return false;
  }
  // Both sides must compute the same tag, or the comparison means nothing.
  uint8_t out[64];
  const std::vector<uint8_t> ours = DeriveOurs(c);
  if (DeriveSodium(c, out) != 0 || std::memcmp(out, ours.data(), sizeof out) != 0) {
    state.SkipWithError("libsodium's tag differs from ours");
    return false;
  }
  return true;
}

void Sodium(benchmark::State &state, TCost c) {
  if (!SodiumReady(state, c)) return;
  uint8_t out[64];
  for (auto _ : state) {
    if (DeriveSodium(c, out) != 0) state.SkipWithError("crypto_pwhash failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{c.passes} * c.memory * 1024);
}

// Ten derivations in a row, timed one by one; the time reported is their sum.
template <class F> void Steady(benchmark::State &state, F derive) {
  constexpr int kRuns = 10;
  std::vector<double> seconds;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      derive();
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  if (seconds.empty()) return;
  // The first derivation takes the page faults of fresh memory; the program
  // avoids them by preparing the area while the passphrase is typed.
  state.counters["first_s"] = seconds.front();
  const auto [warmMin, warmMax] = std::minmax_element(seconds.begin() + 1, seconds.end());
  state.counters["max_over_min_warm"] = *warmMax / *warmMin;
  std::sort(seconds.begin(), seconds.end());
  const size_t n = seconds.size();
  state.counters["min_s"] = seconds.front();
  state.counters["median_s"] = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
  state.counters["max_s"] = seconds.back();
  state.counters["max_over_min"] = seconds.back() / seconds.front();
}

void BM_Argon2id_VaultSteady_ours(benchmark::State &state) {
  Steady(state, [] { benchmark::DoNotOptimize(DeriveOurs(kVault)); });
}

void BM_Argon2id_VaultSteady_ref(benchmark::State &state) {
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium did not initialise");
    return;
  }
  Steady(state, [] {
    uint8_t out[64];
    DeriveSodium(kVault, out);
    benchmark::DoNotOptimize(out);
  });
}

void BM_Argon2id_VaultSteadyPrepared_ours(benchmark::State &state) {
  TArgon2BlockMatrix::Prepare(kVault.memory);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!TArgon2BlockMatrix::Prepared(kVault.memory)) {
    if (std::chrono::steady_clock::now() > deadline) {
      state.SkipWithError("the matrix area was not prepared within 30 s");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Steady(state, [] { benchmark::DoNotOptimize(DeriveOurs(kVault)); });
}

void BM_Argon2id_VaultSteadyPrepared_ref(benchmark::State &state) {
  BM_Argon2id_VaultSteady_ref(state);
}

// An unlock at once after the passphrase dialog opened: the derivation
// starts while the area the dialog asked for is still being filled, from a
// process that holds no area. Each reports peak_MiB, the most memory held
// during a derivation above what was held before it; the reference is
// libsodium's derivation, which maps its own memory.
template <class F> void WithPeak(benchmark::State &state, F derive) {
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The area an earlier derivation left goes back after a few seconds, a
    // prepared one that no derivation took after a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (TArgon2BlockMatrix::Prepared(kVault.memory)) {
      if (std::chrono::steady_clock::now() > deadline) {
        state.SkipWithError("an earlier matrix area was still held after 90 s");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    tvbench::TPeakMemory memory;
    memory.Begin();
    state.ResumeTiming();
    derive();
    state.PauseTiming();
    peak = std::max(peak, memory.MiB());
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = peak;
}

void BM_Argon2id_VaultUnlockWhilePreparing_ours(benchmark::State &state) {
  WithPeak(state, [] {
    TArgon2BlockMatrix::Prepare(kVault.memory);
    benchmark::DoNotOptimize(DeriveOurs(kVault));
  });
}

void BM_Argon2id_VaultUnlockWhilePreparing_ref(benchmark::State &state) {
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium did not initialise");
    return;
  }
  WithPeak(state, [] {
    uint8_t out[64];
    DeriveSodium(kVault, out);
    benchmark::DoNotOptimize(out);
  });
}

void OursPath(benchmark::State &state, TCost c, tvargon2::TCompressPath path) {
  if (!tvargon2::CompressPathSupported(path)) {
    state.SkipWithError("not supported by this CPU");
    return;
  }
  tvargon2::ForceCompressPath(path);
  Ours(state, c);
  tvargon2::ClearForcedCompressPath();
}

void BM_Argon2id_Vault_ours(benchmark::State &state) {
  Ours(state, kVault);
}
void BM_Argon2id_Vault_ref(benchmark::State &state) {
  Ref(state, kVault);
}
void BM_Argon2id_Db_ours(benchmark::State &state) {
  Ours(state, kDb);
}
void BM_Argon2id_Db_ref(benchmark::State &state) {
  Ref(state, kDb);
}
// The same against libsodium.
void BM_Argon2idSodium_Vault_ours(benchmark::State &state) {
  Ours(state, kVault);
}
void BM_Argon2idSodium_Vault_ref(benchmark::State &state) {
  Sodium(state, kVault);
}
void BM_Argon2idSodium_Db_ours(benchmark::State &state) {
  Ours(state, kDb);
}
void BM_Argon2idSodium_Db_ref(benchmark::State &state) {
  Sodium(state, kDb);
}

void BM_Argon2id_Vault_portable(benchmark::State &s) {
  OursPath(s, kVault, tvargon2::TCompressPath::Portable);
}
void BM_Argon2id_Vault_avx2(benchmark::State &s) {
  OursPath(s, kVault, tvargon2::TCompressPath::Avx2);
}
void BM_Argon2id_Vault_avx512(benchmark::State &s) {
  OursPath(s, kVault, tvargon2::TCompressPath::Avx512);
}
void BM_Argon2id_Db_portable(benchmark::State &s) {
  OursPath(s, kDb, tvargon2::TCompressPath::Portable);
}
void BM_Argon2id_Db_avx2(benchmark::State &s) {
  OursPath(s, kDb, tvargon2::TCompressPath::Avx2);
}
void BM_Argon2id_Db_avx512(benchmark::State &s) {
  OursPath(s, kDb, tvargon2::TCompressPath::Avx512);
}

} // namespace

BENCHMARK(BM_Argon2id_VaultSteady_ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Argon2id_VaultSteady_ref)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Argon2id_VaultSteadyPrepared_ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Argon2id_VaultSteadyPrepared_ref)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Argon2id_VaultUnlockWhilePreparing_ours)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_Argon2id_VaultUnlockWhilePreparing_ref)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_Argon2id_Vault_ours)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Argon2id_Vault_ref)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Argon2id_Db_ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Argon2id_Db_ref)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Argon2idSodium_Vault_ours)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Argon2idSodium_Vault_ref)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Argon2idSodium_Db_ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Argon2idSodium_Db_ref)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Argon2id_Vault_portable)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Argon2id_Vault_avx2)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Argon2id_Vault_avx512)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Argon2id_Db_portable)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Argon2id_Db_avx2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Argon2id_Db_avx512)->Unit(benchmark::kMillisecond)->MinTime(1.0);
