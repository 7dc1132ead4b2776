// BLAKE2b (RFC 7693) as a hash object, with its configuration objects.
#pragma once

#include "vault/primitives/tv_hash.h"

#include <cstdint>
#include <memory>
#include <vector>

class IBlake2BConfig {
public:
  virtual ~IBlake2BConfig() = default;
  virtual int32_t HashSize() const = 0;
  virtual void SetHashSize(int32_t value) = 0;
  virtual const std::vector<uint8_t> &Personalisation() const = 0;
  virtual void SetPersonalisation(const std::vector<uint8_t> &value) = 0;
  virtual const std::vector<uint8_t> &Salt() const = 0;
  virtual void SetSalt(const std::vector<uint8_t> &value) = 0;
  virtual const std::vector<uint8_t> &Key() const = 0;
  virtual void SetKey(const std::vector<uint8_t> &value) = 0;
  virtual void Clear() = 0;
};
using IBlake2BConfigPtr = std::shared_ptr<IBlake2BConfig>;

// Digest length 1 to 64; key up to 64 bytes; salt and personalisation empty
// or 16 bytes. A refused write raises EArgumentOutOfRange and changes nothing.
class TBlake2BConfig final : public IBlake2BConfig {
public:
  explicit TBlake2BConfig(int32_t hashSize = 64);
  ~TBlake2BConfig() override;
  TBlake2BConfig(const TBlake2BConfig &) = delete;
  TBlake2BConfig &operator=(const TBlake2BConfig &) = delete;

  static IBlake2BConfigPtr Create(int32_t AHashSize = 64);

  int32_t HashSize() const override { return static_cast<int32_t>(FHashSize); }
  void SetHashSize(int32_t value) override;
  const std::vector<uint8_t> &Personalisation() const override { return FPersonalisation; }
  void SetPersonalisation(const std::vector<uint8_t> &value) override;
  const std::vector<uint8_t> &Salt() const override { return FSalt; }
  void SetSalt(const std::vector<uint8_t> &value) override;
  const std::vector<uint8_t> &Key() const override { return FKey; }
  void SetKey(const std::vector<uint8_t> &value) override;
  // Zero-fills the key bytes.
  void Clear() override;

private:
  uint32_t FHashSize = 64;
  std::vector<uint8_t> FPersonalisation;
  std::vector<uint8_t> FSalt;
  std::vector<uint8_t> FKey;
};

class IBlake2BTreeConfig {
public:
  virtual ~IBlake2BTreeConfig() = default;
  virtual uint8_t FanOut() const = 0;
  virtual void SetFanOut(uint8_t value) = 0;
  virtual uint8_t MaxDepth() const = 0;
  virtual void SetMaxDepth(int32_t value) = 0;
  virtual uint8_t NodeDepth() const = 0;
  virtual void SetNodeDepth(uint8_t value) = 0;
  virtual uint8_t InnerHashSize() const = 0;
  virtual void SetInnerHashSize(int32_t value) = 0;
  virtual uint32_t LeafSize() const = 0;
  virtual void SetLeafSize(uint32_t value) = 0;
  virtual uint64_t NodeOffset() const = 0;
  virtual void SetNodeOffset(uint64_t value) = 0;
  virtual bool IsLastNode() const = 0;
  virtual void SetIsLastNode(bool value) = 0;
};
using IBlake2BTreeConfigPtr = std::shared_ptr<IBlake2BTreeConfig>;

// A refused write raises EInvalidArgument and changes nothing.
class TBlake2BTreeConfig final : public IBlake2BTreeConfig {
public:
  TBlake2BTreeConfig() = default;
  // FanOut 1, MaxDepth 1, LeafSize 0, InnerHashSize 0: plain sequential hashing.
  static IBlake2BTreeConfigPtr SequentialTreeConfig();

  uint8_t FanOut() const override { return FFanOut; }
  void SetFanOut(uint8_t value) override { FFanOut = value; }
  uint8_t MaxDepth() const override { return FMaxDepth; }
  void SetMaxDepth(int32_t value) override;
  uint8_t NodeDepth() const override { return FNodeDepth; }
  void SetNodeDepth(uint8_t value) override { FNodeDepth = value; }
  uint8_t InnerHashSize() const override { return FInnerHashSize; }
  void SetInnerHashSize(int32_t value) override;
  uint32_t LeafSize() const override { return FLeafSize; }
  void SetLeafSize(uint32_t value) override { FLeafSize = value; }
  uint64_t NodeOffset() const override { return FNodeOffset; }
  void SetNodeOffset(uint64_t value) override { FNodeOffset = value; }
  bool IsLastNode() const override { return FIsLastNode; }
  void SetIsLastNode(bool value) override { FIsLastNode = value; }

private:
  uint8_t FFanOut = 0;
  uint8_t FMaxDepth = 0;
  uint8_t FNodeDepth = 0;
  uint8_t FInnerHashSize = 64;
  uint32_t FLeafSize = 64;
  uint64_t FNodeOffset = 0;
  bool FIsLastNode = false;
};

// BLAKE2b over a configuration. Block length 128; digest length from the
// configuration. Created not initialised.
class TBlake2B final : public THash {
public:
  explicit TBlake2B(IBlake2BConfigPtr AConfig);
  ~TBlake2B() override;
  TBlake2B(const TBlake2B &) = delete;
  TBlake2B &operator=(const TBlake2B &) = delete;

  static IHashPtr Create(IBlake2BConfigPtr AConfig);

  void Initialize() override;
  IHashResultPtr TransformFinal() override;

protected:
  void DoTransformBytes(const uint8_t *data, size_t length) override;

private:
  void IncrementCounter(uint64_t count);
  void Compress();

  IBlake2BTreeConfigPtr FTreeConfig;
  IBlake2BConfigPtr FConfig;
  bool FDoTransformKeyBlock = true;
  uint64_t FM[16] = {};
  uint64_t FState[8] = {};
  uint8_t FBuffer[128] = {};
  int32_t FFilledBufferCount = 0;
  uint64_t FCounter0 = 0;
  uint64_t FCounter1 = 0;
  uint64_t FFinalizationFlag0 = 0;
  uint64_t FFinalizationFlag1 = 0;
};
