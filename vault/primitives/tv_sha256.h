// SHA-256 (FIPS 180-4) as a block hash object.
#pragma once

#include "vault/primitives/tv_hash.h"

#include <cstdint>

// Which compression code a SHA-256 object runs. Auto takes the SHA
// instructions where the CPU has them; the others exist so that tests can run
// both paths through the same vectors.
enum class TSha256Engine { Auto, Portable, ShaNi };

class TSHA2_256Base : public TBlockHash {
public:
  ~TSHA2_256Base() override;

protected:
  explicit TSHA2_256Base(int32_t hashSize, TSha256Engine engine);
  void AppendPadding() override;
  void CompressBlock(const uint8_t *data, size_t length, size_t index) override;

  uint32_t FState[8] = {};

private:
  using CompressFn = void (*)(uint32_t *state, const uint8_t *data, size_t blocks);
  CompressFn FCompress;
};

class TSHA2_256 final : public TSHA2_256Base {
public:
  explicit TSHA2_256(TSha256Engine engine = TSha256Engine::Auto);

  static IHashPtr Create();
  // Throws EInvalidArgument when ShaNi is asked for on a CPU without it.
  static IHashPtr Create(TSha256Engine engine);
  static bool ShaNiAvailable();

  void Initialize() override;

protected:
  std::vector<uint8_t> ReadDigest() override;
};
