#include "desktop/tv_refresh.h"

#include "platform/http_client.h"
#include "platform/zip_builder.h"
#include "store/tv_adblock.h"
#include "store/tv_cookieconsent.h"
#include "store/tv_database.h"
#include "store/tv_menuconfig.h"
#include "store/tv_tranco.h"
#include "support/menu_chain.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/time.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

using tvplatform::HttpRequest;
using tvplatform::HttpResponse;

namespace {

// Canned answers by address; an address without one can't be reached.
struct FakeWeb {
  struct Answer {
    int Status = 200;
    std::string Body;
    std::string ContentType;
  };
  std::mutex Lock;
  std::map<QString, Answer> Answers;
  std::vector<HttpRequest> Requests;

  void Set(const QString &url, int status, std::string body, std::string contentType = {}) {
    std::lock_guard<std::mutex> g(Lock);
    Answers[url] = Answer{status, std::move(body), std::move(contentType)};
  }
  QStringList Urls() {
    std::lock_guard<std::mutex> g(Lock);
    QStringList out;
    for (const HttpRequest &r : Requests)
      out << r.Url;
    return out;
  }
  void ClearRequests() {
    std::lock_guard<std::mutex> g(Lock);
    Requests.clear();
  }
};

class FakeClient : public tvplatform::IHttpClient {
public:
  explicit FakeClient(FakeWeb &web) : FWeb(web) {}
  HttpResponse Get(const HttpRequest &request) override {
    std::lock_guard<std::mutex> g(FWeb.Lock);
    FWeb.Requests.push_back(request);
    auto it = FWeb.Answers.find(request.Url);
    if (it == FWeb.Answers.end()) throw tvplatform::EHttpError("unreachable");
    if (it->second.Body.size() > request.MaxBodyBytes) throw tvplatform::EHttpError("too large");
    HttpResponse r;
    r.Status = it->second.Status;
    r.Body.assign(it->second.Body.begin(), it->second.Body.end());
    r.ContentType = QString::fromStdString(it->second.ContentType);
    return r;
  }

private:
  FakeWeb &FWeb;
};

class WithFakeWeb : public ::testing::Test {
protected:
  void SetUp() override {
    tvplatform::SetHttpClientFactory([this] { return std::make_unique<FakeClient>(web); });
  }
  void TearDown() override { tvplatform::SetHttpClientFactory({}); }
  FakeWeb web;
};

std::string Hosts(std::initializer_list<const char *> names) {
  std::string s = "# list\n127.0.0.1 localhost\n";
  for (const char *n : names)
    s += std::string("0.0.0.0 ") + n + "\n";
  return s;
}

void SetFileAge(const QString &path, int days) {
  const QDateTime t = QDateTime::currentDateTime().addDays(-days);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(t, QFileDevice::FileModificationTime));
}

std::string Bytes(const QByteArray &a) {
  return std::string(a.constData(), size_t(a.size()));
}

std::string ImageBytes(const QImage &image, const char *format) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format));
  return Bytes(out);
}

std::string SolidPng(QRgb argb, int w = 32, int h = 32) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(QColor::fromRgba(argb));
  return ImageBytes(image, "PNG");
}

QImage DecodeIconData(const QString &iconData) {
  const QByteArray png = QByteArray::fromBase64(iconData.toLatin1());
  return QImage::fromData(png, "PNG");
}

// ---- the refresh -----------------------------------------------------------

