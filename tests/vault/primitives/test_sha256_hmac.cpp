// SHA-256 and HMAC-SHA256: published vectors, a differential table against
// OpenSSL, split feeding and the object life cycle. Every test runs on each
// compression path this CPU has.
#include "support/hash_split.h"
#include "support/test_support.h"
#include "vault/primitives/tv_hmac.h"
#include "vault/primitives/tv_sha256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

using tvtest::Bytes;
using tvtest::FromHex;
using tvtest::PseudoRandomBytes;
using tvtest::ToHex;

namespace {

using Bytes_t = std::vector<uint8_t>;
using tvtest::DigestSplit;

const size_t kLengths[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129, 1000, 1 << 20};
constexpr size_t kSplitAllUpTo = 129; // lengths this short are split at every position

Bytes_t RefSha256(const Bytes_t &m) {
  Bytes_t out(32);
  unsigned len = 0;
  EXPECT_EQ(1, EVP_Digest(m.data(), m.size(), out.data(), &len, EVP_sha256(), nullptr));
  return out;
}

Bytes_t RefHmac(const Bytes_t &key, const Bytes_t &m) {
  Bytes_t out(32);
  unsigned len = 0;
  static const uint8_t none = 0;
  HMAC(EVP_sha256(), key.empty() ? &none : key.data(), static_cast<int>(key.size()), m.data(), m.size(),
       out.data(), &len);
  return out;
}

Bytes_t Digest(IHash &hash, const Bytes_t &m) {
  return hash.ComputeBytes(m)->GetBytes();
}

class Sha256Test : public ::testing::TestWithParam<TSha256Engine> {
protected:
  void SetUp() override {
    if (GetParam() == TSha256Engine::ShaNi && !TSHA2_256::ShaNiAvailable())
      GTEST_SKIP() << "CPU without SHA instructions";
  }
  IHashPtr NewSha() const { return TSHA2_256::Create(GetParam()); }
  IHMACPtr NewHmac(const Bytes_t &key) const { return THMACNotBuildInAdapter::CreateHMAC(NewSha(), key); }
};

TEST_P(Sha256Test, PublishedVectors) {
  struct Case {
    std::string message;
    size_t repeat;
    const char *digest;
  } cases[] = {
      {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rst"
       "nopqrstu",
       1, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  IHashPtr sha = NewSha();
  EXPECT_EQ(32, sha->HashSize());
  EXPECT_EQ(64, sha->BlockSize());
  for (const Case &c : cases) {
    std::string text;
    for (size_t i = 0; i < c.repeat; ++i)
      text += c.message;
    EXPECT_EQ(c.digest, ToHex(Digest(*sha, Bytes(text)))) << c.message.substr(0, 20);
  }
}

TEST_P(Sha256Test, MatchesOpenSslWholeAndSplit) {
  IHashPtr sha = NewSha();
  for (size_t n : kLengths) {
    const Bytes_t m = PseudoRandomBytes(n, n + 1);
    const Bytes_t want = RefSha256(m);
    ASSERT_EQ(want, Digest(*sha, m)) << "length " << n;
    if (n <= kSplitAllUpTo) {
      for (size_t cut = 0; cut <= n; ++cut)
        ASSERT_EQ(want, DigestSplit(*sha, m, {cut})) << "length " << n << " cut " << cut;
      // Single bytes, with empty pieces in between.
      sha->Initialize();
      for (size_t i = 0; i < n; ++i) {
        sha->TransformBytes(m, static_cast<int32_t>(i), 1);
        sha->TransformBytes(m, static_cast<int32_t>(i + 1), 0);
      }
      ASSERT_EQ(want, sha->TransformFinal()->GetBytes()) << "bytewise, length " << n;
    } else {
      // Pieces that start mid-block and cross several block boundaries.
      ASSERT_EQ(want, DigestSplit(*sha, m, {1, 1, 63, 64, 200, 200, n / 2, n - 1})) << "length " << n;
    }
  }
}

TEST_P(Sha256Test, TransformFinalLeavesObjectReadyForNextMessage) {
  IHashPtr sha = NewSha();
  const Bytes_t first = PseudoRandomBytes(100, 1), second = Bytes("abc");
  sha->Initialize();
  sha->TransformBytes(first);
  ASSERT_EQ(RefSha256(first), sha->TransformFinal()->GetBytes());
  sha->TransformBytes(second); // no Initialize in between
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
            ToHex(sha->TransformFinal()->GetBytes()));
  sha->TransformBytes(second.data(), second.size()); // the pointer form feeds the same bytes
  EXPECT_EQ(RefSha256(second), sha->TransformFinal()->GetBytes());
}

TEST_P(Sha256Test, RangeOutsideArrayIsRejectedAndChangesNothing) {
  IHashPtr sha = NewSha();
  const Bytes_t m = Bytes("abc");
  sha->Initialize();
  struct Range {
    int32_t index, length;
  } bad[] = {{-1, 1}, {0, -1}, {0, 4}, {3, 1}, {4, 0}, {2, 0x7fffffff}};
  for (const Range &r : bad)
    EXPECT_THROW(sha->TransformBytes(m, r.index, r.length), EInvalidArgument) << r.index << "," << r.length;
  EXPECT_THROW(sha->TransformBytes(m, 4), EInvalidArgument);
  sha->TransformBytes(m, 3); // empty tail
  sha->TransformBytes(m, 0, 3);
  EXPECT_EQ(RefSha256(m), sha->TransformFinal()->GetBytes());
}

TEST_P(Sha256Test, HmacRfc4231) {
  struct Case {
    Bytes_t key, data;
    const char *tag; // case 5 publishes the first 128 bits only
  } cases[] = {
      {Bytes_t(20, 0x0b), Bytes("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {Bytes("Jefe"), Bytes("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Bytes_t(20, 0xaa), Bytes_t(50, 0xdd),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes_t(50, 0xcd),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {Bytes_t(20, 0x0c), Bytes("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
      {Bytes_t(131, 0xaa), Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {Bytes_t(131, 0xaa),
       Bytes("This is a test using a larger than block-size key and a larger than block-size data. The key "
             "needs "
             "to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case &c : cases) {
    // The way the container code computes a tag: fresh objects, key set afterwards.
    IHMACPtr hmac = NewHmac({});
    EXPECT_EQ(32, hmac->HashSize());
    EXPECT_EQ(64, hmac->BlockSize());
    hmac->SetKey(c.key);
    const std::string tag = ToHex(hmac->ComputeBytes(c.data)->GetBytes());
    const std::string want = c.tag;
    EXPECT_EQ(want, tag.substr(0, want.size())) << "key length " << c.key.size();
  }
}

TEST_P(Sha256Test, HmacMatchesOpenSslWholeAndSplit) {
  for (size_t keyLength : {0, 32, 63, 64, 65, 131}) {
    const Bytes_t key = PseudoRandomBytes(keyLength, 1000 + keyLength);
    IHMACPtr hmac = NewHmac(key);
    for (size_t n : kLengths) {
      const Bytes_t m = PseudoRandomBytes(n, n + 7);
      const Bytes_t want = RefHmac(key, m);
      ASSERT_EQ(want, hmac->ComputeBytes(m)->GetBytes()) << "key " << keyLength << " length " << n;
      if (n <= kSplitAllUpTo) {
        for (size_t cut = 0; cut <= n; ++cut)
          ASSERT_EQ(want, DigestSplit(*hmac, m, {cut, cut})) << "key " << keyLength << " cut " << cut;
      } else {
        ASSERT_EQ(want, DigestSplit(*hmac, m, {1, 65, n / 3, n - 1})) << "key " << keyLength;
      }
    }
  }
}

TEST_P(Sha256Test, HmacKeyLifeCycle) {
  const Bytes_t m = PseudoRandomBytes(300, 5);
  const Bytes_t keyA = PseudoRandomBytes(32, 6), keyB = PseudoRandomBytes(32, 7);
  IHMACPtr hmac = NewHmac(keyA);
  EXPECT_EQ(keyA, hmac->Key());

  // The same data twice gives the same tag, and TransformFinal re-keys the object.
  EXPECT_EQ(RefHmac(keyA, m), hmac->ComputeBytes(m)->GetBytes());
  EXPECT_EQ(RefHmac(keyA, m), hmac->ComputeBytes(m)->GetBytes());
  hmac->TransformBytes(m);
  EXPECT_EQ(RefHmac(keyA, m), hmac->TransformFinal()->GetBytes());

  // A new key counts from the next Initialize on.
  hmac->SetKey(keyB);
  EXPECT_EQ(keyB, hmac->Key());
  EXPECT_EQ(RefHmac(keyB, m), hmac->ComputeBytes(m)->GetBytes());

  // An empty key leaves no key: the pads are the plain constants.
  hmac->SetKey({});
  EXPECT_TRUE(hmac->Key().empty());
  EXPECT_EQ(RefHmac({}, m), hmac->ComputeBytes(m)->GetBytes());

  // Clear zero-fills the key and keeps its length.
  hmac->SetKey(keyB);
  hmac->Clear();
  EXPECT_EQ(Bytes_t(32, 0), hmac->Key());
  EXPECT_EQ(RefHmac(Bytes_t(32, 0), m), hmac->ComputeBytes(m)->GetBytes());
}

INSTANTIATE_TEST_SUITE_P(Engines, Sha256Test,
                         ::testing::Values(TSha256Engine::Portable, TSha256Engine::ShaNi,
                                           TSha256Engine::Auto),
                         [](const auto &info) {
                           switch (info.param) {
                           case TSha256Engine::Portable:
                             return std::string("Portable");
                           case TSha256Engine::ShaNi:
                             return std::string("ShaNi");
                           default:
                             return std::string("Auto");
                           }
                         });

TEST(Sha256, AskingForShaInstructionsWithoutThemFails) {
  if (TSHA2_256::ShaNiAvailable())
    EXPECT_NO_THROW(TSHA2_256::Create(TSha256Engine::ShaNi));
  else
    EXPECT_THROW(TSHA2_256::Create(TSha256Engine::ShaNi), EInvalidArgument);
}

} // namespace
