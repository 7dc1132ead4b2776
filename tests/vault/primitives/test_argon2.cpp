// Argon2: the published vectors, a differential table against libargon2,
// the compression paths against each other, the builder and parameter
// objects, and the refusals of the derivation.
#include "argon2_test_util.h"
#include "support/test_support.h"
#include "vault/primitives/tv_errors.h"
#include "vault/primitives/tv_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

using argon2test::ForEachPath;
using argon2test::Ours;
using argon2test::Reference;
using argon2test::TInputs;
using tvtest::PseudoRandomBytes;
using tvtest::ToHex;

namespace {

// The SIMD compressions against the portable one on random blocks, in both
// modes and with the output written over an input (as the address blocks do).
TEST(Argon2, CompressionPathsAgree) {
  using namespace tvargon2;
  struct alignas(64) TBlk {
    uint64_t w[kBlockWords];
  };
  std::printf("compression paths here:");
  for (auto path : argon2test::SupportedPaths())
    std::printf(" %s", CompressPathName(path));
  std::printf(" (automatic: %s)\n", CompressPathName(ActiveCompressPath()));
  for (auto path : argon2test::SupportedPaths()) {
    SCOPED_TRACE(CompressPathName(path));
    const TCompressFn fn = CompressFunction(path);
    for (uint64_t seed = 1; seed <= 20; ++seed) {
      TBlk x, y, old;
      for (TBlk *b : {&x, &y, &old}) {
        const std::vector<uint8_t> r =
            PseudoRandomBytes(kBlockBytes, seed * 3 + static_cast<uint64_t>(b - &x));
        std::memcpy(b->w, r.data(), kBlockBytes);
      }
      for (bool withXor : {false, true}) {
        TBlk want = old, got = old;
        CompressPortable(x.w, y.w, want.w, withXor);
        fn(x.w, y.w, got.w, withXor);
        EXPECT_EQ(0, std::memcmp(want.w, got.w, kBlockBytes)) << "xor " << withXor << " seed " << seed;
      }
      TBlk want = y, got = y;
      CompressPortable(x.w, want.w, want.w, false);
      fn(x.w, got.w, got.w, false);
      EXPECT_EQ(0, std::memcmp(want.w, got.w, kBlockBytes)) << "in place, seed " << seed;
    }
  }
}

// RFC 9106 section 5: t = 3, m = 32, p = 4, with a secret and associated data.
TEST(Argon2, Rfc9106Vectors) {
  struct {
    TArgon2Type type;
    const char *tag;
  } const cases[] = {
      {a2tARGON2_d, "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"},
      {a2tARGON2_i, "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8"},
      {a2tARGON2_id, "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"},
  };
  ForEachPath([&] {
    for (const auto &c : cases) {
      TInputs in;
      in.type = c.type;
      in.passes = 3;
      in.memory = 32;
      in.lanes = 4;
      in.tagLength = 32;
      in.password.assign(32, 0x01);
      in.salt.assign(16, 0x02);
      in.secret.assign(8, 0x03);
      in.additional.assign(12, 0x04);
      EXPECT_EQ(ToHex(Ours(in)), c.tag) << "type " << int(c.type);
    }
  });
}

// Same inputs into ours and libargon2, through every compression path.
TEST(Argon2, MatchesReferenceLibrary) {
  struct TCase {
    TArgon2Type type;
    uint8_t version;
    int32_t lanes, memory, passes, tagLength;
    size_t password, salt, secret, additional;
  } const cases[] = {
      // lanes 1
      {a2tARGON2_id, 0x13, 1, 8, 1, 4, 8, 16, 0, 0},   // smallest accepted by both, shortest tag
      {a2tARGON2_id, 0x13, 1, 65, 2, 32, 0, 16, 0, 0}, // empty password; 65 not a multiple of 4
      {a2tARGON2_id, 0x13, 1, 256, 3, 64, 13, 8, 0, 0},
      {a2tARGON2_id, 0x13, 1, 1000, 1, 65, 64, 32, 0, 0},
      {a2tARGON2_id, 0x13, 1, 4099, 2, 1024, 20, 16, 5, 7}, // several address blocks per segment
      {a2tARGON2_id, 0x13, 1, 65537, 1, 64, 9, 16, 0, 0},   // H0 carries 65537, the matrix 65536
      // lanes 4
      {a2tARGON2_id, 0x13, 4, 32, 1, 32, 16, 16, 0, 0},
      {a2tARGON2_id, 0x13, 4, 100, 2, 65, 16, 16, 0, 0}, // not a multiple of 16
      {a2tARGON2_id, 0x13, 4, 1030, 3, 1024, 32, 16, 32, 100},
      {a2tARGON2_id, 0x13, 4, 4096, 1, 64, 7, 12, 0, 0},
      {a2tARGON2_id, 0x13, 4, 2051, 4, 4, 1, 16, 0, 3},
      // more lanes than most machines have processors: threads take several lanes
      {a2tARGON2_id, 0x13, 17, 17 * 8 + 5, 2, 32, 8, 16, 0, 0},
      // the other types and the old version
      {a2tARGON2_d, 0x13, 4, 515, 2, 32, 10, 16, 0, 0},
      {a2tARGON2_i, 0x13, 1, 1100, 2, 64, 10, 16, 0, 0},
      {a2tARGON2_id, 0x10, 4, 128, 3, 32, 10, 16, 0, 0},
      {a2tARGON2_i, 0x10, 1, 64, 3, 32, 10, 16, 0, 0},
  };
  uint64_t seed = 100;
  for (const TCase &c : cases) {
    TInputs in;
    in.type = c.type;
    in.version = c.version;
    in.lanes = c.lanes;
    in.memory = c.memory;
    in.passes = c.passes;
    in.tagLength = c.tagLength;
    in.password = PseudoRandomBytes(c.password, ++seed);
    in.salt = PseudoRandomBytes(c.salt, ++seed);
    in.secret = PseudoRandomBytes(c.secret, ++seed);
    in.additional = PseudoRandomBytes(c.additional, ++seed);
    SCOPED_TRACE("type " + std::to_string(c.type) + " v" + std::to_string(c.version) +
                 " p=" + std::to_string(c.lanes) + " m=" + std::to_string(c.memory) +
                 " t=" + std::to_string(c.passes) + " T=" + std::to_string(c.tagLength));
    const std::string want = ToHex(Reference(in));
    ForEachPath([&] { EXPECT_EQ(ToHex(Ours(in)), want); });
  }
}

TEST(Argon2, MatrixGeometry) {
  struct {
    int32_t lanes, memory;
    uint64_t blocks;
    int32_t segment;
  } const cases[] = {
      {1, 4, 8, 2},             // raised to 8 x lanes
      {1, 65536, 65536, 16384}, // the database at rest
      {1, 65537, 65536, 16384}, // rounded down to a multiple of 4 x lanes
      {4, 100, 96, 6},
      {3, 2 * 3, 24, 2},
  };
  for (const auto &c : cases) {
    TArgon2idParametersBuilder b;
    b.WithMemoryAsKB(c.memory).WithParallelism(c.lanes).WithSalt(std::vector<uint8_t>(16, 1));
    TPBKDF_Argon2NotBuildInAdapter kdf({}, b.Build());
    EXPECT_EQ(kdf.BlockCount(), c.blocks) << c.memory;
    EXPECT_EQ(kdf.SegmentLength(), c.segment) << c.memory;
    EXPECT_EQ(kdf.LaneLength(), 4 * c.segment) << c.memory;
  }
}

// m = 4 is below libargon2's minimum but accepted here: the matrix is that of
// m = 8, while H0 carries 4.
TEST(Argon2, MemoryBelowEightBlocksIsAccepted) {
  TInputs in;
  in.salt.assign(16, 7);
  in.password = {1, 2, 3};
  in.memory = 4;
  const std::vector<uint8_t> four = Ours(in);
  in.memory = 8;
  EXPECT_EQ(four.size(), 32u);
  EXPECT_NE(four, Ours(in));
}

TEST(Argon2, BuilderDefaultsAndCopies) {
  TArgon2idParametersBuilder b;
  IArgon2ParametersPtr d = b.Build();
  EXPECT_EQ(d->Iterations(), 3);
  EXPECT_EQ(d->Memory(), 4096);
  EXPECT_EQ(d->Lanes(), 1);
  EXPECT_EQ(d->Type(), a2tARGON2_id);
  EXPECT_EQ(d->Version(), 0x13);
  EXPECT_TRUE(d->Salt().empty() && d->Secret().empty() && d->Additional().empty());

  EXPECT_EQ(b.WithMemoryPowOfTwo(10).Build()->Memory(), 1024);
  EXPECT_EQ(b.WithMemoryPowOfTwo(33).Build()->Memory(), 2);
  EXPECT_EQ(TArgon2idParametersBuilder::Builder()->Build()->Type(), a2tARGON2_id);

  std::vector<uint8_t> salt = {1, 2, 3, 4}, secret = {5, 6}, ad = {7};
  b.WithSalt(salt)
      .WithSecret(secret)
      .WithAdditional(ad)
      .WithIterations(7)
      .WithMemoryAsKB(99)
      .WithParallelism(2)
      .WithVersion(0x10);
  salt[0] = 9; // the builder holds its own copy
  IArgon2ParametersPtr p = b.Build();
  b.Clear(); // zeroes the builder's copies in place, not the built ones
  EXPECT_EQ(p->Salt(), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(p->Secret(), (std::vector<uint8_t>{5, 6}));
  EXPECT_EQ(p->Additional(), (std::vector<uint8_t>{7}));
  EXPECT_EQ(p->Iterations(), 7);
  EXPECT_EQ(p->Memory(), 99);
  EXPECT_EQ(p->Lanes(), 2);
  EXPECT_EQ(p->Version(), 0x10);
  EXPECT_EQ(b.Build()->Salt(), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(b.Build()->Secret(), (std::vector<uint8_t>{0, 0}));

  p->Clear();
  EXPECT_EQ(p->Salt(), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(p->Additional(), (std::vector<uint8_t>{0}));
}

// The order the container layer calls in; the builder and the password copy
// are cleared in between and after, which must not change the tag.
TEST(Argon2, ContainerCallingOrder) {
  const std::vector<uint8_t> salt = PseudoRandomBytes(16, 5), pass = tvtest::Bytes("correct horse");
  TArgon2idParametersBuilder b;
  b.WithVersion(0x13).WithSalt(salt).WithIterations(2).WithMemoryAsKB(64).WithParallelism(1);
  IArgon2ParametersPtr params = b.Build();
  b.Clear();
  IPBKDF_Argon2NotBuildInPtr kdf = TPBKDF_Argon2NotBuildInAdapter::Create(pass, params);
  const std::vector<uint8_t> key = kdf->GetBytes(64);
  kdf->Clear();
  params->Clear();

  TInputs in;
  in.passes = 2;
  in.memory = 64;
  in.tagLength = 64;
  in.password = pass;
  in.salt = salt;
  EXPECT_EQ(ToHex(key), ToHex(Reference(in)));
  // One derivation per object: the matrix is gone.
  EXPECT_THROW(kdf->GetBytes(64), EInvalidOperation);
}

// Every refusal at its boundary, with the value just inside accepted.
TEST(Argon2, Refusals) {
  enum TKind { kAccepted, kNil, kInvalid, kArgument, kOutOfMemory };
  struct TCase {
    const char *what;
    bool noParameters;
    int32_t lanes, memory, iterations, tagLength;
    TKind kind;
    const char *message;
  } const cases[] = {
      {"no parameters", true, 1, 8, 1, 32, kNil, "Argon2 Parameter Builder Not Initialized"},
      {"lanes 0", false, 0, 8, 1, 32, kInvalid, nullptr},
      {"lanes 2^31 as signed", false, INT32_MIN, 8, 1, 32, kInvalid, nullptr},
      {"lanes 1", false, 1, 8, 1, 32, kAccepted, nullptr},
      {"lanes 16777216", false, 16777216, INT32_MAX, 1, 32, kInvalid, "Lanes Must be Less Than \"16777216\""},
      {"lanes 16777215, memory short", false, 16777215, 33554429, 1, 32, kInvalid,
       "Memory is Less Than: \"33554430\", Expected \"33554430\""},
      {"memory 1", false, 1, 1, 1, 32, kInvalid, "Memory is Less Than: \"2\", Expected \"2\""},
      {"memory 7 with 4 lanes", false, 4, 7, 1, 32, kInvalid, "Memory is Less Than: \"8\", Expected \"8\""},
      {"memory 2^31 as signed", false, 1, INT32_MIN, 1, 32, kInvalid,
       "Memory is Less Than: \"2\", Expected \"2\""},
      {"memory 2", false, 1, 2, 1, 32, kAccepted, nullptr},
      {"iterations 0", false, 1, 8, 0, 32, kInvalid, "Iterations is Less Than: \"1\""},
      {"iterations 2^31 as signed", false, 1, 8, INT32_MIN, 32, kInvalid, "Iterations is Less Than: \"1\""},
      {"iterations 1", false, 1, 8, 1, 32, kAccepted, nullptr},
      {"tag 3", false, 1, 8, 1, 3, kArgument, "\"(AByteCount)\" Argument Less Than \"4\"."},
      {"tag 4", false, 1, 8, 1, 4, kAccepted, nullptr},
      {"tag -1", false, 1, 8, 1, -1, kArgument, "\"(AByteCount)\" Argument Less Than \"4\"."},
      {"2 TiB of memory", false, 1, INT32_MAX, 1, 32, kOutOfMemory, nullptr},
      {"most lanes, most memory", false, 16777215, INT32_MAX, 1, 32, kOutOfMemory, nullptr},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.what);
    TArgon2idParametersBuilder b;
    b.WithParallelism(c.lanes)
        .WithMemoryAsKB(c.memory)
        .WithIterations(c.iterations)
        .WithSalt(std::vector<uint8_t>(16, 3));
    IArgon2ParametersPtr params = c.noParameters ? nullptr : b.Build();
    std::string message;
    TKind kind = kAccepted;
    try {
      TPBKDF_Argon2NotBuildInAdapter kdf({9}, params);
      EXPECT_EQ(kdf.GetBytes(c.tagLength).size(), static_cast<size_t>(c.tagLength));
    } catch (const EArgumentNil &e) {
      kind = kNil, message = e.what();
    } catch (const EArgumentError &e) {
      kind = kArgument, message = e.what();
    } catch (const EInvalidArgument &e) {
      kind = kInvalid, message = e.what();
    } catch (const EArgon2OutOfMemory &e) {
      kind = kOutOfMemory, message = e.what();
    }
    EXPECT_EQ(kind, c.kind) << message;
    if (c.message != nullptr) {
      EXPECT_EQ(message, c.message);
    } else if (c.kind != kAccepted) {
      EXPECT_FALSE(message.empty());
    }
  }
}

} // namespace

// The matrix area of one derivation is kept, wiped, for the next one of the
// process, and a prepared area waits for the next derivation: reusing a
// larger area, one whose earlier content was another derivation's, or a
// prepared one must not change any tag. The larger sizes take the area the
// smaller ones left or replace it.
TEST(Argon2, ReusedMatrixAreasGiveTheReferenceTags) {
  TArgon2BlockMatrix::Prepare(4096);
  for (const int32_t memory : {2048, 256, 4096, 256, 1024, 4096, 8}) {
    SCOPED_TRACE(memory);
    argon2test::TInputs in;
    in.memory = memory;
    in.passes = 2;
    in.password = tvtest::Bytes("correct horse");
    in.salt = tvtest::PseudoRandomBytes(16, static_cast<uint64_t>(memory));
    EXPECT_EQ(tvtest::ToHex(argon2test::Ours(in)), tvtest::ToHex(argon2test::Reference(in)));
  }
}

namespace {

bool WaitUntil(const std::function<bool()> &done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

} // namespace

// An area made ready for a derivation that is about to come waits for it; the
// area a derivation leaves is kept only for one that follows at once, then
// given back, instead of staying resident for a minute after every unlock.
TEST(Argon2, AnAreaIsKeptOnlyWhileADerivationIsAboutToCome) {
  constexpr int32_t kMemory = 8192;
  ASSERT_TRUE(WaitUntil([] { return !TArgon2BlockMatrix::Prepared(kMemory); }, std::chrono::seconds(90)));
  TArgon2BlockMatrix::Prepare(kMemory);
  ASSERT_TRUE(WaitUntil([] { return TArgon2BlockMatrix::Prepared(kMemory); }, std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::seconds(4)); // longer than a left area is kept
  EXPECT_TRUE(TArgon2BlockMatrix::Prepared(kMemory)) << "the awaited area went before its derivation";

  argon2test::TInputs in;
  in.memory = kMemory;
  in.passes = 1;
  in.password = tvtest::Bytes("correct horse");
  in.salt = tvtest::PseudoRandomBytes(16, 7);
  EXPECT_EQ(tvtest::ToHex(argon2test::Ours(in)), tvtest::ToHex(argon2test::Reference(in)));
  EXPECT_TRUE(TArgon2BlockMatrix::Prepared(kMemory)); // for a derivation that follows at once
  EXPECT_TRUE(WaitUntil([] { return !TArgon2BlockMatrix::Prepared(kMemory); }, std::chrono::seconds(15)))
      << "the area a derivation left was still held";
}

// An unlock right after the passphrase dialog opened asks for its matrix while
// the area the dialog prepared is still being filled: it gets that area, whose
// pages the fill made resident, instead of mapping a second one beside it and
// holding the memory twice.
TEST(Argon2, AnAllocateDuringAPrepareGetsThePreparedArea) {
  constexpr uint64_t kBlocks = 65536; // 64 MiB: larger than what the other tests leave behind
  ASSERT_TRUE(WaitUntil([] { return !TArgon2BlockMatrix::Prepared(kBlocks); }, std::chrono::seconds(90)));
  TArgon2BlockMatrix::Prepare(kBlocks);
  TArgon2BlockMatrix matrix;
  matrix.Allocate(kBlocks);

  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t bytes = kBlocks * 1024;
  std::vector<unsigned char> resident((bytes + page - 1) / page);
  ASSERT_EQ(mincore(matrix.Words(), bytes, resident.data()), 0);
  const auto inMemory =
      std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
  EXPECT_EQ(size_t(inMemory), resident.size()) << "the matrix is a fresh mapping, not the prepared area";
  EXPECT_FALSE(TArgon2BlockMatrix::Prepared(kBlocks)) << "a second area was made ready beside the matrix";
  matrix.Release(false);
}
