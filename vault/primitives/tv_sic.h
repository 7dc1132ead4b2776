// Counter mode (SP 800-38A CTR) over a block cipher. The whole counter block
// is one big-endian number that grows by one per block, modulo 2^(8 * block
// size). Encryption and decryption are the same transform.
#pragma once

#include "vault/primitives/tv_aes.h"
#include "vault/primitives/tv_cipherparams.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ISicBlockCipher : public IBlockCipher {
public:
  virtual IBlockCipherPtr GetUnderlyingCipher() const = 0;
  // XORs length bytes of input with the keystream into output, one counter
  // block per block-size step or part of one: the same as ProcessBlock over
  // each step with the last, shorter step zero-padded and cut back to its
  // length. output may equal input but must not overlap it otherwise.
  virtual void ProcessBytes(const uint8_t *input, uint8_t *output, size_t length) = 0;
};
using ISicBlockCipherPtr = std::shared_ptr<ISicBlockCipher>;

class TSicBlockCipher final : public ISicBlockCipher {
public:
  // Keeps the cipher and sizes the counter, keystream and IV buffers to its
  // block size. A null cipher raises EArgumentNil.
  explicit TSicBlockCipher(IBlockCipherPtr cipher);
  // Zeroes the IV, counter and keystream buffers.
  ~TSicBlockCipher() override;
  TSicBlockCipher(const TSicBlockCipher &) = delete;
  TSicBlockCipher &operator=(const TSicBlockCipher &) = delete;

  static ISicBlockCipherPtr Create(IBlockCipherPtr cipher);

  std::string AlgorithmName() const override { return Fcipher->AlgorithmName() + "/SIC"; }
  bool IsPartialBlockOkay() const override { return true; }
  // parameters must be a TParametersWithIV whose IV holds from half the block
  // size (at most 8 bytes less than it) up to the block size; the cipher is
  // keyed for the forward direction with its inner parameters, when present.
  // forEncryption is ignored.
  void Init(bool forEncryption, const ICipherParametersPtr &parameters) override;
  int32_t ProcessBlock(const std::vector<uint8_t> &input, int32_t inOff, std::vector<uint8_t> &output,
                       int32_t outOff) override;
  // Rewinds the counter to the IV, zeroes the last keystream block and resets the cipher.
  void Reset() override;
  int32_t GetBlockSize() const override { return FblockSize; }
  IBlockCipherPtr GetUnderlyingCipher() const override { return Fcipher; }
  void ProcessBytes(const uint8_t *input, uint8_t *output, size_t length) override;

private:
  // Keystream block for the current counter into FcounterOut, then the counter + 1.
  void NextKeystreamBlock();
  void IncrementCounter();

  std::vector<uint8_t> FIV;
  std::vector<uint8_t> Fcounter;
  std::vector<uint8_t> FcounterOut;
  int32_t FblockSize = 0;
  IBlockCipherPtr Fcipher;
  // The cipher as an AES engine (null for other ciphers), for multi-block steps.
  IAesEngine *FAes = nullptr;
};
