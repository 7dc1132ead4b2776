// The two parameter sets the program derives its keys with, against
// libargon2, through every compression path.
#include "argon2_test_util.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using argon2test::ForEachPath;
using argon2test::TInputs;
using tvtest::ToHex;

namespace {

TEST(Argon2Cost, ProgramParameterSets) {
  struct {
    const char *what;
    int32_t passes, memory;
  } const cases[] = {{"vault", 3, 524288}, {"database at rest", 2, 65536}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TInputs in;
    in.passes = c.passes;
    in.memory = c.memory;
    in.lanes = 1;
    in.tagLength = 64;
    in.password = tvtest::Bytes("Tr0ub4dor&3 passphrase");
    in.salt = tvtest::PseudoRandomBytes(16, static_cast<uint64_t>(c.memory));
    const std::string want = ToHex(argon2test::Reference(in));
    ForEachPath([&] { EXPECT_EQ(ToHex(argon2test::Ours(in)), want); });
  }
}

} // namespace
