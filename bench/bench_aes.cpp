// AES-256 counter mode against the reference library. Each iteration keys
// the cipher and encrypts one buffer, as every container encryption does.
// TAVIK_AES_PATH=portable|aesni|vaes picks our path (default: the fastest).
#include "vault/primitives/tv_aes.h"
#include "vault/primitives/tv_sic.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const std::vector<uint8_t> Key(32, 0x42);
const std::vector<uint8_t> Iv = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0};

void ChoosePath() {
  const char *name = std::getenv("TAVIK_AES_PATH");
  if (name == nullptr) return;
  for (TAesPath p : {TAesPath::Portable, TAesPath::AesNi, TAesPath::Vaes})
    if (std::strcmp(name, AesPathName(p)) == 0 && AesPathAvailable(p)) SetAesPath(p);
}

void Ours(benchmark::State &state) {
  ChoosePath();
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> in(size, 0x5a), out(size);
  auto ctr = TSicBlockCipher::Create(TAesEngine::Create());
  const auto params = TParametersWithIV::Create(TKeyParameter::Create(Key), Iv);
  for (auto _ : state) {
    ctr->Init(true, params);
    ctr->ProcessBytes(in.data(), out.data(), size);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  state.SetLabel(AesPathName(GetAesPath()));
}

void Ref(benchmark::State &state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> in(size, 0x5a), out(size);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, nullptr, nullptr);
  for (auto _ : state) {
    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, Key.data(), Iv.data());
    int n = 0;
    EVP_EncryptUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(size));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The vault encrypts each stored password on its own: a short input, where
// the per-key set-up counts as much as the blocks.
void BM_AesCtr_64B_ours(benchmark::State &state) {
  Ours(state);
}
void BM_AesCtr_64B_ref(benchmark::State &state) {
  Ref(state);
}
void BM_AesCtr_16KiB_ours(benchmark::State &state) {
  Ours(state);
}
void BM_AesCtr_16KiB_ref(benchmark::State &state) {
  Ref(state);
}
void BM_AesCtr_1MiB_ours(benchmark::State &state) {
  Ours(state);
}
void BM_AesCtr_1MiB_ref(benchmark::State &state) {
  Ref(state);
}

BENCHMARK(BM_AesCtr_64B_ours)->Arg(64);
BENCHMARK(BM_AesCtr_64B_ref)->Arg(64);
BENCHMARK(BM_AesCtr_16KiB_ours)->Arg(16 << 10);
BENCHMARK(BM_AesCtr_16KiB_ref)->Arg(16 << 10);
BENCHMARK(BM_AesCtr_1MiB_ours)->Arg(1 << 20);
BENCHMARK(BM_AesCtr_1MiB_ref)->Arg(1 << 20);

} // namespace
