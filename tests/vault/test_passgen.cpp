#include "vault/tv_passgen.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

namespace {

// A scripted random stream: each 4-byte draw hands out the next value,
// little-endian, and the draws are counted.
struct ScriptedSource {
  std::deque<uint32_t> values;
  int draws = 0;
  TRandomSource Bind() {
    return [this](void *buf, int32_t count) {
      ASSERT_EQ(count, 4);
      ASSERT_FALSE(values.empty()) << "more draws than scripted";
      const uint32_t v = values.front();
      values.pop_front();
      auto *b = static_cast<uint8_t *>(buf);
      for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(v >> (8 * i));
      ++draws;
    };
  }
};

const QString kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const QString kLower = "abcdefghijklmnopqrstuvwxyz";
const QString kDigits = "0123456789";
const QString kSymbols = "!@#$%^&*()-_=+[]{}|;:,.<>?";

TEST(SecureRandomBelow, RejectsExactlyTheValuesBelowTheThreshold) {
  struct Case {
    uint32_t n, threshold;
  };
  const Case cases[] = {{1, 0},          {2, 0},           {3, 1},
                        {10, 6},         {26, 22},         {62, 4},
                        {88, 48},        {0x80000000u, 0}, {0x80000001u, 0x7FFFFFFFu},
                        {0xFFFFFFFFu, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    // The accepted values cover each result equally often.
    EXPECT_EQ(((uint64_t(1) << 32) - c.threshold) % c.n, 0u);

    ScriptedSource src;
    if (c.threshold > 0)
      src.values = {0, c.threshold - 1, c.threshold};
    else
      src.values = {0};
    EXPECT_EQ(SecureRandomBelow(c.n, src.Bind()), c.threshold % c.n);
    EXPECT_EQ(src.draws, c.threshold > 0 ? 3 : 1);
    EXPECT_TRUE(src.values.empty());

    // The top of the range is accepted.
    src.values = {0xFFFFFFFFu};
    EXPECT_EQ(SecureRandomBelow(c.n, src.Bind()), 0xFFFFFFFFu % c.n);
  }
}

TEST(SecureRandomBelow, ReadsDrawsLittleEndian) {
  ScriptedSource src;
  src.values = {0x04030201u};
  EXPECT_EQ(SecureRandomBelow(0xFFFFFFFFu, src.Bind()), 0x04030201u);
  // 47 is below the threshold 48 and is drawn again; read big-endian it
  // would have been accepted.
  src.values = {47u, 47u + 88u * 5};
  EXPECT_EQ(SecureRandomBelow(88, src.Bind()), 47u);
}

TEST(SecureRandomBelow, ZeroIsRefused) {
  ScriptedSource src;
  EXPECT_THROW(SecureRandomBelow(0, src.Bind()), std::invalid_argument);
  EXPECT_EQ(src.draws, 0);
}

TEST(SecureRandomBelow, SystemSourceCoversEveryValueEvenly) {
  constexpr uint32_t n = 88;
  constexpr int perValue = 1000;
  std::vector<int> counts(n);
  for (uint32_t i = 0; i < n * perValue; ++i) {
    const uint32_t v = SecureRandomBelow(n);
    ASSERT_LT(v, n);
    ++counts[v];
  }
  EXPECT_EQ(SecureRandomBelow(1), 0u);
  // Six standard deviations either side: a broken generator fails, a sound
  // one practically never does.
  for (uint32_t v = 0; v < n; ++v)
    EXPECT_NEAR(counts[v], perValue, 190) << v;
}

// Every flag combination's pool, in order: drawing N + k from a pool of N
// characters yields its k-th character, so one password of N characters
// spells out the whole pool.
TEST(GeneratePassword, PoolOfEachFlagCombination) {
  const QString all = kUpper + kLower + kDigits + kSymbols;
  ASSERT_EQ(all.size(), 88);
  for (int sets = 0; sets < 256; ++sets) {
    QString pool;
    if (sets & 1) pool += kUpper;
    if (sets & 2) pool += kLower;
    if (sets & 4) pool += kDigits;
    if (sets & 8) pool += kSymbols;
    // No known class selected counts as all four.
    if (pool.isEmpty()) pool = all;
    SCOPED_TRACE(sets);
    ScriptedSource src;
    const uint32_t n = uint32_t(pool.size());
    for (uint32_t k = 0; k < n; ++k)
      src.values.push_back(n + k);
    EXPECT_EQ(GeneratePassword(int(n), uint8_t(sets), src.Bind()), pool);
    EXPECT_EQ(src.draws, int(n));
  }
}

TEST(GeneratePassword, LengthRules) {
  struct Case {
    int length, expected;
  };
  const Case cases[] = {{0, 16}, {-5, 16}, {1, 1}, {16, 16}, {64, 64}, {1000, 1000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    ScriptedSource src;
    src.values.assign(size_t(c.expected), 100u);
    EXPECT_EQ(GeneratePassword(c.length, csAll, src.Bind()).size(), c.expected);
    EXPECT_EQ(src.draws, c.expected);
  }
}

TEST(GeneratePassword, SystemSourceStaysInsideTheSelectedClasses) {
  struct Case {
    uint8_t sets;
    QString pool;
  };
  const Case cases[] = {{csDigits, kDigits},
                        {csUpper, kUpper},
                        {csLower, kLower},
                        {csSymbols, kSymbols},
                        {csAll, kUpper + kLower + kDigits + kSymbols}};
  for (const Case &c : cases) {
    const QString pw = GeneratePassword(64, c.sets);
    ASSERT_EQ(pw.size(), 64);
    for (const QChar ch : pw)
      EXPECT_TRUE(c.pool.contains(ch)) << pw.toStdString();
  }
  EXPECT_EQ(GeneratePassword(0).size(), 16);
}

} // namespace
