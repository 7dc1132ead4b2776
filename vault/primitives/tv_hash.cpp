#include "vault/primitives/tv_hash.h"

#include <algorithm>
#include <cstring>

void IHash::TransformBytes(const std::vector<uint8_t> &AData, int32_t AIndex, int32_t ALength) {
  if (AIndex < 0 || ALength < 0 ||
      static_cast<uint64_t>(AIndex) + static_cast<uint64_t>(ALength) > AData.size())
    throw EInvalidArgument("TransformBytes: the range lies outside the array");
  if (ALength == 0) return;
  DoTransformBytes(AData.data() + AIndex, static_cast<size_t>(ALength));
}

void IHash::TransformBytes(const std::vector<uint8_t> &AData) {
  DoTransformBytes(AData.data(), AData.size());
}

void IHash::TransformBytes(const std::vector<uint8_t> &AData, int32_t AIndex) {
  if (AIndex < 0 || static_cast<uint64_t>(AIndex) > AData.size())
    throw EInvalidArgument("TransformBytes: the range lies outside the array");
  DoTransformBytes(AData.data() + AIndex, AData.size() - static_cast<size_t>(AIndex));
}

IHashResultPtr IHash::ComputeBytes(const std::vector<uint8_t> &AData) {
  Initialize();
  TransformBytes(AData);
  return TransformFinal();
}

TBlockHash::TBlockHash(int32_t hashSize, int32_t blockSize) : THash(hashSize, blockSize) {}

// The buffer may hold the tail of a secret message.
TBlockHash::~TBlockHash() {
  WipeSecret(FBuffer.FData, sizeof FBuffer.FData);
}

void TBlockHash::Initialize() {
  FBuffer.FPosition = 0;
  WipeSecret(FBuffer.FData, sizeof FBuffer.FData);
  FProcessedBytesCount = 0;
}

bool TBlockHash::Feed(const uint8_t *&data, size_t &length) {
  if (data == nullptr || length == 0) return false;
  const size_t room = static_cast<size_t>(FBlockSize - FBuffer.FPosition);
  const size_t count = std::min(length, room);
  std::memcpy(FBuffer.FData + FBuffer.FPosition, data, count);
  data += count;
  length -= count;
  FBuffer.FPosition += static_cast<int32_t>(count);
  FProcessedBytesCount += count;
  return FBuffer.FPosition == FBlockSize;
}

void TBlockHash::DoTransformBytes(const uint8_t *data, size_t length) {
  if (data == nullptr || length == 0) return;
  const size_t block = static_cast<size_t>(FBlockSize);
  if (FBuffer.FPosition > 0 && Feed(data, length)) {
    CompressBlock(FBuffer.FData, block, 0);
    FBuffer.FPosition = 0;
  }
  // Consecutive whole blocks go to the compression in one call.
  const size_t whole = length - length % block;
  if (whole > 0) {
    FProcessedBytesCount += whole;
    CompressBlock(data, whole, 0);
    data += whole;
    length -= whole;
  }
  if (length > 0) Feed(data, length);
}

IHashResultPtr TBlockHash::TransformFinal() {
  AppendPadding();
  std::vector<uint8_t> digest = ReadDigest();
  Initialize();
  return std::make_shared<THashResult>(std::move(digest));
}
