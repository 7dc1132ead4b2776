// BLAKE2b: the published vectors, a differential table against libb2, split
// feeding, the object life cycle and the configuration's range checks.
#include "support/hash_split.h"
#include "support/test_support.h"
#include "vault/primitives/tv_blake2b.h"

#include <blake2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using tvtest::Bytes;
using tvtest::PseudoRandomBytes;
using tvtest::ToHex;

namespace {

using Bytes_t = std::vector<uint8_t>;
using tvtest::DigestSplit;

const size_t kLengths[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 255, 256, 257, 1000, 1 << 20};
constexpr size_t kSplitAllUpTo = 257; // lengths this short are split at every position

Bytes_t RefBlake2b(size_t outlen, const Bytes_t &m, const Bytes_t &key = {}) {
  Bytes_t out(outlen);
  EXPECT_EQ(0,
            blake2b(out.data(), m.data(), key.empty() ? nullptr : key.data(), outlen, m.size(), key.size()));
  return out;
}

IHashPtr NewBlake2b(int32_t hashSize) {
  return TBlake2B::Create(TBlake2BConfig::Create(hashSize));
}

TEST(Blake2b, PublishedVectors) {
  IHashPtr b = NewBlake2b(64);
  EXPECT_EQ(64, b->HashSize());
  EXPECT_EQ(128, b->BlockSize());
  EXPECT_EQ("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc95"
            "18d38aa8dbf1925ab92386edd4009923",
            ToHex(b->ComputeBytes(Bytes("abc"))->GetBytes()));
  EXPECT_EQ("786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b"
            "903a685b1448b755d56f701afe9be2ce",
            ToHex(b->ComputeBytes({})->GetBytes()));
}

TEST(Blake2b, MatchesLibb2WholeAndSplit) {
  for (int32_t size : {1, 32, 33, 64}) {
    IHashPtr b = NewBlake2b(size);
    for (size_t n : kLengths) {
      const Bytes_t m = PseudoRandomBytes(n, n + 3);
      const Bytes_t want = RefBlake2b(static_cast<size_t>(size), m);
      ASSERT_EQ(want, b->ComputeBytes(m)->GetBytes()) << "size " << size << " length " << n;
      if (n <= kSplitAllUpTo) {
        for (size_t cut = 0; cut <= n; ++cut)
          ASSERT_EQ(want, DigestSplit(*b, m, {cut, cut}))
              << "size " << size << " length " << n << " cut " << cut;
      } else {
        // Pieces ending exactly on block boundaries, an empty piece, a single byte.
        ASSERT_EQ(want, DigestSplit(*b, m, {128, 256, 256, 257, 640, n - 128})) << "size " << size;
      }
    }
    // Byte by byte.
    const Bytes_t m = PseudoRandomBytes(300, 9);
    b->Initialize();
    for (size_t i = 0; i < m.size(); ++i)
      b->TransformBytes(m.data() + i, 1);
    ASSERT_EQ(RefBlake2b(static_cast<size_t>(size), m), b->TransformFinal()->GetBytes()) << "size " << size;
  }
}

TEST(Blake2b, KeySaltAndPersonalisationMatchLibb2) {
  const Bytes_t m = PseudoRandomBytes(300, 11);
  for (size_t keyLength : {1, 32, 64}) {
    auto config = TBlake2BConfig::Create(64);
    const Bytes_t key = PseudoRandomBytes(keyLength, keyLength);
    config->SetKey(key);
    IHashPtr b = TBlake2B::Create(config);
    for (size_t n : {0, 1, 128, 300})
      EXPECT_EQ(RefBlake2b(64, Bytes_t(m.begin(), m.begin() + n), key),
                b->ComputeBytes(Bytes_t(m.begin(), m.begin() + n))->GetBytes())
          << "key " << keyLength << " length " << n;
  }

  auto config = TBlake2BConfig::Create(40);
  const Bytes_t salt = PseudoRandomBytes(16, 1), personal = PseudoRandomBytes(16, 2);
  config->SetSalt(salt);
  config->SetPersonalisation(personal);
  blake2b_param p;
  std::memset(&p, 0, sizeof p);
  p.digest_length = 40;
  p.fanout = 1;
  p.depth = 1;
  std::memcpy(p.salt, salt.data(), 16);
  std::memcpy(p.personal, personal.data(), 16);
  blake2b_state s;
  blake2b_init_param(&s, &p);
  blake2b_update(&s, m.data(), m.size());
  Bytes_t want(40);
  blake2b_final(&s, want.data(), want.size());
  EXPECT_EQ(want, TBlake2B::Create(config)->ComputeBytes(m)->GetBytes());
}

TEST(Blake2b, DigestLengthIsPartOfTheParameterBlock) {
  const Bytes_t m = Bytes("abc");
  const Bytes_t d32 = NewBlake2b(32)->ComputeBytes(m)->GetBytes();
  const Bytes_t d64 = NewBlake2b(64)->ComputeBytes(m)->GetBytes();
  ASSERT_EQ(32u, d32.size());
  EXPECT_NE(d32, Bytes_t(d64.begin(), d64.begin() + 32));
}

TEST(Blake2b, TransformFinalLeavesObjectReadyForNextMessage) {
  // The chained 64-byte digests of a variable-length hash re-use one object.
  IHashPtr b = NewBlake2b(64);
  b->Initialize();
  Bytes_t v = PseudoRandomBytes(72, 4);
  Bytes_t want = v;
  for (int i = 0; i < 5; ++i) {
    b->TransformBytes(v);
    v = b->TransformFinal()->GetBytes();
    want = RefBlake2b(64, want);
    ASSERT_EQ(want, v) << "link " << i;
  }
}

TEST(Blake2b, RangeOutsideArrayIsRejected) {
  IHashPtr b = NewBlake2b(64);
  b->Initialize();
  const Bytes_t m(10, 1);
  EXPECT_THROW(b->TransformBytes(m, 5, 6), EInvalidArgument);
  EXPECT_THROW(b->TransformBytes(m, -1, 2), EInvalidArgument);
  b->TransformBytes(m, 10, 0);
  EXPECT_EQ(RefBlake2b(64, {}), b->TransformFinal()->GetBytes());
}

// Every refused write raises its own message and leaves the value as it was.
TEST(Blake2b, ConfigurationRangeMessages) {
  auto config = TBlake2BConfig::Create(64);
  TBlake2BTreeConfig tree;
  struct Case {
    const char *what;
    std::function<void()> write;
    std::function<bool()> unchanged;
    bool invalidArgument; // else out of range
    std::string message;
  } cases[] = {
      {"hash size 0", [&] { config->SetHashSize(0); }, [&] { return config->HashSize() == 64; }, false,
       "BLAKE2B HashSize must be restricted to one of the following [1 .. 64], \"0\""},
      {"hash size 65", [&] { config->SetHashSize(65); }, [&] { return config->HashSize() == 64; }, false,
       "BLAKE2B HashSize must be restricted to one of the following [1 .. 64], \"65\""},
      {"key 65", [&] { config->SetKey(Bytes_t(65, 1)); }, [&] { return config->Key().empty(); }, false,
       "\"Key\" Length Must Not Be Greater Than 64, \"65\""},
      {"salt 15", [&] { config->SetSalt(Bytes_t(15, 1)); }, [&] { return config->Salt().empty(); }, false,
       "\"Salt\" Length Must Be Equal To 16, \"15\""},
      {"salt 17", [&] { config->SetSalt(Bytes_t(17, 1)); }, [&] { return config->Salt().empty(); }, false,
       "\"Salt\" Length Must Be Equal To 16, \"17\""},
      {"personalisation 1", [&] { config->SetPersonalisation(Bytes_t(1, 1)); },
       [&] { return config->Personalisation().empty(); }, false,
       "\"Personalisation\" Length Must Be Equal To 16, \"1\""},
      {"max depth 0", [&] { tree.SetMaxDepth(0); }, [&] { return tree.MaxDepth() == 0; }, true,
       "MaxDepth Value Should be Between [1 .. 255] for Blake2B"},
      {"max depth 256", [&] { tree.SetMaxDepth(256); }, [&] { return tree.MaxDepth() == 0; }, true,
       "MaxDepth Value Should be Between [1 .. 255] for Blake2B"},
      {"inner size -1", [&] { tree.SetInnerHashSize(-1); }, [&] { return tree.InnerHashSize() == 64; }, true,
       "InnerHashSize Value Should be Between [0 .. 64] for Blake2B"},
      {"inner size 65", [&] { tree.SetInnerHashSize(65); }, [&] { return tree.InnerHashSize() == 64; }, true,
       "InnerHashSize Value Should be Between [0 .. 64] for Blake2B"},
  };
  for (const Case &c : cases) {
    try {
      c.write();
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const EInvalidArgument &e) {
      EXPECT_TRUE(c.invalidArgument) << c.what;
      EXPECT_EQ(c.message, e.what()) << c.what;
    } catch (const EArgumentOutOfRange &e) {
      EXPECT_FALSE(c.invalidArgument) << c.what;
      EXPECT_EQ(c.message, e.what()) << c.what;
    }
    EXPECT_TRUE(c.unchanged()) << c.what;
  }

  for (int32_t bad : {0, 65, -1}) {
    try {
      TBlake2BConfig::Create(bad);
      ADD_FAILURE() << bad;
    } catch (const EArgumentOutOfRange &e) {
      EXPECT_EQ("BLAKE2B HashSize must be restricted to one of the following [1 .. 64], \"" +
                    std::to_string(bad) + "\"",
                e.what());
    }
  }
  // The edges are accepted.
  EXPECT_EQ(1, TBlake2BConfig::Create(1)->HashSize());
  EXPECT_NO_THROW(config->SetKey(Bytes_t(64, 1)));
  EXPECT_NO_THROW(config->SetSalt(Bytes_t(16, 1)));
  EXPECT_NO_THROW(config->SetSalt({}));
  EXPECT_NO_THROW(tree.SetMaxDepth(255));
  EXPECT_NO_THROW(tree.SetInnerHashSize(0));
  config->Clear();
  EXPECT_EQ(Bytes_t(64, 0), config->Key());
}

TEST(Blake2b, TreeConfigurationDefaults) {
  TBlake2BTreeConfig fresh;
  EXPECT_EQ(0, fresh.FanOut());
  EXPECT_EQ(0, fresh.MaxDepth());
  EXPECT_EQ(64u, fresh.LeafSize());
  EXPECT_EQ(0u, fresh.NodeOffset());
  EXPECT_EQ(0, fresh.NodeDepth());
  EXPECT_EQ(64, fresh.InnerHashSize());
  EXPECT_FALSE(fresh.IsLastNode());
  auto seq = TBlake2BTreeConfig::SequentialTreeConfig();
  EXPECT_EQ(1, seq->FanOut());
  EXPECT_EQ(1, seq->MaxDepth());
  EXPECT_EQ(0u, seq->LeafSize());
  EXPECT_EQ(0, seq->InnerHashSize());
  EXPECT_FALSE(seq->IsLastNode());
}

} // namespace
