#include "vault/primitives/tv_cipherparams.h"

#include "vault/primitives/tv_errors.h"
#include "vault/primitives/tv_hash.h"

TKeyParameter::TKeyParameter(const std::vector<uint8_t> &key)
    : TKeyParameter(key, 0, static_cast<int32_t>(key.size())) {}

TKeyParameter::TKeyParameter(const std::vector<uint8_t> &key, int32_t keyOff, int32_t keyLen) {
  if (key.empty()) throw EArgumentNil("Key Cannot be Nil");
  if (keyOff < 0 || static_cast<size_t>(keyOff) > key.size()) throw EArgumentOutOfRange("Invalid Key OffSet");
  if (keyLen < 0 || static_cast<size_t>(keyLen) > key.size() - static_cast<size_t>(keyOff))
    throw EArgumentOutOfRange("Invalid Key Length");
  Fkey.assign(key.begin() + keyOff, key.begin() + keyOff + keyLen);
}

TKeyParameter::~TKeyParameter() {
  Clear();
}

IKeyParameterPtr TKeyParameter::Create(const std::vector<uint8_t> &key) {
  return std::make_shared<TKeyParameter>(key);
}

IKeyParameterPtr TKeyParameter::Create(const std::vector<uint8_t> &key, int32_t keyOff, int32_t keyLen) {
  return std::make_shared<TKeyParameter>(key, keyOff, keyLen);
}

void TKeyParameter::Clear() {
  WipeSecret(Fkey.data(), Fkey.size());
}

TParametersWithIV::TParametersWithIV(ICipherParametersPtr parameters, const std::vector<uint8_t> &iv)
    : TParametersWithIV(std::move(parameters), iv, 0, static_cast<int32_t>(iv.size())) {}

TParametersWithIV::TParametersWithIV(ICipherParametersPtr parameters, const std::vector<uint8_t> &iv,
                                     int32_t ivOff, int32_t ivLen) {
  if (iv.empty()) throw EArgumentNil("IV Cannot be Nil");
  // A range outside the IV would read past its end.
  if (ivOff < 0 || static_cast<size_t>(ivOff) > iv.size()) throw EArgumentOutOfRange("Invalid IV OffSet");
  if (ivLen < 0 || static_cast<size_t>(ivLen) > iv.size() - static_cast<size_t>(ivOff))
    throw EArgumentOutOfRange("Invalid IV Length");
  Fparameters = std::move(parameters);
  Fiv.assign(iv.begin() + ivOff, iv.begin() + ivOff + ivLen);
}

TParametersWithIV::~TParametersWithIV() {
  Clear();
}

IParametersWithIVPtr TParametersWithIV::Create(ICipherParametersPtr parameters,
                                               const std::vector<uint8_t> &iv) {
  return std::make_shared<TParametersWithIV>(std::move(parameters), iv);
}

IParametersWithIVPtr TParametersWithIV::Create(ICipherParametersPtr parameters,
                                               const std::vector<uint8_t> &iv, int32_t ivOff, int32_t ivLen) {
  return std::make_shared<TParametersWithIV>(std::move(parameters), iv, ivOff, ivLen);
}

void TParametersWithIV::Clear() {
  WipeSecret(Fiv.data(), Fiv.size());
}
