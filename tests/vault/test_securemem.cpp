// Locked buffers, wipe routines and the random source.
#include "support/test_support.h"
#include "vault/tv_crypto.h"
#include "vault/tv_secure_json.h"
#include "vault/tv_securemem.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

using tvtest::kAddressSanitizer;

// The VmFlags of the mapping that holds addr, from /proc/self/smaps.
QString VmFlagsOf(const void *addr) {
  QFile smaps("/proc/self/smaps");
  if (!smaps.open(QIODevice::ReadOnly)) return {};
  const auto at = reinterpret_cast<quintptr>(addr);
  bool inMapping = false;
  for (const QByteArray &raw : smaps.readAll().split('\n')) {
    const QString line = QString::fromLatin1(raw);
    const QString first = line.section(' ', 0, 0);
    if (first.contains('-') && !first.endsWith(':')) { // a mapping's header line
      const quintptr start = first.section('-', 0, 0).toULongLong(nullptr, 16);
      const quintptr end = first.section('-', 1, 1).toULongLong(nullptr, 16);
      inMapping = start <= at && at < end;
    }
    if (inMapping && line.startsWith("VmFlags:")) return line.mid(8).trimmed();
  }
  return {};
}

// Every kind of holder a secret lives in, wiped under the one name: what is
// left of it afterwards, and that a holder sharing its bytes keeps them.
TEST(WipeSecret, EveryHolder) {
  struct Case {
    const char *holder;
    std::function<void()> wipeAndCheck;
  };
  const Case cases[] = {
      {"raw memory, a null pointer or no length",
       [] {
         char buf[8];
         std::memset(buf, 'x', sizeof buf);
         WipeSecret(nullptr, 5);
         WipeSecret(buf, 0);
         EXPECT_EQ(std::string(buf, 8), "xxxxxxxx");
       }},
      {"raw memory, only the given range",
       [] {
         char buf[8];
         std::memset(buf, 'x', sizeof buf);
         WipeSecret(buf + 1, 6);
         EXPECT_EQ(std::string(buf, 8), std::string("x\0\0\0\0\0\0x", 8));
       }},
      {"a buffer that stays in use, zeroed in place",
       [] {
         Bytes kept = {1, 2, 3};
         WipeSecret(kept.data(), kept.size());
         EXPECT_EQ(kept, Bytes(3, 0));
       }},
      {"an empty byte vector",
       [] {
         Bytes empty;
         WipeSecret(empty);
         EXPECT_TRUE(empty.empty());
       }},
      {"a byte vector, released",
       [] {
         Bytes secret = {1, 2, 3};
         WipeSecret(secret);
         EXPECT_TRUE(secret.empty());
         EXPECT_EQ(secret.capacity(), 0u);
       }},
      {"an array",
       [] {
         uint64_t words[4];
         std::memset(words, 0xCD, sizeof words);
         WipeSecret(words);
         EXPECT_TRUE(std::all_of(std::begin(words), std::end(words), [](uint64_t w) { return w == 0; }));
       }},
      {"a shared QByteArray",
       [] {
         QByteArray utf8 = QString("geheim").toUtf8();
         const QByteArray sharer = utf8;
         WipeSecret(utf8);
         EXPECT_TRUE(utf8.isEmpty());
         EXPECT_EQ(sharer, "geheim");
       }},
      {"a QString sharing its text with another",
       [] {
         QString s = QStringLiteral("wachtwoord").repeated(2);
         const QString other = s;
         ASSERT_EQ(other.constData(), s.constData()); // really shared
         WipeSecret(s);
         EXPECT_TRUE(s.isEmpty());
         EXPECT_EQ(other, "wachtwoordwachtwoord");
       }},
      {"a QString on raw data it doesn't own",
       [] {
         const QChar raw[] = {u'a', u'b', u'c'};
         QString rawString = QString::fromRawData(raw, 3);
         WipeSecret(rawString);
         EXPECT_TRUE(rawString.isEmpty());
         EXPECT_EQ(raw[0], u'a');
       }},
      {"an empty QString",
       [] {
         QString none;
         WipeSecret(none);
         EXPECT_TRUE(none.isEmpty());
       }},
      {"the vault's JSON string, its inline buffer included",
       [] {
         // Shortened: the tail of the longer text is still in the buffer.
         TSecureString s = "kort-geheim";
         s.resize(4);
         const char *buffer = s.data();
         const size_t capacity = s.capacity();
         WipeSecret(s);
         EXPECT_TRUE(s.empty());
         EXPECT_TRUE(std::all_of(buffer, buffer + capacity, [](char c) { return c == 0; }));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.holder);
    c.wipeAndCheck();
  }
}

TEST(WipeSecret, OnScopeExitHoweverTheScopeIsLeft) {
  uint8_t key[16];
  uint64_t words[4];
  QString passphrase = QStringLiteral("geheim").repeated(2);
  QByteArray utf8 = passphrase.toUtf8();
  const QString sharer = passphrase;
  std::memset(key, 0xAB, sizeof key);
  std::memset(words, 0xCD, sizeof words);
  try {
    const TWipeOnExit wipeKey(key);
    const TWipeOnExit wipeWords(words);
    const TWipeOnExit wipePassphrase(passphrase);
    const TWipeOnExit wipeUtf8(utf8);
    throw std::runtime_error("fout");
  } catch (const std::runtime_error &) {
  }
  EXPECT_TRUE(std::all_of(std::begin(key), std::end(key), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(std::begin(words), std::end(words), [](uint64_t w) { return w == 0; }));
  EXPECT_TRUE(passphrase.isEmpty());
  EXPECT_TRUE(utf8.isEmpty());
  EXPECT_EQ(sharer, "geheimgeheim"); // only the wiped copy changes
}

TEST(TSecureBytes, Lifecycle) {
  struct Case {
    size_t size;
  } cases[] = {{1}, {32}, {4096}, {4097}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    TSecureBytes buf;
    buf.Init(c.size);
    ASSERT_EQ(buf.Size(), c.size);
    ASSERT_NE(buf.Data(), nullptr);
    EXPECT_EQ(buf.ToBytes(), Bytes(c.size, 0));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buf.Data()) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);

    // Exactly the size: accepted; one more: refused with nothing changed.
    const Bytes full(c.size, 0xab);
    buf.CopyFrom(full.data(), full.size());
    EXPECT_EQ(buf.ToBytes(), full);
    const Bytes tooMuch(c.size + 1, 0xcd);
    try {
      buf.CopyFrom(tooMuch.data(), tooMuch.size());
      ADD_FAILURE() << "no exception";
    } catch (const ERangeError &e) {
      EXPECT_STREQ(e.what(), "TSecureBytes.CopyFrom: source exceeds allocated size");
    }
    EXPECT_EQ(buf.ToBytes(), full);

    // A shorter copy keeps the bytes behind it.
    const uint8_t one = 0x01;
    buf.CopyFrom(&one, 1);
    Bytes expected = full;
    expected[0] = 0x01;
    EXPECT_EQ(buf.ToBytes(), expected);

    buf.Wipe();
    EXPECT_EQ(buf.Size(), 0u);
    EXPECT_EQ(buf.Data(), nullptr);
    EXPECT_TRUE(buf.ToBytes().empty());
    buf.Wipe(); // twice: nothing happens
    EXPECT_EQ(buf.Size(), 0u);

    // Init on a filled buffer starts from zeros again.
    buf.Init(c.size);
    buf.CopyFrom(full.data(), full.size());
    buf.Init(c.size);
    EXPECT_EQ(buf.ToBytes(), Bytes(c.size, 0));
  }

  TSecureBytes never;
  never.Wipe();
  EXPECT_EQ(never.Size(), 0u);

  TSecureBytes zero;
  zero.Init(0);
  EXPECT_EQ(zero.Data(), nullptr);
  EXPECT_EQ(zero.Size(), 0u);
  EXPECT_TRUE(zero.ToBytes().empty());
  zero.CopyFrom(nullptr, 0);
  zero.Wipe();
  EXPECT_EQ(zero.Size(), 0u);
}

