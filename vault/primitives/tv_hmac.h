// HMAC (RFC 2104) over any hash object of the vault.
#pragma once

#include "vault/primitives/tv_hash.h"

#include <cstdint>
#include <memory>
#include <vector>

class IHMAC : public virtual IHash {
public:
  // Zero-fills the stored key (its length stays) and everything derived from it.
  virtual void Clear() = 0;
  // A copy of the stored key.
  virtual std::vector<uint8_t> Key() const = 0;
  // Stores a copy in place of the previous key; takes effect at the next Initialize.
  virtual void SetKey(const std::vector<uint8_t> &value) = 0;
};
using IHMACPtr = std::shared_ptr<IHMAC>;

class THMACNotBuildInAdapter final : public THash, public IHMAC {
public:
  THMACNotBuildInAdapter(IHashPtr AHash, const std::vector<uint8_t> &AKey);
  ~THMACNotBuildInAdapter() override;
  THMACNotBuildInAdapter(const THMACNotBuildInAdapter &) = delete;
  THMACNotBuildInAdapter &operator=(const THMACNotBuildInAdapter &) = delete;

  // A new, not yet initialised HMAC object over AHash with a copy of AKey.
  static IHMACPtr CreateHMAC(IHashPtr AHash, const std::vector<uint8_t> &AKey = {});

  void Initialize() override;
  IHashResultPtr TransformFinal() override;

  void Clear() override;
  std::vector<uint8_t> Key() const override { return FKey; }
  void SetKey(const std::vector<uint8_t> &value) override;

protected:
  void DoTransformBytes(const uint8_t *data, size_t length) override;

private:
  IHashPtr FHash;
  std::vector<uint8_t> FOpad;
  std::vector<uint8_t> FIpad;
  std::vector<uint8_t> FKey;
};
