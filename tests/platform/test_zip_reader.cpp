#include "platform/zip_builder.h"
#include "platform/zip_reader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using tvplatform::ZipReader;
using tvtest::BuildZip;
using tvtest::ZipEntrySpec;

namespace {

std::string AsText(const std::vector<uint8_t> &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string Repeat(const std::string &piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i)
    s += piece;
  return s;
}

} // namespace

// Every layout the reader meets in practice, in one archive: names listed in
// order, each entry inflated by index and by name.
TEST(ZipReader, ListsAndInflatesEveryLayout) {
  const std::string big = Repeat("rank,domain.example\n", 5000);
  const std::vector<ZipEntrySpec> entries = {
      {"a/stored.txt", "stored bytes", false, false},
      {"a/deflated.csv", big, true, false},
      {"b/descriptor.json", "{\"x\":1}", true, true},
      {"b/stored-descriptor.txt", "plain", false, true},
      {"empty", "", false, false},
      {"naïve/ü.txt", "utf-8 name", false, false},
  };
  ZipReader zip(BuildZip(entries, "an archive comment"));
  ASSERT_EQ(zip.Count(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    const QString name = QString::fromStdString(entries[i].name);
    EXPECT_EQ(zip.Name(i), name);
    EXPECT_EQ(AsText(zip.Read(i)), entries[i].data);
    EXPECT_EQ(AsText(zip.Read(name)), entries[i].data);
    EXPECT_EQ(zip.IndexOf(name), static_cast<int64_t>(i));
  }
  EXPECT_EQ(zip.IndexOf("A/STORED.TXT"), -1);
  EXPECT_THROW(zip.Read(QStringLiteral("missing")), std::runtime_error);
  EXPECT_THROW(zip.Read(entries.size()), std::runtime_error);
  EXPECT_THROW(zip.Name(entries.size()), std::runtime_error);
}

TEST(ZipReader, ArchiveWithoutEntries) {
  ZipReader zip(BuildZip({}, "only a comment"));
  EXPECT_EQ(zip.Count(), 0u);
}

TEST(ZipReader, DamagedArchivesRaise) {
  const std::vector<uint8_t> good = BuildZip({{"x.txt", Repeat("abc", 100), true, false}});
  std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<uint8_t> garbage(200, 0x5a);
  for (const auto *bytes : {&truncated, &garbage}) {
    EXPECT_THROW(ZipReader{*bytes}, std::runtime_error);
  }

  // A flipped byte in stored data passes the directory but fails the CRC.
  std::vector<uint8_t> flipped = BuildZip({{"x.txt", "hello world", false, false}});
  flipped[30 + 5] ^= 0x01; // local header (30) + name (5): first data byte
  ZipReader zipFlipped(flipped);
  EXPECT_THROW(zipFlipped.Read(size_t{0}), std::runtime_error);

  // Broken deflate data (text that doesn't shrink much, so the damage stays
  // inside the entry's data).
  std::string varied;
  for (int i = 0; i < 400; ++i)
    varied += std::to_string(i * 7919 % 1000);
  std::vector<uint8_t> broken = BuildZip({{"x.txt", varied, true, false}});
  for (size_t i = 35; i < 45; ++i)
    broken[i] = 0xff;
  ZipReader zipBroken(broken);
  EXPECT_THROW(zipBroken.Read(size_t{0}), std::runtime_error);
}

// The cap holds whether the headers tell the truth about the size or not.
TEST(ZipReader, CapOnInflatedSize) {
  const std::string bomb(1 << 20, '\0');
  struct Case {
    const char *what;
    int64_t claimed;
  } cases[] = {{"honest header", -1}, {"header claims 10 bytes", 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZipEntrySpec e{"bomb", bomb, true, false, c.claimed};
    ZipReader capped(BuildZip({e}), 4096);
    EXPECT_THROW(capped.Read(size_t{0}), std::runtime_error);
  }
  ZipReader exact(BuildZip({{"fits", std::string(4096, 'x'), true, false}}), 4096);
  EXPECT_EQ(exact.Read(size_t{0}).size(), 4096u);
}