TEST(TSecureBytes, OwnMappingLockedAndLeftOutOfCoreDumps) {
  TSecureBytes a, b;
  a.Init(10);
  b.Init(10);
  // Each buffer has pages of its own, so unlocking one never unlocks the other.
  EXPECT_GE(std::max(a.Data(), b.Data()) - std::min(a.Data(), b.Data()), sysconf(_SC_PAGESIZE));
  const QString flags = VmFlagsOf(a.Data());
  ASSERT_FALSE(flags.isEmpty()) << "mapping not found in /proc/self/smaps";
  EXPECT_TRUE(flags.split(' ', Qt::SkipEmptyParts).contains("dd")) << flags.toStdString();
  // AddressSanitizer turns mlock into a no-op; elsewhere a lock within the
  // limit must have been taken.
  rlimit limit{};
  if (!kAddressSanitizer && getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur >= 1 << 20) {
    EXPECT_TRUE(flags.split(' ', Qt::SkipEmptyParts).contains("lo")) << flags.toStdString();
  }
  b.Wipe();
  EXPECT_EQ(VmFlagsOf(a.Data()), flags);
}

TEST(RandomBytes, FillsDiffersAndLeavesBufferAloneForZero) {
  InitSecureRandom();
  EnsureSecureRandom();
  uint8_t untouched[4] = {0xaa, 0xaa, 0xaa, 0xaa};
  RandomBytes(untouched, 0);
  RandomBytes(nullptr, 0);
  EXPECT_EQ(Bytes(untouched, untouched + 4), Bytes(4, 0xaa));
  EXPECT_THROW(RandomBytes(untouched, -1), ERangeError);
  EXPECT_EQ(Bytes(untouched, untouched + 4), Bytes(4, 0xaa));

  // Large enough to need several reads from the system.
  Bytes a(1 << 20), b(1 << 20);
  RandomBytes(a.data(), static_cast<int32_t>(a.size()));
  RandomBytes(b.data(), static_cast<int32_t>(b.size()));
  EXPECT_NE(a, b);
  size_t counts[256] = {};
  for (uint8_t v : a)
    ++counts[v];
  for (size_t c : counts) // about 4096 each
    ASSERT_GT(c, 3500u);

  // From several threads at once.
  std::vector<Bytes> results(4, Bytes(64));
  std::vector<std::thread> threads;
  for (auto &r : results)
    threads.emplace_back([&r] { RandomBytes(r.data(), 64); });
  for (auto &t : threads)
    t.join();
  EXPECT_NE(results[0], results[1]);
  EXPECT_NE(results[2], results[3]);
}

} // namespace
