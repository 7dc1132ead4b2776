// Shared by the Argon2 tests: running a derivation of ours and of the
// reference library with the same inputs, and running a check once per
// compression path this machine supports.
#pragma once

#include "vault/primitives/tv_argon2.h"
#include "vault/primitives/tv_argon2_compress.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace argon2test {

// Argon2d and Argon2i exist only for the derivation's own checks; the
// program builds Argon2id parameters alone.
class TTypedBuilder : public TArgon2ParametersBuilder {
public:
  explicit TTypedBuilder(TArgon2Type AType) : TArgon2ParametersBuilder(AType) {}
};

struct TInputs {
  TArgon2Type type = a2tARGON2_id;
  uint8_t version = 0x13;
  int32_t lanes = 1;
  int32_t memory = 8; // KiB
  int32_t passes = 1;
  int32_t tagLength = 32;
  std::vector<uint8_t> password, salt, secret, additional;
};

inline std::vector<uint8_t> Ours(const TInputs &in) {
  TTypedBuilder builder(in.type);
  builder.WithVersion(in.version)
      .WithSalt(in.salt)
      .WithSecret(in.secret)
      .WithAdditional(in.additional)
      .WithIterations(in.passes)
      .WithMemoryAsKB(in.memory)
      .WithParallelism(in.lanes);
  IArgon2ParametersPtr params = builder.Build();
  IPBKDF_Argon2NotBuildInPtr kdf = TPBKDF_Argon2NotBuildInAdapter::Create(in.password, params);
  return kdf->GetBytes(in.tagLength);
}

inline std::vector<uint8_t> Reference(const TInputs &in) {
  std::vector<uint8_t> out(static_cast<size_t>(in.tagLength));
  std::vector<uint8_t> password = in.password, salt = in.salt, secret = in.secret, additional = in.additional;
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<uint32_t>(out.size());
  ctx.pwd = password.empty() ? nullptr : password.data();
  ctx.pwdlen = static_cast<uint32_t>(password.size());
  ctx.salt = salt.data();
  ctx.saltlen = static_cast<uint32_t>(salt.size());
  ctx.secret = secret.empty() ? nullptr : secret.data();
  ctx.secretlen = static_cast<uint32_t>(secret.size());
  ctx.ad = additional.empty() ? nullptr : additional.data();
  ctx.adlen = static_cast<uint32_t>(additional.size());
  ctx.t_cost = static_cast<uint32_t>(in.passes);
  ctx.m_cost = static_cast<uint32_t>(in.memory);
  ctx.lanes = static_cast<uint32_t>(in.lanes);
  ctx.threads = static_cast<uint32_t>(in.lanes);
  ctx.version = in.version;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  const int rc = argon2_ctx(&ctx, static_cast<argon2_type>(in.type));
  EXPECT_EQ(rc, ARGON2_OK) << argon2_error_message(rc);
  return out;
}

inline std::vector<tvargon2::TCompressPath> SupportedPaths() {
  std::vector<tvargon2::TCompressPath> paths;
  for (auto p :
       {tvargon2::TCompressPath::Portable, tvargon2::TCompressPath::Avx2, tvargon2::TCompressPath::Avx512})
    if (tvargon2::CompressPathSupported(p)) paths.push_back(p);
  return paths;
}

// Runs ACheck with each supported compression path forced in turn.
inline void ForEachPath(const std::function<void()> &ACheck) {
  for (auto path : SupportedPaths()) {
    SCOPED_TRACE(tvargon2::CompressPathName(path));
    struct TRestore {
      ~TRestore() { tvargon2::ClearForcedCompressPath(); }
    } restore;
    tvargon2::ForceCompressPath(path);
    ACheck();
  }
}

} // namespace argon2test
