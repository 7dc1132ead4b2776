// The incremental hash-object interface shared by every hash of the vault,
// the digest holder, and the block-buffering base of the block hashes.
#pragma once

#include "vault/primitives/tv_wipe.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// Raised for a value outside its allowed range (hash configuration).
class EArgumentOutOfRange : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Raised for an invalid argument (tree configuration, byte ranges).
class EInvalidArgument : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The digest of one message. The bytes are wiped when the holder goes away,
// since some digests (key derivation) are key material.
class IHashResult {
public:
  virtual ~IHashResult() = default;
  virtual std::vector<uint8_t> GetBytes() const = 0;
};
using IHashResultPtr = std::shared_ptr<IHashResult>;

class THashResult final : public IHashResult {
public:
  explicit THashResult(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {}
  ~THashResult() override { WipeSecret(FBytes); }
  THashResult(const THashResult &) = delete;
  THashResult &operator=(const THashResult &) = delete;
  std::vector<uint8_t> GetBytes() const override { return FBytes; }

private:
  std::vector<uint8_t> FBytes;
};

// A hash object. Created not initialised: call Initialize (or ComputeBytes)
// before feeding data. TransformFinal returns the digest and leaves the object
// initialised for the next message. One thread at a time.
class IHash {
public:
  virtual ~IHash() = default;

  virtual int32_t BlockSize() const = 0;
  virtual int32_t HashSize() const = 0;

  virtual void Initialize() = 0;

  // Feeds ALength bytes from AData[AIndex] on. A range outside the array is
  // rejected with EInvalidArgument.
  void TransformBytes(const std::vector<uint8_t> &AData, int32_t AIndex, int32_t ALength);
  void TransformBytes(const std::vector<uint8_t> &AData);
  void TransformBytes(const std::vector<uint8_t> &AData, int32_t AIndex);
  // Feeds length bytes from memory the caller owns (no copy, no range check).
  void TransformBytes(const uint8_t *data, size_t length) { DoTransformBytes(data, length); }

  virtual IHashResultPtr TransformFinal() = 0;

  // Initialize, TransformBytes over the whole array, TransformFinal.
  virtual IHashResultPtr ComputeBytes(const std::vector<uint8_t> &AData);

protected:
  // The one feeding operation every hash implements; data may be null when
  // length is 0.
  virtual void DoTransformBytes(const uint8_t *data, size_t length) = 0;
};
using IHashPtr = std::shared_ptr<IHash>;

// Base of every hash object: holds the block and digest lengths.
class THash : public virtual IHash {
public:
  int32_t BlockSize() const override { return FBlockSize; }
  int32_t HashSize() const override { return FHashSize; }

protected:
  THash(int32_t hashSize, int32_t blockSize) : FBlockSize(blockSize), FHashSize(hashSize) {}

  int32_t FBlockSize;
  int32_t FHashSize;
};

// The bytes of an incomplete block.
struct THashBuffer {
  static constexpr int32_t MaxBlockSize = 128;
  uint8_t FData[MaxBlockSize] = {};
  int32_t FPosition = 0;
};

// Base of the hashes that consume fixed-length blocks and end with a
// length-encoding padding. Whole blocks are compressed straight from the
// caller's memory; only a head and tail pass through the buffer.
class TBlockHash : public THash {
public:
  ~TBlockHash() override;
  void Initialize() override;
  IHashResultPtr TransformFinal() override;

protected:
  TBlockHash(int32_t hashSize, int32_t blockSize);
  void DoTransformBytes(const uint8_t *data, size_t length) override;

  // Feeds the padding and the length of the finished message.
  virtual void AppendPadding() = 0;
  // Compresses the length bytes (a whole number of blocks) from data[index] on.
  virtual void CompressBlock(const uint8_t *data, size_t length, size_t index) = 0;
  // The digest taken from the state.
  virtual std::vector<uint8_t> ReadDigest() = 0;

  THashBuffer FBuffer;
  uint64_t FProcessedBytesCount = 0;

private:
  // Copies what fits of data into the buffer; true when the buffer is full.
  bool Feed(const uint8_t *&data, size_t &length);
};
