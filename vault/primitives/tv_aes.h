// AES (FIPS 197) as a block cipher object, with a run-time choice between a
// table-driven portable path and the CPU's AES instructions.
#pragma once

#include "vault/primitives/tv_cipherparams.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IBlockCipher {
public:
  virtual ~IBlockCipher() = default;
  virtual std::string AlgorithmName() const = 0;
  virtual bool IsPartialBlockOkay() const = 0;
  virtual void Init(bool forEncryption, const ICipherParametersPtr &parameters) = 0;
  // Processes one block of input at inOff into output at outOff; returns the
  // block size.
  virtual int32_t ProcessBlock(const std::vector<uint8_t> &input, int32_t inOff, std::vector<uint8_t> &output,
                               int32_t outOff) = 0;
  virtual void Reset() = 0;
  virtual int32_t GetBlockSize() const = 0;
};
using IBlockCipherPtr = std::shared_ptr<IBlockCipher>;

class IAesEngine : public IBlockCipher {
public:
  // Counter mode over whole blocks: each of the blockCount 16-byte blocks of
  // input is XORed with the encryption of the counter block, which then grows
  // by one as a 128-bit big-endian number (modulo 2^128). counter is 16 bytes
  // and holds the next counter block on return. output may equal input but
  // must not overlap it otherwise. Several blocks are processed per step on
  // the instruction paths.
  virtual void ProcessCounterBlocks(uint8_t *counter, const uint8_t *input, uint8_t *output,
                                    size_t blockCount) = 0;
};
using IAesEnginePtr = std::shared_ptr<IAesEngine>;

// The implementations an engine can run on. Portable is the table-driven
// cipher (not constant-time); AesNi uses the AES instructions (constant-time);
// Vaes adds 512-bit wide counter mode on top of AesNi.
enum class TAesPath { Portable, AesNi, Vaes };

// Whether this CPU can run the path (Portable always can).
bool AesPathAvailable(TAesPath path);
// The path that engines initialised from now on use: the fastest available
// one unless SetAesPath chose another.
TAesPath GetAesPath();
// Chooses the path for engines initialised from now on (tests and
// benchmarks run every path through the same checks). Raises EArgumentError
// when the CPU can't run it.
void SetAesPath(TAesPath path);
const char *AesPathName(TAesPath path);

class TAesEngine final : public IAesEngine {
public:
  TAesEngine() = default;
  // Zeroes the round keys.
  ~TAesEngine() override;
  TAesEngine(const TAesEngine &) = delete;
  TAesEngine &operator=(const TAesEngine &) = delete;

  static IAesEnginePtr Create();

  std::string AlgorithmName() const override { return "AES"; }
  bool IsPartialBlockOkay() const override { return false; }
  // parameters must be a key parameter of 16, 24 or 32 bytes; a refusal
  // keeps any earlier key.
  void Init(bool forEncryption, const ICipherParametersPtr &parameters) override;
  int32_t ProcessBlock(const std::vector<uint8_t> &input, int32_t inOff, std::vector<uint8_t> &output,
                       int32_t outOff) override;
  // No effect: the key stays.
  void Reset() override {}
  int32_t GetBlockSize() const override { return BlockSize; }
  void ProcessCounterBlocks(uint8_t *counter, const uint8_t *input, uint8_t *output,
                            size_t blockCount) override;

  // The path chosen at the last Init.
  TAesPath Path() const { return FPath; }

  static constexpr int32_t BlockSize = 16;
  static constexpr int32_t MaxRounds = 14;

private:
  void EncryptOrDecrypt(const uint8_t *in, uint8_t *out) const;
  void RequireKey() const;

  int32_t FROUNDS = 0;
  // FROUNDS + 1 round keys of four little-endian column words; on little-endian
  // machines their bytes are the FIPS 197 round-key bytes in order, which the
  // instruction paths load directly.
  alignas(16) uint32_t FWorkingKey[MaxRounds + 1][4] = {};
  bool FforEncryption = false;
  std::array<uint8_t, 256> Fstate{};
  TAesPath FPath = TAesPath::Portable;
};
