#include "vault/primitives/tv_hmac.h"

#include <algorithm>

THMACNotBuildInAdapter::THMACNotBuildInAdapter(IHashPtr AHash, const std::vector<uint8_t> &AKey)
    : THash(AHash ? AHash->HashSize() : 0, AHash ? AHash->BlockSize() : 0), FHash(std::move(AHash)),
      FKey(AKey) {
  if (!FHash) throw EInvalidArgument("HMAC needs a hash object");
  FOpad.resize(static_cast<size_t>(FBlockSize));
  FIpad.resize(static_cast<size_t>(FBlockSize));
}

THMACNotBuildInAdapter::~THMACNotBuildInAdapter() {
  Clear();
}

IHMACPtr THMACNotBuildInAdapter::CreateHMAC(IHashPtr AHash, const std::vector<uint8_t> &AKey) {
  return std::make_shared<THMACNotBuildInAdapter>(std::move(AHash), AKey);
}

void THMACNotBuildInAdapter::SetKey(const std::vector<uint8_t> &value) {
  WipeSecret(FKey.data(), FKey.size());
  FKey = value;
}

// Besides the key, the pads and the inner hash's keyed state are key
// equivalents: none of them outlives the key.
void THMACNotBuildInAdapter::Clear() {
  WipeSecret(FKey.data(), FKey.size());
  WipeSecret(FIpad.data(), FIpad.size());
  WipeSecret(FOpad.data(), FOpad.size());
  FHash->Initialize();
}

void THMACNotBuildInAdapter::Initialize() {
  FHash->Initialize();
  const size_t block = static_cast<size_t>(FBlockSize);
  std::vector<uint8_t> hashedKey;
  if (FKey.size() > block) hashedKey = FHash->ComputeBytes(FKey)->GetBytes();
  const std::vector<uint8_t> &key = FKey.size() > block ? hashedKey : FKey;

  std::fill(FIpad.begin(), FIpad.end(), uint8_t{0x36});
  std::fill(FOpad.begin(), FOpad.end(), uint8_t{0x5C});
  const size_t n = std::min(key.size(), block);
  for (size_t i = 0; i < n; ++i) {
    FIpad[i] ^= key[i];
    FOpad[i] ^= key[i];
  }
  WipeSecret(hashedKey);
  FHash->TransformBytes(FIpad.data(), FIpad.size());
}

void THMACNotBuildInAdapter::DoTransformBytes(const uint8_t *data, size_t length) {
  FHash->TransformBytes(data, length);
}

IHashResultPtr THMACNotBuildInAdapter::TransformFinal() {
  std::vector<uint8_t> inner = FHash->TransformFinal()->GetBytes();
  FHash->TransformBytes(FOpad.data(), FOpad.size());
  FHash->TransformBytes(inner.data(), inner.size());
  IHashResultPtr result = FHash->TransformFinal();
  WipeSecret(inner);
  Initialize();
  return result;
}