class Refresh : public WithFakeWeb {
protected:
  void SetUp() override {
    WithFakeWeb::SetUp();
    for (const char *t :
         {"blocked_domains", "blocked_patterns", "whitelist", "cosmetic_filters", "meta", "cache_meta"})
      db.ExecSQL(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    blocker = std::make_unique<TAdBlocker>(db);
    topFile = dir.filePath("top.csv");
    QFile seed(dir.filePath("seed.csv"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("1,seed.example\n");
    seed.close();
    tranco = std::make_unique<TTrancoList>(topFile, dir.filePath("seed.csv"),
                                           QLocale(QLocale::Dutch, QLocale::Netherlands));
    consent = std::make_unique<TCookieConsent>(db, dir.filePath("consent_rules.json"));
    targets = TRefreshTargets{blocker.get(), tranco.get(), consent.get()};
  }
  // A top-sites cache file of the given age.
  void WriteTopFile(int ageDays) {
    QFile f(topFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1,cached.example\n");
    f.close();
    SetFileAge(topFile, ageDays);
  }
  void MakeStale(const char *cacheKey) {
    auto q = db.NewQuery(
        QStringLiteral("INSERT OR REPLACE INTO cache_meta (cache_key, last_update) VALUES (:k, :v)"));
    q->BindText(QStringLiteral(":k"), QString::fromLatin1(cacheKey));
    q->BindText(QStringLiteral(":v"), FormatStoreTime(QDateTime::currentDateTime().addDays(-2)));
    q->Step();
  }
  bool Listed(const char *domain) {
    QString category;
    return blocker->IsMalwareOrPhishing(QString::fromLatin1(domain), category);
  }
  static QString Url(const char *u) { return QString::fromLatin1(u); }

  TTavikDB db;
  QTemporaryDir dir;
  QString topFile;
  std::unique_ptr<TAdBlocker> blocker;
  std::unique_ptr<TTrancoList> tranco;
  std::unique_ptr<TCookieConsent> consent;
  TRefreshTargets targets;
};

TEST_F(Refresh, StaleSwitchedOnDataIsFetchedInOrderWithItsSettings) {
  blocker->SetListEnabled(0, true);
  blocker->SetListEnabled(1, false); // off: never fetched
  blocker->SetListEnabled(2, true);
  db.TouchCache(QString::fromLatin1(BlocklistSources[2].CacheKey));    // fresh: skipped
  db.TouchCache(QString::fromLatin1(CosmeticListSources[0].CacheKey)); // fresh: skipped
  blocker->SetSponsoredFilterEnabled(true);
  WriteTopFile(40);

  web.Set(Url(BlocklistSources[0].URL), 200, Hosts({"bad.example"}), "text/plain; charset=utf-8");
  web.Set(Url(CosmeticListSources[1].URL), 200, "google.*##.ad-box\n");
  web.Set(Url(kTopSitesArchiveURL), 200, [] {
    const std::vector<uint8_t> z =
        tvtest::BuildZip({{"top-1m.csv", "1,fresh.example\n2,freshly.example\n", true}});
    return std::string(z.begin(), z.end());
  }());
  web.Set(Url(kConsentRulesArchiveURL), 200, [] {
    const std::vector<uint8_t> z =
        tvtest::BuildZip({{"autoconsent-main/rules/autoconsent/x.json",
                           "{\"name\":\"x\",\"detectCmp\":[{\"exists\":\"#x\"}]}"}});
    return std::string(z.begin(), z.end());
  }());

  RunBlocklistUpdate(targets);

  EXPECT_EQ(web.Urls(), QStringList({Url(BlocklistSources[0].URL), Url(CosmeticListSources[1].URL),
                                     Url(kTopSitesArchiveURL), Url(kConsentRulesArchiveURL)}));
  const int expectedTimeouts[] = {kHostsListResponseTimeoutMs, kFilterListResponseTimeoutMs,
                                  kArchiveResponseTimeoutMs, kArchiveResponseTimeoutMs};
  for (size_t i = 0; i < web.Requests.size(); ++i) {
    EXPECT_EQ(web.Requests[i].UserAgent,
              QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tavik/1.1"));
    EXPECT_EQ(web.Requests[i].ConnectTimeoutMs, 10000);
    EXPECT_EQ(web.Requests[i].ResponseTimeoutMs, expectedTimeouts[i]);
  }

  EXPECT_TRUE(Listed("bad.example"));
  EXPECT_TRUE(blocker->IsCacheFresh(0));
  EXPECT_TRUE(
      blocker->GetCosmeticSelectorsCSS(QStringLiteral("www.google.com")).contains(QStringLiteral(".ad-box")));
  EXPECT_EQ(tranco->Search(QStringLiteral("fresh"), 5), QStringList({"fresh.example", "freshly.example"}));
  EXPECT_TRUE(tranco->IsCacheFresh());
  EXPECT_EQ(consent->RuleCount(), 1);
  EXPECT_TRUE(consent->IsCacheFresh());

  // Everything is fresh now: a second pass downloads nothing.
  web.ClearRequests();
  RunBlocklistUpdate(targets);
  EXPECT_TRUE(web.Urls().isEmpty());
}

TEST_F(Refresh, FailedDownloadKeepsTheOldDataAndTheNextStepRuns) {
  blocker->SetListEnabled(0, true);
  blocker->SetListEnabled(1, true);
  blocker->SetListEnabled(2, false);
  blocker->SetSponsoredFilterEnabled(false);
  consent->StoreEnabled(false);
  WriteTopFile(1);
  std::string many;
  for (int i = 0; i < 50; ++i)
    many += "0.0.0.0 old" + std::to_string(i) + ".example\n";
  blocker->UpdateListFromData(0, QString::fromStdString(many));

  struct Case {
    const char *name;
    int status;
    std::string body;
    bool reachable;
  } cases[] = {
      {"server error", 500, Hosts({"new.example"}), true},
      {"empty body", 200, "", true},
      {"unreachable", 0, "", false},
      {"far fewer entries than stored", 200, Hosts({"new.example"}), true},
      {"not a hosts file", 200, "<html><body>Oops</body></html>", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MakeStale(BlocklistSources[0].CacheKey);
    MakeStale(BlocklistSources[1].CacheKey);
    {
      std::lock_guard<std::mutex> g(web.Lock);
      web.Answers.clear();
    }
    if (c.reachable) web.Set(Url(BlocklistSources[0].URL), c.status, c.body);
    web.Set(Url(BlocklistSources[1].URL), 200, Hosts({"malware.example"}));
    web.ClearRequests();

    RunBlocklistUpdate(targets);

    EXPECT_EQ(web.Urls(), QStringList({Url(BlocklistSources[0].URL), Url(BlocklistSources[1].URL)}));
    EXPECT_TRUE(Listed("old7.example"));
    EXPECT_FALSE(Listed("new.example"));
    EXPECT_FALSE(blocker->IsCacheFresh(0)) << "a failed download must not count as a refresh";
    EXPECT_TRUE(Listed("malware.example"));
    EXPECT_TRUE(blocker->IsCacheFresh(1));
  }
}

namespace {
QStringList *capturedWarnings = nullptr;
void CaptureWarning(QtMsgType type, const QMessageLogContext &, const QString &text) {
  if (type == QtWarningMsg && capturedWarnings) capturedWarnings->append(text);
}
} // namespace

// A list that downloads fine but can't be stored is reported, not lost; the
// next list is still stored, and a failed download alone reports nothing.
TEST_F(Refresh, StoreErrorsAreReportedAndTheNextStepRuns) {
  blocker->SetListEnabled(0, true);
  blocker->SetListEnabled(1, true);
  blocker->SetListEnabled(2, true);
  blocker->SetSponsoredFilterEnabled(false);
  consent->StoreEnabled(false);
  WriteTopFile(1);
  db.ExecSQL(
      QStringLiteral(
          "CREATE TEMP TRIGGER refuse BEFORE INSERT ON blocked_domains WHEN NEW.source IN ('%1', '%1/b') "
          "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END")
          .arg(QLatin1String(BlocklistSources[0].Source)));
  web.Set(Url(BlocklistSources[0].URL), 200, Hosts({"refused.example"}));
  web.Set(Url(BlocklistSources[1].URL), 200, Hosts({"malware.example"}));
  web.Set(Url(BlocklistSources[2].URL), 500, Hosts({"phishing.example"}));

  QStringList warnings;
  capturedWarnings = &warnings;
  const QtMessageHandler previous = qInstallMessageHandler(CaptureWarning);
  RunBlocklistUpdate(targets);
  qInstallMessageHandler(previous);
  capturedWarnings = nullptr;
  db.ExecSQL(QStringLiteral("DROP TRIGGER refuse"));

  EXPECT_EQ(warnings, QStringList({"The refresh could not use the store: the disk is full"}));
  EXPECT_FALSE(Listed("refused.example"));
  EXPECT_FALSE(blocker->IsCacheFresh(0));
  EXPECT_TRUE(Listed("malware.example"));
  EXPECT_FALSE(Listed("phishing.example"));
}

TEST_F(Refresh, AllOffAndFreshOnlyReloadsTheTopSites) {
  for (int i = 0; i < kBlocklistCount; ++i)
    blocker->SetListEnabled(i, false);
  blocker->SetSponsoredFilterEnabled(false);
  consent->StoreEnabled(false);
  WriteTopFile(1);
  RunBlocklistUpdate(targets);
  EXPECT_TRUE(web.Urls().isEmpty());
  EXPECT_EQ(tranco->Search(QStringLiteral("cached"), 5), QStringList({"cached.example"}));

  // A cached file that can't be read ends the refresh before any download.
  blocker->SetListEnabled(0, true);
  QFile::remove(topFile);
  ASSERT_TRUE(QDir().mkpath(topFile));
  EXPECT_ANY_THROW(RunBlocklistUpdate(targets));
  EXPECT_TRUE(web.Urls().isEmpty());
}

TEST_F(Refresh, JobsRunOnTheirOwnThreadsAndCanBeCancelled) {
  blocker->SetListEnabled(0, true);
  blocker->SetListEnabled(1, false);
  blocker->SetListEnabled(2, false);
  blocker->SetSponsoredFilterEnabled(false);
  consent->StoreEnabled(false);
  WriteTopFile(1);
  web.Set(Url(BlocklistSources[0].URL), 200, Hosts({"threaded.example"}));
  TBackgroundRefresh jobs([] { return nullptr; }, {});
  EXPECT_FALSE(jobs.FetchMissingFavicons()); // no menu model: nothing starts
  jobs.StartBlocklistUpdate(targets);
  jobs.StartBlocklistUpdate(targets); // waits for the first, then finds everything fresh
  for (int i = 0; i < 1000 && jobs.RunningJobs() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(jobs.RunningJobs(), 0);
  EXPECT_EQ(web.Urls(), QStringList({Url(BlocklistSources[0].URL)}));
  EXPECT_TRUE(Listed("threaded.example"));

  // Once cancelled, a pass stops before its next download.
  std::atomic<bool> cancel{true};
  MakeStale(BlocklistSources[0].CacheKey);
  web.ClearRequests();
  RunBlocklistUpdate(targets, &cancel);
  EXPECT_TRUE(web.Urls().isEmpty());
}

// ---- site icons --------------------------------------------------------------

TEST(IconLink, FoundAndResolvedByTheFixedRules) {
  struct Case {
    const char *page;
    const char *link; // nullptr: none
  } cases[] = {
      {"<link rel=\"shortcut icon\" href=\"/short.ico\"><link rel=\"icon\" href=\"/real.png\">", "/real.png"},
      {"<LINK HREF='/Img/Fav.PNG' REL='ICON'>", "/Img/Fav.PNG"},
      {"<link href=\"a.png\" rel=\"shortcut icon\">", "a.png"},
      {"<link rel='shortcut icon' href=\"b.png\">", "b.png"},
      {"<link rel=\"icon\" href=\"\">", ""},
      {"rel=\"icon\" href=\"x.png\">", "x.png"},      // no "<": the tag starts at the text's start
      {"<link rel=\"icon\" href=\"x.png\"", nullptr}, // no ">"
      {"<link rel=\"icon\" href=\"x.png>", nullptr},  // no closing quote
      {"<link rel=\"icon\" src=\"x.png\">", nullptr}, // no href
      {"<link rel=\"apple-touch-icon\" href=\"x.png\">", nullptr},
      {"<link rel=icon href=x.png>", nullptr},
      {"<link rel=\"icon\" href=\"\xC4\xB0"
       "x.png\">",
       "\xC4\xB0"
       "x.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    const std::optional<QString> link = FindIconLink(QString::fromUtf8(c.page));
    ASSERT_EQ(link.has_value(), c.link != nullptr);
    if (link) {
      EXPECT_EQ(*link, QString::fromUtf8(c.link));
    }
  }

  struct Resolve {
    const char *link, *expected;
  } resolves[] = {
      {"/img/fav.png", "https://d.example/img/fav.png"},
      {"img/fav.png", "https://d.example/img/fav.png"},
      {"//cdn.other/i.png", "https://cdn.other/i.png"},
      {"http://abs.example/i.png", "http://abs.example/i.png"},
      {"", "https://d.example/"},
  };
  for (const Resolve &r : resolves)
    EXPECT_EQ(ResolveIconLink(QString::fromLatin1(r.link), QStringLiteral("d.example")),
              QString::fromLatin1(r.expected))
        << r.link;
}

TEST(IconLink, IconBodiesAreCheckedBySizeAndSignature) {
  auto body = [](std::initializer_list<uint8_t> head, size_t size) {
    std::vector<uint8_t> b(size, 0x20);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
  };
  struct Case {
    std::vector<uint8_t> body;
    bool accepted;
  } cases[] = {
      {body({0x89, 'P', 'N', 'G'}, 100), true},
      {body({0, 0, 1, 0}, 100), true},
      {body({0xFF, 0xD8, 0xFF, 0xE0}, 100), true},
      {body({'G', 'I', 'F', '8'}, 100), true},
      {body({'B', 'M'}, 100), true},
      {body({0x89, 'P', 'N', 'G'}, 49999), true},
      {body({0x89, 'P', 'N', 'G'}, 50000), false},
      {body({0x89, 'P', 'N'}, 3), false},
      {body({0, 0, 2, 0}, 100), false},
      {body({'<', '!', 'D', 'O'}, 100), false},
      {{}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(IsAcceptedIcon(cases[i].body), cases[i].accepted) << i;
}

TEST(IconLink, ConversionTo16x16) {
  // Half transparency over white, sampled from a larger image.
  const QImage half =
      IconTo16x16(QImage::fromData(QByteArray::fromStdString(SolidPng(qRgba(200, 100, 0, 128), 40, 20))));
  ASSERT_EQ(half.size(), QSize(16, 16));
  auto over = [](int c) { return (255 * 127 + c * 128) / 255; };
  EXPECT_EQ(half.pixel(7, 9), qRgb(over(200), over(100), over(0)));

  // Nearest sample: row MulDiv(i, H - 1, 15), column MulDiv(j, W - 1, 15).
  QImage grid(4, 31, QImage::Format_ARGB32);
  for (int y = 0; y < grid.height(); ++y)
    for (int x = 0; x < grid.width(); ++x)
      grid.setPixel(x, y, qRgba(x * 60, y * 8, 0, y == 30 ? 0 : 255));
  const QImage sampled = IconTo16x16(grid);
  EXPECT_EQ(sampled.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(sampled.pixel(8, 7), qRgb(2 * 60, 14 * 8, 0)); // 8*3/15 = 1.6 -> 2; 7*30/15 = 14
  EXPECT_EQ(sampled.pixel(15, 15), qRgb(255, 255, 255));   // alpha 0: white

  // Without alpha: scaled smoothly, opaque.
  QImage opaque(64, 64, QImage::Format_RGB32);
  opaque.fill(qRgb(10, 120, 240));
  const QImage scaled = IconTo16x16(QImage::fromData(QByteArray::fromStdString(ImageBytes(opaque, "BMP"))));
  EXPECT_EQ(scaled.size(), QSize(16, 16));
  EXPECT_EQ(scaled.pixel(5, 5), qRgb(10, 120, 240));

  // Stored text: PNG in Base64, CR LF after every 76 characters.
  const std::string png = SolidPng(qRgba(1, 2, 3, 255));
  const QString text = IconDataFromBytes(std::vector<uint8_t>(png.begin(), png.end()));
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  ASSERT_GE(lines.size(), 2);
  for (qsizetype i = 0; i + 1 < lines.size(); ++i)
    EXPECT_EQ(lines[i].size(), 76);
  EXPECT_LE(lines.back().size(), 76);
  const QImage back = DecodeIconData(text);
  EXPECT_EQ(back.size(), QSize(16, 16));
  EXPECT_EQ(back.pixel(3, 3), qRgb(1, 2, 3));
  EXPECT_THROW(IconDataFromBytes({0x89, 'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}), std::runtime_error);
}

class Favicons : public WithFakeWeb {};

TEST_F(Favicons, PageSearchAndFallbacks) {
  const std::string png = SolidPng(qRgba(9, 9, 9, 255));
  const std::string farLink = std::string(16384, ' ') + "<link rel=\"icon\" href=\"/late.png\">";
  struct Case {
    const char *name;
    const char *address;
    std::vector<std::tuple<const char *, int, std::string>> answers;
    QStringList expectedRequests;
    bool gotIcon;
  } cases[] = {
      {"relative link, port and path",
       "http://d1.example:8080/a/b?q=1",
       {{"http://d1.example:8080/a/b?q=1", 200, "<link href=\"img/fav.png\" rel=\"icon\">"},
        {"https://d1.example/img/fav.png", 200, png}},
       {"http://d1.example:8080/a/b?q=1", "https://d1.example/img/fav.png"},
       true},
      {"page 404 still tries /favicon.ico",
       "https://d2.example/",
       {{"https://d2.example/", 404, "<link rel=\"icon\" href=\"/x.png\">"},
        {"https://d2.example/favicon.ico", 200, png}},
       {"https://d2.example/", "https://d2.example/favicon.ico"},
       true},
      {"unreachable page: no second attempt", "https://d3.example/", {}, {"https://d3.example/"}, false},
      {"link beyond the searched bytes",
       "https://d4.example/",
       {{"https://d4.example/", 200, farLink}, {"https://d4.example/favicon.ico", 200, png}},
       {"https://d4.example/", "https://d4.example/favicon.ico"},
       true},
      {"empty href: the root page is refused, no fallback",
       "https://d5.example/page",
       {{"https://d5.example/page", 200, "<link rel=\"icon\" href=\"\">"},
        {"https://d5.example/", 200, "<html>not an icon</html>"}},
       {"https://d5.example/page", "https://d5.example/"},
       false},
      {"icon of 50000 bytes",
       "https://d6.example/",
       {{"https://d6.example/", 200, ""},
        {"https://d6.example/favicon.ico", 200, "\x89PNG" + std::string(49996, 'x')}},
       {"https://d6.example/", "https://d6.example/favicon.ico"},
       false},
      {"icon of 3 bytes",
       "https://d7.example/",
       {{"https://d7.example/", 200, "<p>"}, {"https://d7.example/favicon.ico", 200, "\x89PN"}},
       {"https://d7.example/", "https://d7.example/favicon.ico"},
       false},
      {"icon with status 404",
       "https://d8.example/",
       {{"https://d8.example/", 500, ""}, {"https://d8.example/favicon.ico", 404, png}},
       {"https://d8.example/", "https://d8.example/favicon.ico"},
       false},
      {"no host part", "http://?nohost", {}, {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> g(web.Lock);
      web.Answers.clear();
      web.Requests.clear();
    }
    for (const auto &[url, status, body] : c.answers)
      web.Set(QString::fromLatin1(url), status, body);
    const TFaviconDownloads got = DownloadFavicons({{QStringLiteral("n1"), QString::fromLatin1(c.address)}});
    EXPECT_EQ(web.Urls(), c.expectedRequests);
    ASSERT_EQ(got.size(), c.gotIcon ? 1u : 0u);
    if (c.gotIcon) {
      EXPECT_EQ(got[0].first, QStringLiteral("n1"));
      EXPECT_EQ(got[0].second, std::vector<uint8_t>(png.begin(), png.end()));
    }
    for (const HttpRequest &r : web.Requests) {
      EXPECT_EQ(r.ConnectTimeoutMs, 3000);
      EXPECT_EQ(r.ResponseTimeoutMs, 3000);
      EXPECT_EQ(r.UserAgent, QString::fromLatin1(kRefreshUserAgent));
    }
  }
}

TEST_F(Favicons, ApplyStoresOnlyWhereStillMissing) {
  TMenuConfig config;
  TMenuNode *a = config.CreateNewNode(config.BookmarkRoot(), TMenuItemType::mitBookmark);
  TMenuNode *b = config.CreateNewNode(config.BookmarkRoot(), TMenuItemType::mitBookmark);
  TMenuNode *c = config.CreateNewNode(config.BookmarkRoot(), TMenuItemType::mitBookmark);
  b->SetIconData(QStringLiteral("from-import")); // got one elsewhere meanwhile
  const std::string png = SolidPng(qRgba(0, 128, 255, 255));
  const std::vector<uint8_t> icon(png.begin(), png.end());
  const TFaviconDownloads downloads = {{a->ID(), icon},
                                       {b->ID(), icon},
                                       {QStringLiteral("gone"), icon},
                                       {c->ID(), {0x89, 'b', 'a', 'd', '!'}}};
  EXPECT_EQ(ApplyDownloadedFavicons(config, downloads), 1);
  EXPECT_EQ(DecodeIconData(a->IconData()).pixel(0, 0), qRgb(0, 128, 255));
  EXPECT_EQ(b->IconData(), QStringLiteral("from-import"));
  EXPECT_TRUE(c->IconData().isEmpty());
}

TEST_F(Favicons, FetchCollectsBookmarksAndStoresThroughTheUiThread) {
  TMenuConfig config;
  auto bookmark = [&](TMenuNode *parent, const char *path, const char *icon = "") {
    TMenuNode *n = config.CreateNewNode(parent, TMenuItemType::mitBookmark);
    n->SetPath(QString::fromLatin1(path));
    n->SetIconData(QString::fromLatin1(icon));
    return n;
  };
  TMenuNode *first = bookmark(config.BookmarkRoot(), "https://one.example/");
  TMenuNode *folder = config.CreateNewNode(config.BookmarkRoot(), TMenuItemType::mitFolder);
  TMenuNode *nested = bookmark(folder, "https://two.example/");
  bookmark(config.BookmarkRoot(), "https://has.example/", "already");
  bookmark(config.BookmarkRoot(), "");
  TMenuNode *last = bookmark(config.BookmarkRoot(), "https://three.example/");
  bookmark(config.Root(), "https://menu.example/"); // menu tree: not looked at
  config.CreateNewNode(config.BookmarkRoot(), TMenuItemType::mitApp)->SetPath(QStringLiteral("/usr/bin/app"));

  TNodePaths paths;
  CollectBookmarksWithoutIcon(config.BookmarkRoot(), paths);
  const TNodePaths expected = {
      {first->ID(), first->Path()}, {nested->ID(), nested->Path()}, {last->ID(), last->Path()}};
  EXPECT_EQ(paths, expected);
  {
    // A tree of any depth (every unlock walks it; the walk's frames are small,
    // so the chain is longer here).
    TMenuConfig deep;
    tvtest::GrowChain(deep.BookmarkRoot(), 3 * tvtest::kDeepChain);
    TNodePaths found;
    CollectBookmarksWithoutIcon(deep.BookmarkRoot(), found);
    EXPECT_EQ(found, TNodePaths({{"leaf", "https://deep.example/"}}));
  }

  const std::string png = SolidPng(qRgba(255, 0, 0, 255));
  web.Set(QStringLiteral("https://one.example/"), 404, "");
  web.Set(QStringLiteral("https://one.example/favicon.ico"), 200, png);
  web.Set(QStringLiteral("https://two.example/"), 404, "");
  web.Set(QStringLiteral("https://two.example/favicon.ico"), 200, png);

  int saves = 0;
  TMenuConfig *model = nullptr;
  TBackgroundRefresh jobs([&] { return model; }, [&] { ++saves; });
  EXPECT_FALSE(jobs.FetchMissingFavicons()); // no model yet
  model = &config;
  ASSERT_TRUE(jobs.FetchMissingFavicons());
  for (int i = 0; i < 2000 && jobs.RunningJobs() > 0; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(jobs.RunningJobs(), 0);
  EXPECT_EQ(saves, 1); // once per run, not per icon
  EXPECT_EQ(DecodeIconData(first->IconData()).pixel(8, 8), qRgb(255, 0, 0));
  EXPECT_FALSE(nested->IconData().isEmpty());
  EXPECT_TRUE(last->IconData().isEmpty()); // unreachable: tried again next time

  // Nothing left without an icon but the unreachable one; once it has one too,
  // no thread starts.
  last->SetIconData(QStringLiteral("x"));
  EXPECT_FALSE(jobs.FetchMissingFavicons());
}

TEST_F(Favicons, CancelDoesNotWaitForeverOnTheUiThread) {
  TMenuConfig config;
  TMenuNode *n = config.CreateNewNode(config.BookmarkRoot(), TMenuItemType::mitBookmark);
  n->SetPath(QStringLiteral("https://slow.example/"));
  web.Set(QStringLiteral("https://slow.example/"), 404, "");
  web.Set(QStringLiteral("https://slow.example/favicon.ico"), 200, SolidPng(qRgba(1, 1, 1, 255)));
  int saves = 0;
  {
    TBackgroundRefresh jobs([&] { return &config; }, [&] { ++saves; });
    ASSERT_TRUE(jobs.FetchMissingFavicons());
    // Without serving the event loop the thread can only finish through the
    // wait in CancelAndWait (run by the destructor).
  }
  // The wait ended, and the icons that arrived after the cancel were dropped.
  EXPECT_EQ(saves, 0);
}

} // namespace
