#include "platform/folders.h"
#include "platform/zip_builder.h"
#include "store/tv_tranco.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

void WriteFile(const QString &path, const QByteArray &data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

QByteArray ReadFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void SetAge(const QString &path, qint64 seconds) {
  const qint64 t = QDateTime::currentSecsSinceEpoch() - seconds;
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

constexpr qint64 kDay = 24 * 60 * 60;

struct Lists {
  QTemporaryDir dir;
  QString cache() const { return dir.filePath("cache/tranco_top1m.csv"); }
  QString seed() const { return dir.filePath("seed.csv"); }
  TTrancoList make(const char *locale) const { return TTrancoList(cache(), seed(), QLocale(locale)); }
};

} // namespace

TEST(TrancoParse, LinesAndFields) {
  const std::string csv = "\xEF\xBB\xBF"
                          "1,Google.COM\r\n"
                          "2,  spaced.org \n"
                          "3\n"                 // no comma
                          "4,\r"                // nothing after the comma
                          "5,   \r\n"           // only blanks
                          "x7,notanumber.net\r" // rank 0
                          "\n\r\n"              // empty lines
                          "9,dup.com\n"
                          "8,dup.com\n"
                          "-3,neg.com\n"
                          "99999999999,huge.com\n"
                          "10,MÜNCHEN.de";
  const TTrancoList::TTopSites sites = TTrancoList::ParseTopSitesCSV(csv);
  struct Want {
    const char *domain;
    int rank;
  } want[] = {{"dup.com", 9},     {"dup.com", 8},  {"google.com", 1},     {"huge.com", 0},
              {"münchen.de", 10}, {"neg.com", -3}, {"notanumber.net", 0}, {"spaced.org", 2}};
  ASSERT_EQ(sites.Entries.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(sites.Domain(sites.Entries[i]), want[i].domain);
    EXPECT_EQ(sites.Entries[i].Rank, want[i].rank) << want[i].domain;
  }
}

TEST(TrancoSearch, ScoringAndLimits) {
  Lists files;
  QDir().mkpath(files.dir.filePath("cache"));
  std::string csv = "1,google.com\n900,google.nl\n50,goo.gl\n3,github.com\n"
                    "10,www.wikipedia.org\n4,wikipedia.org\n800,bbc.co.uk\n700,bbc.com\n"
                    "6,dup.com\n2,dup.com\n";
  // 150 domains with one prefix; the best rank is the last one in order.
  for (int i = 0; i < 150; ++i)
    csv += std::to_string(1000 - i) + ",many" +
           (i < 10    ? "00"
            : i < 100 ? "0"
                      : "") +
           std::to_string(i) + ".com\n";
  WriteFile(files.cache(), QByteArray::fromStdString(csv));

  TTrancoList nl = files.make("nl_NL");
  TTrancoList gb = files.make("en_GB");
  EXPECT_EQ(nl.CountryTLD(), ".nl");
  EXPECT_EQ(gb.CountryTLD(), ".uk");
  EXPECT_EQ(TTrancoList::CountryTLDForLocale(QLocale::c()), "");
  for (TTrancoList *list : {&nl, &gb}) {
    list->LoadFromCache();
    list->SetBookmarkDomains({"GitHub.com", "", "github.com"});
    list->AddVisitedDomain("WWW.GitLab.COM");
    list->AddVisitedDomain("localhost");
    list->AddVisitedDomain("www.");
  }

  struct Case {
    TTrancoList *list;
    const char *query;
    int max;
    QStringList want;
  } cases[] = {
      {&nl, "", 10, {}},
      {&nl, "zzz", 10, {}},
      // bookmark 0, visited 1, .nl rank 900 -> 902 before .com rank 1 -> 5000001
      {&nl, "g", 10, {"github.com", "gitlab.com", "google.nl", "google.com", "goo.gl"}},
      {&nl, "G", 2, {"github.com", "gitlab.com"}},
      {&gb, "goo", 10, {"google.com", "goo.gl", "google.nl"}},
      {&gb, "bbc", 10, {"bbc.co.uk", "bbc.com"}},
      {&nl, "bbc", 10, {"bbc.com", "bbc.co.uk"}},
      // the visited domain lost its "www.", the top site keeps it
      {&nl, "www.", 10, {"www.wikipedia.org"}},
      {&nl, "wiki", 10, {"wikipedia.org"}},
      {&nl, "gitl", 10, {"gitlab.com"}},
      {&nl, "local", 10, {}},
      {&nl, "dup", 10, {"dup.com"}},
      // only the first 100 found compete: many099 (rank 901) beats many000
      // (rank 1000) while many149 (rank 851) is never looked at
      {&nl, "many", 1, {"many099.com"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.query) + " / " + c.list->CountryTLD().toStdString());
    EXPECT_EQ(c.list->Search(c.query, c.max), c.want);
  }
  EXPECT_EQ(nl.Search("many", 1000).size(), 100);
}

TEST(TrancoSearch, BookmarksAndVisitedWithoutTopSites) {
  Lists files;
  TTrancoList list = files.make("nl_NL");
  list.LoadFromCache(); // neither cache nor seed: nothing changes
  list.SetBookmarkDomains({"b.example", "a.example"});
  list.AddVisitedDomain("c.example");
  EXPECT_EQ(list.Search("", 5), QStringList());
  EXPECT_EQ(list.Search("a", 5), QStringList({"a.example"}));
  EXPECT_EQ(list.Search("c", 5), QStringList({"c.example"}));
  list.SetBookmarkDomains({});
  EXPECT_EQ(list.Search("a", 5), QStringList());
}

TEST(TrancoFiles, FreshnessByFileTime) {
  Lists files;
  TTrancoList list = files.make("nl_NL");
  EXPECT_FALSE(list.IsCacheFresh());
  QDir().mkpath(files.dir.filePath("cache"));
  WriteFile(files.cache(), "1,a.com\n");
  struct Case {
    qint64 age;
    bool fresh;
  } cases[] = {{0, true}, {29 * kDay, true}, {30 * kDay, false}, {-kDay, true}};
  for (const Case &c : cases) {
    SetAge(files.cache(), c.age);
    EXPECT_EQ(list.IsCacheFresh(), c.fresh) << c.age;
  }
}

TEST(TrancoFiles, SeedIsCopiedWithItsOwnAge) {
  Lists files;
  WriteFile(files.seed(), "1,seeded.com\r\n");
  SetAge(files.seed(), 40 * kDay);
  TTrancoList list = files.make("nl_NL");
  list.LoadFromCache();
  EXPECT_EQ(list.Search("seed", 5), QStringList({"seeded.com"}));
  EXPECT_EQ(ReadFile(files.cache()), QByteArray("\xEF\xBB\xBF"
                                                "1,seeded.com\r\n"));
  EXPECT_FALSE(list.IsCacheFresh());

  // Next start: the cache wins over the seed.
  WriteFile(files.seed(), "1,other.com\n");
  TTrancoList again = files.make("nl_NL");
  again.LoadFromCache();
  EXPECT_EQ(again.Search("seed", 5), QStringList({"seeded.com"}));
  EXPECT_EQ(again.Search("other", 5), QStringList());
}

TEST(TrancoFiles, UpdateFromZip) {
  using tvtest::BuildZip;
  Lists files;
  TTrancoList list = files.make("nl_NL");

  list.UpdateFromZip(BuildZip({{"top-1m.csv", "1,first.com\n2,second.nl\n", true, true},
                               {"other.csv", "1,ignored.com\n", false, false}}));
  EXPECT_EQ(ReadFile(files.cache()), QByteArray("\xEF\xBB\xBF"
                                                "1,first.com\n2,second.nl\n"));
  EXPECT_TRUE(list.IsCacheFresh());
  EXPECT_EQ(list.Search("s", 5), QStringList({"second.nl"}));
  EXPECT_EQ(list.Search("i", 5), QStringList());

  // No entries, or an unreadable archive: the file and the list stay.
  const QByteArray before = ReadFile(files.cache());
  list.UpdateFromZip(BuildZip({}));
  EXPECT_THROW(list.UpdateFromZip(std::vector<uint8_t>(100, 'x')), std::runtime_error);
  EXPECT_EQ(ReadFile(files.cache()), before);
  EXPECT_EQ(list.Search("f", 5), QStringList({"first.com"}));
}

// Folder entries are passed over; a first file that names no site (an error
// page, a changed archive) is refused and the good list stays for the month.
TEST(TrancoFiles, ArchivesWithoutAListKeepTheOldOne) {
  using tvtest::BuildZip;
  const std::string page = "<!DOCTYPE html>\n<html><head><title>Error</title>\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                           "</head><body>Sorry, try again later.</body></html>\n";
  const struct {
    const char *what;
    std::vector<tvtest::ZipEntrySpec> entries;
    bool raises;
    const char *found; // what a search for "f" gives afterwards
  } cases[] = {
      {"folder, then the list",
       {{"top-1m/", "", false, false}, {"top-1m/top-1m.csv", "1,fresh.com\n", true, false}},
       false,
       "fresh.com"},
      {"only a folder", {{"top-1m/", "", false, false}}, false, "first.com"},
      {"folder, then a page",
       {{"top-1m/", "", false, false}, {"top-1m/index.html", page, true, false}},
       true,
       "first.com"},
      {"a page", {{"top-1m.csv", page, true, false}}, true, "first.com"},
      {"text without a comma",
       {{"README", "no commas here\n", false, false}, {"top-1m.csv", "1,f.com\n"}},
       true,
       "first.com"},
      {"an empty file", {{"top-1m.csv", "", false, false}}, true, "first.com"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Lists files;
    TTrancoList list = files.make("nl_NL");
    list.UpdateFromZip(BuildZip({{"top-1m.csv", "1,first.com\n", true, false}}));
    const QByteArray before = ReadFile(files.cache());
    if (c.raises)
      EXPECT_THROW(list.UpdateFromZip(BuildZip(c.entries)), std::runtime_error);
    else
      list.UpdateFromZip(BuildZip(c.entries));
    EXPECT_EQ(list.Search("f", 5), QStringList({c.found}));
    TTrancoList next = files.make("nl_NL"); // and after the next start
    next.LoadFromCache();
    EXPECT_EQ(next.Search("f", 5), QStringList({c.found}));
    if (c.found == std::string("first.com")) {
      EXPECT_EQ(ReadFile(files.cache()), before);
    }
  }
}

// An archive whose list inflates beyond the cap is refused whole, whatever its
// headers claim; the stored list and the cache file stay as they were. A
// cache file beyond the cap is not parsed at start: the seed replaces it.
TEST(TrancoFiles, OversizedListIsRefused) {
  using tvtest::BuildZip;
  Lists files;
  TTrancoList list = files.make("nl_NL");
  list.UpdateFromZip(BuildZip({{"top-1m.csv", "1,kept.com\n", true, false}}));
  const QByteArray before = ReadFile(files.cache());

  std::string big = "1,big.com\n";
  big.resize(TTrancoList::kMaxListBytes + 1, 'x');
  const struct {
    bool descriptor;
    int64_t claimed;
  } shapes[] = {{false, -1}, {true, -1}, {false, 1000}, {true, 1000}};
  for (const auto &shape : shapes) {
    EXPECT_THROW(list.UpdateFromZip(BuildZip({{"top-1m.csv", big, true, shape.descriptor, shape.claimed}})),
                 std::runtime_error);
    EXPECT_EQ(ReadFile(files.cache()), before);
    EXPECT_EQ(list.Search("k", 5), QStringList({"kept.com"}));
    EXPECT_EQ(list.Search("b", 5), QStringList());
  }

  {
    QFile cache(files.cache());
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.write(QByteArray::fromStdString(big + "xxx")); // left by an older build, BOM room included
  }
  {
    QFile seed(files.seed());
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("1,seeded.com\n");
  }
  TTrancoList again = files.make("nl_NL");
  again.LoadFromCache();
  EXPECT_EQ(again.Search("b", 5), QStringList());
  EXPECT_EQ(again.Search("s", 5), QStringList({"seeded.com"}));
  EXPECT_EQ(ReadFile(files.cache()), QByteArray("\xEF\xBB\xBF"
                                                "1,seeded.com\n"));
}

TEST(TrancoFiles, DefaultPlaces) {
  TTrancoList list;
  EXPECT_EQ(list.GlobalFile(), tvplatform::AppDataDir() + "/tavik_blocklists/tranco_top1m.csv");
}

// With a million sites stored, a download replaces them only when it reads
// as a list: most of its lines "rank,host" with a numeric rank, and at least
// a tenth as many different sites. A read-me first, an error page, a cut-off
// file or one site on a hundred thousand lines (an archive of a few
// kilobytes) is refused, and the million stay, also at the next start.
TEST(TrancoFiles, DownloadsThatAreNoFullListKeepABigOne) {
  using tvtest::BuildZip;
  const auto sites = [](int from, int count, const char *tld) {
    std::string out;
    for (int i = from; i < from + count; ++i)
      out += std::to_string(i) + ",site" + std::to_string(i) + tld + "\n";
    return out;
  };
  // 150 000 lines of Format, "%d" standing for the line's number.
  const auto lines = [](const char *format) {
    std::string out;
    for (int i = 0; i < 150000; ++i)
      out += QString::fromLatin1(format).replace("%d", QString::number(i)).toStdString() + "\n";
    return out;
  };
  const auto repeated = [](const std::string &line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
      out += line;
    return out;
  };
  Lists files;
  {
    TTrancoList list = files.make("nl_NL");
    list.UpdateFromZip(BuildZip({{"top-1m.csv", sites(1, 1000000, ".com")}}));
  }
  const QByteArray before = ReadFile(files.cache());
  const std::string page = "<html><head><title>404 Not Found</title></head>\n<body><h1>Not Found</h1>\n"
                           "<p>The requested URL was not found on this server.</p>\n</body></html>\n";
  const struct {
    const char *what;
    std::vector<tvtest::ZipEntrySpec> entries;
  } refused[] = {
      {"a read-me first",
       {{"README", "Generated daily, see https://example.org/list for the terms of use.\n"},
        {"top-1m.csv", sites(1, 1000000, ".nl")}}},
      {"an error page", {{"top-1m.csv", page, true}}},
      {"one site", {{"top-1m.csv", "1,example.com"}}},
      {"less than a tenth", {{"top-1m.csv", sites(1, 99999, ".nl")}}},
      {"one site on 100 001 lines", {{"top-1m.csv", repeated("1,example.com\n", 100001)}}},
      {"a twentieth, each site twice", {{"top-1m.csv", sites(1, 50000, ".nl") + sites(1, 50000, ".nl")}}},
      {"half of the lines no list",
       {{"top-1m.csv", sites(1, 150000, ".nl") + std::string(150000, '\n') + lines("x%d,y")}}},
      {"ranks that are no numbers", {{"top-1m.csv", lines("r%d,site%d.nl")}}},
  };
  TTrancoList list = files.make("nl_NL");
  list.LoadFromCache();
  for (const auto &c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(list.UpdateFromZip(BuildZip(c.entries)), std::runtime_error);
    EXPECT_EQ(list.Search("site999999", 1), QStringList({"site999999.com"}));
    EXPECT_EQ(ReadFile(files.cache()), before);
  }
  TTrancoList next = files.make("nl_NL");
  next.LoadFromCache();
  EXPECT_EQ(next.Search("site999999", 1), QStringList({"site999999.com"}));

  // A tenth, under a heading line, is taken.
  list.UpdateFromZip(BuildZip({{"top-1m.csv", "rank,domain\n" + sites(1, 100000, ".nl")}}));
  EXPECT_EQ(list.Search("site99999", 1), QStringList({"site99999.nl"}));
  EXPECT_EQ(list.Search("site999999", 1), QStringList());

  // A stored list of one site on many lines counts as one site: any list
  // replaces it.
  list.UpdateFromZip(BuildZip({{"top-1m.csv", sites(1, 10000, ".nl") + repeated("1,example.com\n", 90000)}}));
  list.UpdateFromZip(BuildZip({{"top-1m.csv", sites(1, 1001, ".de")}}));
  EXPECT_EQ(list.Search("site1001", 1), QStringList({"site1001.de"}));
}
