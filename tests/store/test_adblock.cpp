#include "store/tv_adblock.h"
#include "store/tv_database.h"
#include "store/tv_liststore.h"
#include "store/tv_utils.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Cuts a store short, as a full disk or an ended program would: once a
// transaction holds more than AChanges changed rows since it was made, the
// next statement fails. Gone with its scope.
class TCutAfterChanges {
public:
  TCutAfterChanges(TTavikDB &ADb, int64_t AChanges)
      : FHandle(ADb.Connection().Handle()), FBase(sqlite3_total_changes64(FHandle)), FLimit(AChanges) {
    sqlite3_progress_handler(
        FHandle, 100,
        [](void *self) {
          const auto &c = *static_cast<const TCutAfterChanges *>(self);
          return !sqlite3_get_autocommit(c.FHandle) && c.Changes() >= c.FLimit ? 1 : 0;
        },
        this);
  }
  ~TCutAfterChanges() { sqlite3_progress_handler(FHandle, 0, nullptr, nullptr); }
  TCutAfterChanges(const TCutAfterChanges &) = delete;
  TCutAfterChanges &operator=(const TCutAfterChanges &) = delete;
  int64_t Changes() const { return sqlite3_total_changes64(FHandle) - FBase; }

private:
  sqlite3 *FHandle;
  int64_t FBase;
  int64_t FLimit;
};

QString Hosts(const QStringList &names, const QString &eol = QStringLiteral("\n")) {
  QString text = QStringLiteral("# a hosts file") + eol + QStringLiteral("127.0.0.1 localhost") + eol;
  for (const QString &n : names)
    text += QStringLiteral("0.0.0.0 ") + n + eol;
  return text;
}

QStringList Numbered(const QString &stem, int count) {
  QStringList out;
  for (int i = 0; i < count; ++i)
    out << QStringLiteral("%1%2.example").arg(stem).arg(i);
  return out;
}

class AdBlock : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char *t :
         {"blocked_domains", "blocked_patterns", "whitelist", "cosmetic_filters", "meta", "cache_meta"})
      db.ExecSQL(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    db.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS blocked_lists"));
  }
  int Count(const QString &sql) {
    auto q = db.NewQuery(sql);
    return q->Step() ? int(q->IntAt(0)) : -1;
  }
  QStringList Column(const QString &sql) {
    QStringList out;
    auto q = db.NewQuery(sql);
    while (q->Step())
      out << q->TextAt(0);
    out.sort();
    return out;
  }
  // The source under which the rows of downloaded list List are stored now.
  QString Slot(const char *list) {
    auto q = db.NewQuery(QStringLiteral("SELECT source FROM blocked_lists WHERE list = :l"));
    q->BindText(QStringLiteral(":l"), QString::fromLatin1(list));
    return q->Step() ? q->TextAt(0) : QString::fromLatin1(list);
  }
  int ListCount(const char *list) {
    return Count(QStringLiteral("SELECT COUNT(*) FROM blocked_domains WHERE source = '%1'").arg(Slot(list)));
  }
  QStringList ListColumn(const char *list) {
    return Column(QStringLiteral("SELECT domain FROM blocked_domains WHERE source = '%1'").arg(Slot(list)));
  }
  // The blobs of the stored malware and phishing lists.
  QString BlobsOfBoth() {
    return QStringLiteral("source IN ('%1', '%2')").arg(Slot("malware"), Slot("phishing"));
  }
  // The target under which the element-hiding rows of Family are stored now.
  QString CosmeticTarget(const char *family) {
    auto q = db.NewQuery(QStringLiteral("SELECT source FROM blocked_lists WHERE list = 'cosmetic_filters'"));
    const QString slot = q->Step() ? q->TextAt(0) : QStringLiteral("cosmetic_filters");
    return QString::fromLatin1(family) + slot.mid(int(std::strlen("cosmetic_filters")));
  }
  QString CacheText(const QString &key) {
    auto q = db.NewQuery(QStringLiteral("SELECT last_update FROM cache_meta WHERE cache_key = :k"));
    q->BindText(QStringLiteral(":k"), key);
    return q->Step() ? q->TextAt(0) : QString();
  }
  TTavikDB db;
};

} // namespace

TEST(DomainSet, ParentsFollowTheLabelRule) {
  struct Case {
    const char16_t *name;
    std::vector<const char16_t *> looked;
  } cases[] = {
      {u"a.b.c.d", {u"c.d", u"b.c.d", u"a.b.c.d"}},
      {u"localhost", {u"localhost"}},
      {u"a..b", {u".b", u"a..b"}},
      {u"a.b.", {u"b.", u"a.b."}},
      {u".com", {u".com"}},
      {u"", {}},
  };
  for (const Case &c : cases) {
    std::vector<uint64_t> got;
    TDomainSet::ForEachDomainOrParent(QStringView(c.name), [&](uint64_t fp) {
      got.push_back(fp);
      return false;
    });
    std::vector<uint64_t> want;
    for (const char16_t *s : c.looked)
      want.push_back(TDomainSet::Fingerprint(QStringView(s)));
    EXPECT_EQ(got, want) << QString::fromUtf16(c.name).toStdString();
  }

  // The list bits of several lists combine per name.
  std::vector<uint64_t> l0{TDomainSet::Fingerprint(u"x.example")},
      l1{TDomainSet::Fingerprint(u"x.example"), TDomainSet::Fingerprint(u"y.example")};
  std::sort(l1.begin(), l1.end());
  const TDomainSet set = TDomainSet::Build({l0, l1});
  EXPECT_EQ(set.Size(), 2u);
  EXPECT_EQ(set.LookupDomainOrParent(u"deep.x.example"), 3u);
  EXPECT_EQ(set.LookupDomainOrParent(u"y.example"), 2u);
  EXPECT_EQ(set.LookupDomainOrParent(u"example"), 0u);
}

TEST(AdBlockText, HostsLineRule) {
  struct Case {
    const char16_t *line;
    const char16_t *domain;
  } cases[] = {
      {u"0.0.0.0 ads.example.com # comment", u"ads.example.com"},
      {u"0.0.0.0 ads.example.com\t# comment", u"ads.example.com"},
      {u"127.0.0.1   spaced.example  ", u"spaced.example"},
      {u"0.0.0.0 UPPER.Example.COM", u"upper.example.com"},
      {u"0.0.0.0 \u00C4RGER.de", u"xn--rger-koa.de"}, // as the lists hold it
      {u"127.0.0.1 localhost", u""},
      {u"0.0.0.0 0.0.0.0", u""},
      {u"0.0.0.0 LOCAL", u""},
      {u"0.0.0.0 ", u""},
      {u" 0.0.0.0 lead.example", u""},
      {u"# 0.0.0.0 commented.example", u""},
      {u"#0.0.0.0 commented.example", u""},
      {u"0.0.0.0\ttab.example", u""},
      {u"1.2.3.4 other.example", u""},
      {u"::1 ip6.example", u""},
      // One trailing dot names the same host, as in an address.
      {u"0.0.0.0 dot.example.", u"dot.example"},
      {u"0.0.0.0 Dot.Example.", u"dot.example"},
      {u"0.0.0.0 \u00C4RGER.de.", u"xn--rger-koa.de"},
      {u"0.0.0.0 two.example..", u"two.example.."}, // no host: as it is
      {u"0.0.0.0 localhost.", u""},
      {u"0.0.0.0 .", u""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TAdBlocker::HostsLineDomain(QStringView(c.line)), QString::fromUtf16(c.domain))
        << QString::fromUtf16(c.line).toStdString();

  const QStringList names{QStringLiteral("a.example"), QStringLiteral("B.example"),
                          QStringLiteral("a.example")};
  const auto lf = TAdBlocker::ParseHostsData(Hosts(names));
  EXPECT_EQ(lf.size(), 2u); // duplicates collapse, case folded first
  EXPECT_EQ(TAdBlocker::ParseHostsData(Hosts(names, QStringLiteral("\r\n"))), lf);
  EXPECT_EQ(TAdBlocker::ParseHostsData(Hosts(names, QStringLiteral("\r"))), lf);
}

TEST_F(AdBlock, FirstStartSeedsSecondDoesNot) {
  { TAdBlocker blocker(db); }
  EXPECT_EQ(
      Count(QStringLiteral("SELECT COUNT(DISTINCT domain) FROM blocked_domains WHERE source = 'builtin'")),
      420);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM blocked_domains WHERE domain <> lower(trim(domain))")),
            0);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM blocked_patterns")), 40);

  db.ExecSQL(QStringLiteral("DELETE FROM blocked_domains WHERE domain = 'doubleclick.net'"));
  db.ExecSQL(QStringLiteral("DELETE FROM blocked_patterns WHERE pattern = '/ads/'"));
  TAdBlocker again(db);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM blocked_domains WHERE source = 'builtin'")), 419);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM blocked_patterns")), 39);
  EXPECT_EQ(again.BlockedDomainCount(), 419);
  EXPECT_FALSE(again.ShouldBlock(QStringLiteral("https://doubleclick.net/x"), QString()));
  EXPECT_FALSE(again.ShouldBlock(QStringLiteral("https://cdn.example/ads/x"), QString()));
  EXPECT_TRUE(again.ShouldBlock(QStringLiteral("https://cdn.example/ad/x"), QString()));
}

TEST_F(AdBlock, Decisions) {
  auto blocker = std::make_unique<TAdBlocker>(db);
  blocker->UpdateListFromData(1, Hosts({"evil.example", "trustedevil.example"}));
  blocker->UpdateListFromData(2, Hosts({"evil.example", "phish.example"}));
  blocker->UpdateListFromData(0, Hosts({"casino.example", "com"}));
  blocker->AddToWhitelist(QStringLiteral("googlesyndication.com"));
  blocker->AddToWhitelist(QStringLiteral("TrustedEvil.example"));

  enum : unsigned { L0 = 1, L1 = 2, L2 = 4, All = 7 };
  const QString M = QStringLiteral("Malware"), P = QStringLiteral("Phishing"),
                G = QStringLiteral("Geblokkeerd (fakenews/gokken/porno)");
  struct Case {
    unsigned on;
    const char *url;
    const char *page;
    bool block;
    QString category; // of IsMalwareOrPhishing for the URL's domain
  } cases[] = {
      {All, "", "", false, {}},
      {All, "file:///etc/ads/x", "", false, {}},
      {All, "https://doubleclick.net/x", "", true, {}},
      {All, "https://a.b.DoubleClick.NET:8443/x", "", true, {}},
      {All, "https://a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.doubleclick.net/x", "", true, {}},
      {All, "https://a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.evil.example/x", "", true, M},
      {All, "https://doubleclick.net/ads/x", "doubleclick.net", true, {}}, // built in, on its own page
      {All, "https://googlesyndication.com/ads/x", "", false, {}},         // trusted beats built in
      {All, "https://pagead2.googlesyndication.com/x", "", true, {}},      // not its sub-domains
      {All, "https://net/x", "", false, {}},
      {All, "https://shop.example.com/x", "", false, {}}, // "com" listed: the top label never matches
      {All, "https://cdn.site.example/ads/b.png", "site.example", false, {}},
      {All, "https://cdn.site.example/ads/b.png", "SITE.Example", false, {}},
      {All, "https://cdn.site.example/ads/b.png", "m.cdn.site.example", false, {}},
      {All, "https://cdn.site.example/ads/b.png", "cdn.site.example", false, {}},
      {All, "https://cdn.site.example/ads/b.png", "www.site.example", true, {}},
      {All, "https://cdn.site.example/ads/b.png", "", true, {}},
      {All, "https://cdn.site.example/Path/ADS/b.png", "other.example", true, {}},
      {All, "https://cdn.site.example/x?q=1&AD_id=2", "other.example", true, {}},
      {All, "https://cdn.site.example/scripts/app.js", "other.example", false, {}},
      {All, "https://cdn.site.example/\xC3\x9C/x/ADS/y", "other.example", true, {}},     // not all ASCII
      {All, "https://cdn.site.example/trac\xE2\x84\xAA?x=1", "other.example", true, {}}, // Kelvin sign: k
      {All, "https://cdn.site.example/\xC3\x9C/app.js", "other.example", false, {}},
      {0, "https://cdn.site.example/ads/b.png", "other.example", true, {}}, // fragments need no switch
      {All, "https://evil.example/", "evil.example", true, M},
      {All, "https://x.y.evil.example/", "", true, M},
      {All & ~L1, "https://evil.example/", "", true, P},
      {L0, "https://evil.example/", "", false, {}},
      {0, "https://evil.example/", "", false, {}},
      {L1, "https://phish.example/", "", false, {}},
      {L2, "https://phish.example/", "", true, P},
      {L0, "https://www.casino.example/", "", true, G},
      {L1 | L2, "https://www.casino.example/", "", false, {}},
      {All, "https://trustedevil.example/", "", false, {}},
      {All, "https://sub.trustedevil.example/", "", true, M},
  };
  for (const Case &c : cases) {
    for (int n = 0; n < 3; ++n)
      blocker->SetListEnabled(n, (c.on >> n) & 1);
    const QString url = QString::fromUtf8(c.url);
    SCOPED_TRACE(std::string(c.url) + " from " + c.page + " lists " + std::to_string(c.on));
    EXPECT_EQ(blocker->ShouldBlock(url, QString::fromLatin1(c.page)), c.block);
    QString category = QStringLiteral("stale");
    EXPECT_EQ(blocker->IsMalwareOrPhishing(ExtractDomain(url), category), !c.category.isEmpty());
    EXPECT_EQ(category, c.category);
  }

  // The category test lowers its argument; the built-in set does not count.
  for (int n = 0; n < 3; ++n)
    blocker->SetListEnabled(n, true);
  QString category;
  EXPECT_TRUE(blocker->IsMalwareOrPhishing(QStringLiteral("EVIL.Example"), category));
  EXPECT_EQ(category, M);
  EXPECT_FALSE(blocker->IsMalwareOrPhishing(QStringLiteral("doubleclick.net"), category));
}

TEST_F(AdBlock, SwitchesAndTrustedDomainsPersist) {
  {
    TAdBlocker blocker(db);
    EXPECT_TRUE(blocker.GetListEnabled(0) && blocker.GetListEnabled(1) && blocker.GetListEnabled(2));
    EXPECT_TRUE(blocker.SponsoredFilterEnabled());
    blocker.UpdateListFromData(1, Hosts({"evil.example"}));
    blocker.SetListEnabled(1, false);
    blocker.SetSponsoredFilterEnabled(false);
    EXPECT_EQ(db.GetMeta(QStringLiteral("sponsored_filter"), QStringLiteral("x")), QStringLiteral("x"));
    blocker.SaveSponsoredFilter();
    blocker.AddToWhitelist(QStringLiteral("Mixed.Example"));
    blocker.AddToWhitelist(QStringLiteral("mixed.example"));
    blocker.AddToWhitelist(QStringLiteral("gone.example"));
    blocker.RemoveFromWhitelist(QStringLiteral("GONE.example"));
    blocker.RemoveFromWhitelist(QStringLiteral("absent.example"));
    EXPECT_TRUE(blocker.IsWhitelisted(QStringLiteral("MIXED.example")));
  }
  EXPECT_EQ(Column(QStringLiteral("SELECT key || '=' || value FROM meta")),
            QStringList({"blocklist_enabled_0=1", "blocklist_enabled_1=0", "blocklist_enabled_2=1",
                         "sponsored_filter=0"}));
  EXPECT_EQ(Column(QStringLiteral("SELECT domain FROM whitelist")), QStringList({"mixed.example"}));

  db.SetMeta(QStringLiteral("blocklist_enabled_2"), QStringLiteral("yes")); // anything but "1" is off
  TAdBlocker blocker(db);
  EXPECT_TRUE(blocker.GetListEnabled(0));
  EXPECT_FALSE(blocker.GetListEnabled(1));
  EXPECT_FALSE(blocker.GetListEnabled(2));
  EXPECT_FALSE(blocker.SponsoredFilterEnabled());
  EXPECT_EQ(blocker.GetWhitelistDomains(), QStringList({"mixed.example"}));
  // A list that is off at start-up is not loaded, although its rows stay.
  EXPECT_EQ(blocker.GetListInfo(1).DomainCount, 0);
  EXPECT_EQ(ListCount("malware"), 1);
  blocker.SetListEnabled(1, true);
  QString category;
  EXPECT_FALSE(blocker.IsMalwareOrPhishing(QStringLiteral("evil.example"), category));
}

TEST_F(AdBlock, UpdateListFromData) {
  TAdBlocker blocker(db);
  const TBlocklistInfo never = blocker.GetListInfo(2);
  EXPECT_EQ(never.Name, QStringLiteral("BlocklistProject Phishing"));
  EXPECT_TRUE(never.URL.startsWith(QStringLiteral("https://")));
  EXPECT_TRUE(never.Enabled);
  EXPECT_EQ(never.DomainCount, 0);
  EXPECT_FALSE(never.LastUpdate.isValid());
  EXPECT_FALSE(blocker.IsCacheFresh(2));

  const int before = Count(QStringLiteral("SELECT COUNT(*) FROM blocked_domains"));
  blocker.UpdateListFromData(3, Hosts({"x.example"}));
  blocker.UpdateListFromData(-1, Hosts({"x.example"}));
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM blocked_domains")), before);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM cache_meta")), 0);

  // A list that is off still takes the download in full.
  blocker.SetListEnabled(2, false);
  blocker.UpdateListFromData(2, Hosts(Numbered("p", 100) << "P0.example"));
  EXPECT_EQ(ListCount("phishing"), 100);
  EXPECT_TRUE(blocker.IsCacheFresh(2));
  TBlocklistInfo info = blocker.GetListInfo(2);
  EXPECT_FALSE(info.Enabled);
  EXPECT_EQ(info.DomainCount, 100);
  EXPECT_TRUE(info.LastUpdate.isValid());
  EXPECT_LT(qAbs(info.LastUpdate.secsTo(QDateTime::currentDateTime())), 60);
  EXPECT_EQ(blocker.BlockedDomainCount(), 420 + 100);
  blocker.SetListEnabled(2, true);
  QString category;
  EXPECT_TRUE(blocker.IsMalwareOrPhishing(QStringLiteral("www.p7.example"), category));

  // An error page, an empty body or a far smaller list leaves all as it was.
  const QString touched = CacheText(QStringLiteral("blocklist_phishing"));
  for (const QString &bad :
       {QStringLiteral("<html><body>Log in to the hotspot</body></html>"), QString(),
        QStringLiteral("# only comments\n127.0.0.1 localhost\n"), Hosts(Numbered("q", 9))}) {
    EXPECT_THROW(blocker.UpdateListFromData(2, bad), std::runtime_error);
    EXPECT_EQ(ListCount("phishing"), 100);
    EXPECT_EQ(CacheText(QStringLiteral("blocklist_phishing")), touched);
    EXPECT_EQ(blocker.GetListInfo(2).DomainCount, 100);
  }
  // A tenth of the stored list is still taken.
  blocker.UpdateListFromData(2, Hosts(Numbered("q", 10)));
  EXPECT_EQ(ListColumn("phishing"), [] {
    QStringList l = Numbered("q", 10);
    l.sort();
    return l;
  }());
  EXPECT_FALSE(blocker.IsMalwareOrPhishing(QStringLiteral("p7.example"), category));
  EXPECT_TRUE(blocker.IsMalwareOrPhishing(QStringLiteral("q7.example"), category));

  // The next start loads the stored list; an unreadable cache time reads as none.
  db.ExecSQL(
      QStringLiteral("UPDATE cache_meta SET last_update = 'soon' WHERE cache_key = 'blocklist_phishing'"));
  TAdBlocker next(db);
  EXPECT_EQ(next.GetListInfo(2).DomainCount, 10);
  EXPECT_FALSE(next.GetListInfo(2).LastUpdate.isValid());
  EXPECT_THROW(next.GetListInfo(3), std::out_of_range);
}

// A listed name and the addresses of its host meet in one form, whichever
// side writes a trailing dot, plainly or escaped.
TEST(AdBlockText, TrailingDotsAgree) {
  const std::vector<uint64_t> listed = TAdBlocker::ParseHostsData(u"0.0.0.0 x.example.\n0.0.0.0 y.example\n");
  const TDomainSet set = TDomainSet::Build({listed});
  for (const char16_t *url : {u"https://x.example/", u"https://x.example./", u"https://X.Example%2E/",
                              u"https://y.example./", u"https://sub.y.example%2e/a", u"y.example."})
    EXPECT_EQ(set.LookupDomainOrParent(ExtractDomain(QString::fromUtf16(url))), 1u)
        << QString::fromUtf16(url).toStdString();
}

TEST(AdBlockText, FilterRules) {
  struct Case {
    const char16_t *line;
    QStringList google, amazon, bolcom;
  } cases[] = {
      {u"google.*##.ad-box", {".ad-box"}, {}, {}},
      {u"www.google.*,~images.google.*##.ad-box", {".ad-box"}, {}, {}},
      {u"GOOGLE.*,www.google.*##div[data-text-ad]", {"div[data-text-ad]"}, {}, {}},
      {u"amazon.*,bol.com##.sponsored", {}, {".sponsored"}, {".sponsored"}},
      {u"read.amazon.*,google.*##.both", {".both"}, {".both"}, {}},
      {u"google.*## .keeps-its-blank", {" .keeps-its-blank"}, {}, {}},
      {u"##.no-domains", {}, {}, {}},
      {u"google.*##", {}, {}, {}},
      {u"||ads.example^$third-party", {}, {}, {}},
      {u"google.*#@#.exception", {}, {}, {}},
      {u"google.*#@##x", {}, {}, {}},
      {u"google.*#?#div:-abp-has(.x)", {}, {}, {}},
      {u"google.*#$#abort-on-property-read x", {}, {}, {}},
      {u"google.*##+js(set, x)", {}, {}, {}},
      {u"google.*##div:-ABP-contains(Ad)", {}, {}, {}},
      {u"google.*##div:matches-css(color: red)", {}, {}, {}},
      {u"google.com##.fixed-tld", {}, {}, {}},
      {u"~google.*##.excluded", {}, {}, {}},
      {u"! google.*##.comment", {}, {}, {}},
      {u"[Adblock Plus 2.0]", {}, {}, {}},
      // Selectors that could leave the style rule or the style element.
      {u"google.*##a{}body{display:none", {}, {}, {}},
      {u"google.*##div[style=\"x;y\"]", {}, {}, {}},
      {u"google.*##x</style><script>", {}, {}, {}},
      {u"google.*##@import", {}, {}, {}},
      {u"google.*##a/*", {}, {}, {}},
  };
  for (const Case &c : cases) {
    const TCosmeticSelectors s = TAdBlocker::ParseCosmeticRules(QStringView(c.line));
    SCOPED_TRACE(QString::fromUtf16(c.line).toStdString());
    EXPECT_EQ(s.Google, c.google);
    EXPECT_EQ(s.Amazon, c.amazon);
    EXPECT_EQ(s.Bolcom, c.bolcom);
  }

  // Duplicates across rules and in another case are held once, first spelling kept.
  const TCosmeticSelectors s = TAdBlocker::ParseCosmeticRules(
      u"google.*##.A\r\nwww.google.*##.a\nfoo.example,google.*##.b\n\n!x\ngoogle.*##.A");
  EXPECT_EQ(s.Google, QStringList({".A", ".b"}));
}

// Selectors whose tokens would run on into the rules behind them are refused;
// real list selectors with strings, escapes and nesting pass.
TEST(AdBlockText, SafeSelectors) {
  const struct {
    const char16_t *selector;
    bool safe;
  } cases[] = {
      {u".ad-box", true},
      {u"div[title=\"x\"] > .b", true},
      {u"a[href*='{']", false},          // braces refused even inside strings
      {u"div[data-x=\"a\\\"b\"]", true}, // escaped quote inside a string
      {u"#\\31 23", true},               // escape outside a string
      {u"div:not(.a):has(> span[id^=\"x\"])", true},
      {u"div[title=\"x]", false}, // string never closed
      {u"div[title='x]", false},
      {u"div[title=\"x\\\"]", false}, // closing quote escaped away
      {u".a\\", false},               // trailing escape
      {u"div[title=x", false},        // bracket never closed
      {u"div:not(.a", false},
      {u"div)(", false},
      {u"div[a)]", false},
      {u".a{color:red", false},
      {u".a;", false},
      {u"@media", false},
      {u".a</style>", false},
      {u".a/*", false},
      {u".a\n.b", false},
      {u"  ", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TAdBlocker::IsSafeSelector(QStringView(c.selector)), c.safe)
        << QString::fromUtf16(c.selector).toStdString();
}

TEST_F(AdBlock, ElementHiding) {
  {
    TAdBlocker blocker(db);
    EXPECT_EQ(blocker.GetCosmeticSelectorsCSS(QStringLiteral("www.google.nl")), QString());
    blocker.UpdateCosmeticListFromData(2, QStringLiteral("google.*##.x"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM cache_meta")), 0);

    blocker.UpdateCosmeticListFromData(0, QStringLiteral("google.*##.a\ngoogle.*###b\namazon.*##.s0"));
    blocker.UpdateCosmeticListFromData(1, QStringLiteral("bol.com##.nl\ngoogle.*##.A\namazon.*##.s1"));
    EXPECT_TRUE(blocker.IsCosmeticCacheFresh(0) && blocker.IsCosmeticCacheFresh(1));
    EXPECT_FALSE(blocker.IsCosmeticCacheFresh(2));

    const QString hide = QStringLiteral("{display:none!important}");
    EXPECT_EQ(blocker.GetCosmeticSelectorsCSS(QStringLiteral("WWW.Google.NL")), ".a" + hide + "#b" + hide);
    EXPECT_EQ(blocker.GetCosmeticSelectorsCSS(QStringLiteral("google.amazon.com")),
              ".a" + hide + "#b" + hide);
    EXPECT_EQ(blocker.GetCosmeticSelectorsCSS(QStringLiteral("www.amazon.de")), ".s0" + hide + ".s1" + hide);
    EXPECT_EQ(blocker.GetCosmeticSelectorsCSS(QStringLiteral("www.bol.com")), ".nl" + hide);
    EXPECT_EQ(blocker.GetCosmeticSelectorsCSS(QStringLiteral("example.com")), QString());

    // A new copy of list 0 replaces only what list 0 gave.
    blocker.UpdateCosmeticListFromData(0, QStringLiteral("amazon.*##.s0new"));
    EXPECT_EQ(blocker.GetCosmeticSelectorsCSS(QStringLiteral("google.de")), ".A" + hide);
    EXPECT_EQ(blocker.GetCosmeticSelectorsCSS(QStringLiteral("amazon.de")), ".s0new" + hide + ".s1" + hide);

    // An error page changes nothing, not even the cache time.
    const QString touched = CacheText(QStringLiteral("cosmetic_easylist"));
    blocker.UpdateCosmeticListFromData(0, QStringLiteral("<html>hotspot login</html>"));
    EXPECT_EQ(CacheText(QStringLiteral("cosmetic_easylist")), touched);
    EXPECT_EQ(blocker.GetCosmeticSelectorsCSS(QStringLiteral("amazon.de")), ".s0new" + hide + ".s1" + hide);
  }
  const QString amazon = CosmeticTarget("amazon");
  EXPECT_EQ(Column(QStringLiteral("SELECT target || ' ' || selector FROM cosmetic_filters")),
            QStringList({amazon + " .s0new", amazon + " .s1", CosmeticTarget("bolcom") + " .nl",
                         CosmeticTarget("google") + " .A"}));

  // The next start loads the table; rows of other targets and unsafe rows
  // are left out, and a first download of one list keeps the other's.
  db.ExecSQL(QStringLiteral("INSERT INTO cosmetic_filters VALUES ('other', '.o'), ('%1', 'a{}b')")
                 .arg(CosmeticTarget("google")));
  TAdBlocker next(db);
  const QString hide = QStringLiteral("{display:none!important}");
  EXPECT_EQ(next.GetCosmeticSelectorsCSS(QStringLiteral("google.de")), ".A" + hide);
  next.UpdateCosmeticListFromData(1, QStringLiteral("google.*##.fresh"));
  EXPECT_EQ(next.GetCosmeticSelectorsCSS(QStringLiteral("google.de")), ".A" + hide + ".fresh" + hide);
}

// Selectors longer or more deeply nested than any list's are skipped as a
// bad line is, wherever they come from; and a family takes its first
// selectors up to a count and a size, in the list, in the page's style sheet
// and after the next start. A :not( nested 100 000 deep crashed the engine;
// a million rules gave every search page tens of megabytes of style.
TEST_F(AdBlock, SelectorsBeyondTheBoundsAreSkipped) {
  // Levels of :not( around Inner.
  const auto nested = [](int levels, const QString &inner) {
    return "div" + QStringLiteral(":not(.a").repeated(levels) + inner + QString(levels, u')');
  };
  const struct {
    const char *what;
    QString selector;
    bool taken;
  } cases[] = {
      {"1024 characters", "." + QString(1023, u'a'), true},
      {"1025 characters", "." + QString(1024, u'a'), false},
      {"8 levels", nested(7, "[x]"), true},
      {"9 levels", nested(8, "[x]"), false},
      {":not( nested 100 000 deep", nested(100000, ""), false},
      {":is( nested a million deep", "div" + QString(":is(").repeated(1000000) + QString(1000000, u')'),
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TAdBlocker::IsSafeSelector(c.selector), c.taken);
    EXPECT_EQ(TAdBlocker::ParseCosmeticRules(QStringLiteral("google.*##.ok\ngoogle.*##") + c.selector).Google,
              c.taken ? QStringList({".ok", c.selector}) : QStringList({".ok"}));
  }

  // Full families: 2000 selectors, or 128 Ki characters of them.
  QString list;
  QStringList google, amazon;
  for (int i = 0; i < 2500; ++i) {
    const QString s = QStringLiteral(".g%1").arg(i);
    list += "google.*##" + s + "\n";
    if (i < 2000) google << s;
  }
  for (int i = 0; i < 200; ++i) {
    const QString s = QStringLiteral(".%1").arg(i, 4, 10, QChar(u'0')) + QString(1019, u'a');
    list += "amazon.*##" + s + "\n";
    if (i < 128) amazon << s;
  }
  list += "bol.com##.b\n";
  const QString hide = QStringLiteral("{display:none!important}");
  const auto css = [&hide](const QStringList &selectors) { return selectors.join(hide) + hide; };
  {
    TAdBlocker blocker(db);
    blocker.UpdateCosmeticListFromData(0, list);
    EXPECT_EQ(blocker.GetCosmeticSelectorsCSS(QStringLiteral("www.google.nl")), css(google));
    EXPECT_EQ(blocker.GetCosmeticSelectorsCSS(QStringLiteral("www.amazon.de")), css(amazon));
    EXPECT_EQ(blocker.GetCosmeticSelectorsCSS(QStringLiteral("www.bol.com")), ".b" + hide);
  }
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM cosmetic_filters")), 2000 + 128 + 1);
  // A table an older program filled beyond the bounds loads the same way.
  db.ExecSQL(QStringLiteral("INSERT INTO cosmetic_filters VALUES ('%1', '.late'), ('%2', '.late')")
                 .arg(CosmeticTarget("google"), CosmeticTarget("amazon")));
  TAdBlocker next(db);
  EXPECT_EQ(next.GetCosmeticSelectorsCSS(QStringLiteral("www.google.nl")).size(), css(google).size());
  EXPECT_FALSE(
      next.GetCosmeticSelectorsCSS(QStringLiteral("www.google.nl")).contains(QStringLiteral(".late")));
  EXPECT_FALSE(
      next.GetCosmeticSelectorsCSS(QStringLiteral("www.amazon.de")).contains(QStringLiteral(".late")));
}

// A store of the element-hiding table cut short part-way (the disk filled,
// the program ended) leaves the stored selectors whole and the list's cache
// time as it was: the next start loads the old selectors, the next refresh
// downloads the list again, and the next store clears what was left.
TEST_F(AdBlock, AnElementHidingStoreCutShortLeavesTheOldSelectors) {
  const QString hide = QStringLiteral("{display:none!important}");
  const QString stale = QStringLiteral("2026-01-01T00:00:00.000Z");
  {
    TAdBlocker first(db);
    first.UpdateCosmeticListFromData(0, QStringLiteral("google.*##.old\namazon.*##.old-a"));
  }
  db.ExecSQL(QStringLiteral("UPDATE cache_meta SET last_update = '%1'").arg(stale));
  // More rows than one batch takes.
  QString big;
  for (int i = 0; i < 2000; ++i)
    big += QStringLiteral("google.*##.g%1\n").arg(i);
  for (int i = 0; i < 1000; ++i)
    big += QStringLiteral("amazon.*##.a%1\n").arg(i);

  TAdBlocker blocker(db);
  {
    const TCutAfterChanges cut(db, 2500);
    blocker.UpdateCosmeticListFromData(0, big); // never raises
    EXPECT_GE(cut.Changes(), 2000);             // a batch was written before the cut
  }
  EXPECT_TRUE(blocker.GetCosmeticSelectorsCSS(QStringLiteral("www.google.nl")).startsWith(".g0" + hide));
  EXPECT_EQ(CacheText(QStringLiteral("cosmetic_easylist")), stale);
  EXPECT_FALSE(blocker.IsCosmeticCacheFresh(0));

  {
    TAdBlocker next(db);
    EXPECT_EQ(next.GetCosmeticSelectorsCSS(QStringLiteral("www.google.nl")), ".old" + hide);
    EXPECT_EQ(next.GetCosmeticSelectorsCSS(QStringLiteral("www.amazon.de")), ".old-a" + hide);
    EXPECT_FALSE(next.IsCosmeticCacheFresh(0));
    next.UpdateCosmeticListFromData(0, QStringLiteral("google.*##.new"));
    EXPECT_TRUE(next.IsCosmeticCacheFresh(0));
  }
  // The selectors loaded at start stay beside the list's until the other
  // list has come in; nothing of the store that was cut short is left.
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM cosmetic_filters")), 3);
  TAdBlocker third(db);
  EXPECT_EQ(third.GetCosmeticSelectorsCSS(QStringLiteral("www.google.nl")), ".new" + hide + ".old" + hide);
  EXPECT_EQ(third.GetCosmeticSelectorsCSS(QStringLiteral("www.amazon.de")), ".old-a" + hide);
}

// Decisions and reads of the store go on while the lists are replaced and
// while the window, and another connection to the same file, write settings:
// no decision is ever wrong and no read or write fails, whatever runs beside
// it (a write that starts while the connection still reads an older state
// can't wait and would fail at once).
TEST_F(AdBlock, ConcurrentUpdatesAndDecisions) {
  TAdBlocker blocker(db);
  const QStringList common = Numbered("c", 200);
  const QString a = Hosts(QStringList(common) << "always.example"
                                              << "only-a.example");
  const QString b = Hosts(QStringList(common) << "always.example"
                                              << "only-b.example");
  blocker.UpdateListFromData(1, a);
  blocker.UpdateCosmeticListFromData(0, QStringLiteral("google.*##.g"));
  TTavikDB other; // the same file, as a second program would have it

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::mutex errorLock;
  std::vector<std::string> errors;
  // A thread's error is counted instead of ending the program.
  auto guarded = [&](std::function<void()> body) {
    return [&, body] {
      try {
        body();
      } catch (const std::exception &e) {
        std::lock_guard<std::mutex> g(errorLock);
        errors.push_back(e.what());
      }
    };
  };
  constexpr int kRounds = 60;
  const std::vector<std::function<void()>> readers(4, [&] {
    const QString always = QStringLiteral("https://x.always.example/script.js");
    const QString sometimes = QStringLiteral("https://only-a.example/x.js");
    const QString clean = QStringLiteral("https://clean.example/app.js");
    while (!stop.load()) {
      QString category;
      if (!blocker.ShouldBlock(always, QString())) ++wrong;
      if (!blocker.IsMalwareOrPhishing(QStringLiteral("always.example"), category) || category != "Malware")
        ++wrong;
      if (blocker.ShouldBlock(clean, QStringLiteral("clean.example"))) ++wrong;
      blocker.ShouldBlock(sometimes, QString());
      if (blocker.GetCosmeticSelectorsCSS(QStringLiteral("google.nl")).isEmpty()) ++wrong;
      blocker.GetListInfo(1);
      blocker.IsCacheFresh(1);
      blocker.BlockedDomainCount();
    }
  });
  const std::vector<std::function<void()>> writers{
      [&] { // the refresh
        for (int i = 0; i < kRounds; ++i) {
          blocker.UpdateListFromData(1, i % 2 ? a : b);
          blocker.UpdateCosmeticListFromData(0, i % 2 ? QStringLiteral("google.*##.g")
                                                      : QStringLiteral("google.*##.h"));
          blocker.SetListEnabled(0, i % 2);
        }
      },
      [&] { // the window: settings, alone and in a transaction
        for (int i = 0; i < 4 * kRounds; ++i) {
          blocker.SetSponsoredFilterEnabled(i % 2);
          blocker.SaveSponsoredFilter();
          db.SetMeta(QStringLiteral("fontSize"), QString::number(9 + i % 3));
          db.BeginTransaction();
          db.SetMeta(QStringLiteral("menu"), QString::number(i));
          db.TouchCache(QStringLiteral("menu"));
          db.Commit();
        }
      },
      [&] { // another connection
        for (int i = 0; i < 8 * kRounds; ++i)
          other.SetMeta(QStringLiteral("other"), QString::number(i));
      },
  };
  std::vector<std::thread> readerThreads, writerThreads;
  for (const auto &r : readers)
    readerThreads.emplace_back(guarded(r));
  for (const auto &w : writers)
    writerThreads.emplace_back(guarded(w));
  for (auto &w : writerThreads)
    w.join();
  stop = true;
  for (auto &r : readerThreads)
    r.join();
  EXPECT_EQ(errors, std::vector<std::string>());
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(blocker.GetListInfo(1).DomainCount, 202);
  EXPECT_EQ(db.GetMeta(QStringLiteral("other"), QString()), QString::number(8 * kRounds - 1));
}

// The finished fingerprints kept beside the rows must never outvote them:
// rows changed by a program that knows nothing of the blob, a damaged blob,
// one of another format and a store without the blob table at all all load
// what the rows say.
TEST_F(AdBlock, StoredFingerprintsFollowTheRows) {
  const QStringList malware = Numbered("m", 300), phishing = Numbered("f", 200);
  {
    TAdBlocker first(db);
    first.UpdateListFromData(1, Hosts(malware));
    first.UpdateListFromData(2, Hosts(phishing));
  }
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM blocked_domains_fp WHERE ") + BlobsOfBoth()), 2);

  // What a blocker loaded from the rows alone decides, for listed names,
  // their sub-domains and names on no list.
  auto expectMatchesRows = [&](const char *what) {
    SCOPED_TRACE(what);
    const QSet<QString> m = [&] {
      auto l = ListColumn("malware");
      return QSet<QString>(l.begin(), l.end());
    }();
    const QSet<QString> f = [&] {
      auto l = ListColumn("phishing");
      return QSet<QString>(l.begin(), l.end());
    }();
    TAdBlocker blocker(db);
    QStringList probes = QStringList(malware) + phishing + Numbered("new", 5) + Numbered("none", 20);
    for (const QString &p : QStringList(probes))
      probes << QStringLiteral("www.") + p;
    for (const QString &p : probes) {
      const QString base = p.startsWith(QStringLiteral("www.")) ? p.mid(4) : p;
      const QString want = m.contains(base)   ? QStringLiteral("Malware")
                           : f.contains(base) ? QStringLiteral("Phishing")
                                              : QString();
      QString got;
      EXPECT_EQ(blocker.IsMalwareOrPhishing(p, got), !want.isEmpty()) << p.toStdString();
      EXPECT_EQ(got, want) << p.toStdString();
    }
    EXPECT_EQ(blocker.GetListInfo(1).DomainCount, m.size());
    EXPECT_EQ(blocker.GetListInfo(2).DomainCount, f.size());
    // Written again, so that the next start reads it.
    EXPECT_EQ(
        Count(QStringLiteral("SELECT COUNT(*) FROM blocked_domains_fp WHERE ") + BlobsOfBoth() +
              QStringLiteral(" AND format = 2 AND source IN (SELECT source FROM blocked_domains_fp_parts)")),
        2);
  };
  expectMatchesRows("as stored");

  const QString m = Slot("malware"), f = Slot("phishing");
  db.ExecSQL(QStringLiteral("INSERT INTO blocked_domains (domain, source) VALUES ('new0.example', '%1'), "
                            "('new1.example', '%2')")
                 .arg(m, f));
  db.ExecSQL(QStringLiteral("DELETE FROM blocked_domains WHERE domain IN ('m5.example', 'f5.example')"));
  db.ExecSQL(QStringLiteral("UPDATE blocked_domains SET source = '%1' WHERE domain = 'm6.example'").arg(f));
  expectMatchesRows("rows changed by another program");

  db.ExecSQL(
      QStringLiteral(
          "UPDATE blocked_domains_fp_parts SET fingerprints = substr(fingerprints, 9) WHERE source = '%1'")
          .arg(m));
  db.ExecSQL(
      QStringLiteral("UPDATE blocked_domains_fp SET checksum = checksum + 1 WHERE source = '%1'").arg(f));
  expectMatchesRows("damaged blobs");

  db.ExecSQL(QStringLiteral("UPDATE blocked_domains_fp_parts SET fingerprints = X'0102'"));
  expectMatchesRows("parts of the wrong length");

  db.ExecSQL(QStringLiteral("DELETE FROM blocked_domains_fp_parts WHERE source = '%1'").arg(m));
  db.ExecSQL(
      QStringLiteral("UPDATE blocked_domains_fp_parts SET part = part + 1 WHERE source = '%1'").arg(f));
  expectMatchesRows("parts missing");

  db.ExecSQL(QStringLiteral("UPDATE blocked_domains_fp SET fingerprints = X'0102', checksum = 0"));
  expectMatchesRows("blobs of the wrong length");

  db.ExecSQL(QStringLiteral("UPDATE blocked_domains_fp SET format = format + 1"));
  expectMatchesRows("blobs of another format");

  for (const char *sql : {"DROP TRIGGER blocked_domains_fp_insert", "DROP TRIGGER blocked_domains_fp_delete",
                          "DROP TRIGGER blocked_domains_fp_update", "DROP TABLE blocked_domains_fp"})
    db.ExecSQL(QString::fromLatin1(sql));
  db.ExecSQL(QStringLiteral("DELETE FROM blocked_domains WHERE domain = 'f7.example'"));
  expectMatchesRows("a store written before the blobs existed");
}

// A store written by an earlier version holds each list's fingerprints in
// one blob of the header row: it is read as it is (not rebuilt at every
// start), and the next update replaces it by parts.
TEST_F(AdBlock, AWholeBlobOfAnEarlierVersionIsRead) {
  const QStringList malware = Numbered("m", 300);
  {
    TAdBlocker first(db);
    first.UpdateListFromData(1, Hosts(malware));
  }
  // The blob as that version wrote it: the sorted fingerprints, little-endian.
  std::vector<uint64_t> fps;
  for (const QString &name : malware)
    fps.push_back(TDomainSet::Fingerprint(name));
  std::sort(fps.begin(), fps.end());
  uint64_t checksum = 0x9E3779B97F4A7C15ull ^ fps.size();
  QByteArray blob;
  for (const uint64_t fp : fps) {
    checksum = (checksum ^ fp) * 0xFF51AFD7ED558CCDull + (checksum >> 29);
    for (int b = 0; b < 8; ++b)
      blob.append(char(fp >> (8 * b)));
  }
  const QString slot = Slot("malware");
  db.ExecSQL(QStringLiteral("DELETE FROM blocked_domains_fp_parts"));
  db.ExecSQL(
      QStringLiteral("INSERT OR REPLACE INTO blocked_domains_fp (source, format, checksum, fingerprints) "
                     "VALUES ('%1', 1, %2, X'%3')")
          .arg(slot)
          .arg(int64_t(checksum))
          .arg(QString::fromLatin1(blob.toHex())));
  const QString header =
      QStringLiteral("SELECT format FROM blocked_domains_fp WHERE source = '%1'").arg(slot);
  QString category;
  {
    TAdBlocker blocker(db);
    EXPECT_EQ(blocker.GetListInfo(1).DomainCount, 300);
    EXPECT_TRUE(blocker.IsMalwareOrPhishing(QStringLiteral("www.m7.example"), category));
    EXPECT_FALSE(blocker.IsMalwareOrPhishing(QStringLiteral("f7.example"), category));
    EXPECT_EQ(Count(header), 1); // read, not rebuilt
    blocker.UpdateListFromData(1, Hosts(Numbered("n", 100)));
  }
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM blocked_domains_fp WHERE format = 1")), 0);
  TAdBlocker next(db);
  EXPECT_EQ(next.GetListInfo(1).DomainCount, 100);
  EXPECT_TRUE(next.IsMalwareOrPhishing(QStringLiteral("n7.example"), category));
  EXPECT_FALSE(next.IsMalwareOrPhishing(QStringLiteral("m7.example"), category));
}

namespace {

// Holds the writer of the store's connection inside its transaction, once
// it has written some rows, until Release.
struct TPausedWriter {
  sqlite3 *Handle = nullptr;
  std::mutex Lock;
  std::condition_variable Changed;
  bool Inside = false, Released = false, Armed = true;
  int64_t ChangesAtPause = 0;

  static int OnProgress(void *self) {
    auto &w = *static_cast<TPausedWriter *>(self);
    if (sqlite3_get_autocommit(w.Handle) || sqlite3_total_changes(w.Handle) < 1000) return 0;
    std::unique_lock<std::mutex> g(w.Lock);
    if (!w.Armed) return 0;
    w.Armed = false;
    w.Inside = true;
    w.ChangesAtPause = sqlite3_total_changes64(w.Handle);
    w.Changed.notify_all();
    w.Changed.wait(g, [&] { return w.Released; });
    return 0;
  }
  bool WaitInside() {
    std::unique_lock<std::mutex> g(Lock);
    return Changed.wait_for(g, std::chrono::seconds(60), [&] { return Inside; });
  }
  void Release() {
    std::lock_guard<std::mutex> g(Lock);
    Released = true;
    Changed.notify_all();
  }
};

} // namespace

// While a big list is being written, the user-interface thread's reads of
// the store go on: each finishes while the writer is still held inside its
// transaction, and sees the store as it was before.
TEST_F(AdBlock, ReadsDoNotWaitForAListBeingStored) {
  TAdBlocker blocker(db);
  blocker.UpdateListFromData(1, Hosts(Numbered("old", 50)));
  db.SetMeta(QStringLiteral("fontSize"), QStringLiteral("11"));

  TPausedWriter writer;
  writer.Handle = db.Connection().Handle();
  sqlite3_progress_handler(writer.Handle, 100, &TPausedWriter::OnProgress, &writer);
  std::thread refresh([&] { blocker.UpdateListFromData(1, Hosts(Numbered("new", 20000))); });
  ASSERT_TRUE(writer.WaitInside());

  // Each read runs on a thread of its own so that a read that waits for
  // the writer fails the test instead of hanging it (the writer is let go
  // then, so that the read can end).
  auto read = [&](auto f) {
    auto result = std::async(std::launch::async, f);
    const bool done = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!done) writer.Release();
    result.get();
    return done;
  };
  QString font, category;
  int oldRows = -1;
  TBlocklistInfo info;
  EXPECT_TRUE(read([&] { font = db.GetMeta(QStringLiteral("fontSize"), QStringLiteral("9")); }));
  EXPECT_TRUE(read([&] { oldRows = ListCount("malware"); }));
  EXPECT_TRUE(read([&] { info = blocker.GetListInfo(1); }));
  EXPECT_TRUE(read([&] { blocker.IsCacheFresh(1); }));
  {
    std::lock_guard<std::mutex> g(writer.Lock);
    EXPECT_FALSE(writer.Released); // all of the above happened inside the write
  }
  EXPECT_EQ(font, QStringLiteral("11"));
  EXPECT_EQ(oldRows, 50);
  EXPECT_EQ(info.DomainCount, 50);
  EXPECT_TRUE(blocker.IsMalwareOrPhishing(QStringLiteral("old7.example"), category));

  writer.Release();
  refresh.join();
  sqlite3_progress_handler(writer.Handle, 0, nullptr, nullptr);
  EXPECT_EQ(ListCount("malware"), 20000);
  EXPECT_FALSE(blocker.IsMalwareOrPhishing(QStringLiteral("old7.example"), category));
  EXPECT_TRUE(blocker.IsMalwareOrPhishing(QStringLiteral("new7.example"), category));
}

// A write of the user-interface thread made while a big list is being
// stored waits for a batch of its rows, not for the whole list: once it
// waits for the connection, it is committed after at most the rest of the
// batch under way, however late the scheduler runs either thread. (The
// write is a transaction, which takes the connection once; a lone statement
// takes it for its preparation and again for its run.)
TEST_F(AdBlock, WritesDoNotWaitForTheWholeList) {
  TAdBlocker blocker(db);
  constexpr int kNames = 60000;
  TPausedWriter writer;
  writer.Handle = db.Connection().Handle();
  // Read on the committing thread, which holds the handle then.
  struct TOrder {
    sqlite3 *Handle;
    std::atomic<int64_t> ChangesAtWrite{-1};
  } order{writer.Handle};
  static thread_local bool isWriteThread = false;
  sqlite3_commit_hook(
      writer.Handle,
      [](void *self) {
        auto &o = *static_cast<TOrder *>(self);
        if (isWriteThread) o.ChangesAtWrite = sqlite3_total_changes64(o.Handle);
        return 0;
      },
      &order);
  sqlite3_progress_handler(writer.Handle, 100, &TPausedWriter::OnProgress, &writer);
  std::thread refresh([&] { blocker.UpdateListFromData(1, Hosts(Numbered("w", kNames))); });
  ASSERT_TRUE(writer.WaitInside());

  auto write = std::async(std::launch::async, [&] {
    isWriteThread = true;
    db.BeginTransaction();
    db.SetMeta(QStringLiteral("fontSize"), QStringLiteral("12"));
    db.Commit();
  });
  // The writer is let go only once the write waits for the connection.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (db.Connection().LockWaiters() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool waited = db.Connection().LockWaiters() > 0;
  writer.Release();
  EXPECT_EQ(write.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  write.get();
  refresh.join();
  sqlite3_progress_handler(writer.Handle, 0, nullptr, nullptr);
  sqlite3_commit_hook(writer.Handle, nullptr, nullptr);

  ASSERT_TRUE(waited) << "the write never waited for the connection";
  ASSERT_GE(order.ChangesAtWrite.load(), writer.ChangesAtPause);
  // The rest of the batch, and the write's own row.
  EXPECT_LE(order.ChangesAtWrite - writer.ChangesAtPause, tvliststore::kBatchRows + 1);
  EXPECT_EQ(db.GetMeta(QStringLiteral("fontSize"), QString()), QStringLiteral("12"));
  EXPECT_EQ(ListCount("malware"), kNames);
}

// A big list stored while the user-interface thread keeps writing: the log
// that took the list's rows does not keep their megabytes. It shrinks again
// once copied into the file, during the store or at its end, whatever the
// writes meanwhile (those after the end stay in it).
TEST_F(AdBlock, TheLogShrinksAgainAfterAnUpdateUnderWrites) {
  TAdBlocker blocker(db);
  const QString wal = db.DBPath() + QStringLiteral("-wal");
  std::atomic<bool> done{false};
  std::thread refresh([&] {
    blocker.UpdateListFromData(1, Hosts(Numbered("w", 150000)));
    done = true;
  });
  std::vector<qint64> sizes; // after each write
  while (!done) {
    db.SetMeta(QStringLiteral("probe"), QString::number(sizes.size()));
    sizes.push_back(QFileInfo(wal).size());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  refresh.join();
  sizes.push_back(QFileInfo(wal).size());
  ASSERT_GT(sizes.size(), 10u);
  const auto largest = std::max_element(sizes.begin(), sizes.end());
  EXPECT_GT(*largest, 1 << 20); // the list went through the log
  EXPECT_LE(*std::min_element(largest, sizes.end()), 1 << 20) << "largest " << *largest;
  EXPECT_LE(sizes.back(), *largest / 2) << "largest " << *largest;
}

// A cancel while a big list is being stored (the program is closing) ends
// the store at the next batch, and the old list stays whole, in memory and
// at the next start.
TEST_F(AdBlock, ACancelEndsTheStoreAndKeepsTheOldList) {
  TAdBlocker blocker(db);
  blocker.UpdateListFromData(1, Hosts(Numbered("old", 50)));
  constexpr int kNames = 100000;
  std::atomic<bool> cancel{false};
  TPausedWriter writer;
  writer.Handle = db.Connection().Handle();
  sqlite3_progress_handler(writer.Handle, 100, &TPausedWriter::OnProgress, &writer);
  std::string error;
  std::thread refresh([&] {
    try {
      blocker.UpdateListFromData(1, Hosts(Numbered("new", kNames)), &cancel);
    } catch (const std::exception &e) {
      error = e.what();
    }
  });
  ASSERT_TRUE(writer.WaitInside());
  cancel = true;
  writer.Release();
  refresh.join();
  sqlite3_progress_handler(writer.Handle, 0, nullptr, nullptr);
  EXPECT_EQ(error, "the list update was cancelled");
  // The batch under way and the clean-up, not the rest of the list.
  EXPECT_LT(sqlite3_total_changes64(writer.Handle) - writer.ChangesAtPause, kNames / 10);

  QString category;
  EXPECT_EQ(ListCount("malware"), 50);
  EXPECT_EQ(blocker.GetListInfo(1).DomainCount, 50);
  EXPECT_TRUE(blocker.IsMalwareOrPhishing(QStringLiteral("old7.example"), category));
  EXPECT_FALSE(blocker.IsMalwareOrPhishing(QStringLiteral("new7.example"), category));
  EXPECT_EQ(TAdBlocker(db).GetListInfo(1).DomainCount, 50);
}

// An update cut short half-way through its rows (the program ended, the
// disk filled) leaves the old list whole, in memory and at the next start;
// the next update clears what it left behind.
TEST_F(AdBlock, AnUpdateCutShortLeavesTheOldList) {
  TAdBlocker blocker(db);
  blocker.UpdateListFromData(1, Hosts(Numbered("old", 50)));
  {
    const TCutAfterChanges cut(db, 10000);
    EXPECT_THROW(blocker.UpdateListFromData(1, Hosts(Numbered("new", 20000))), std::exception);
  }
  // Batches of the new rows were written before the cut.
  EXPECT_GT(Count(QStringLiteral("SELECT COUNT(*) FROM blocked_domains WHERE source <> 'builtin'")),
            50 + 1000);

  QString category;
  EXPECT_EQ(ListCount("malware"), 50);
  EXPECT_TRUE(blocker.IsMalwareOrPhishing(QStringLiteral("old7.example"), category));
  EXPECT_FALSE(blocker.IsMalwareOrPhishing(QStringLiteral("new7.example"), category));
  TAdBlocker next(db);
  EXPECT_EQ(next.GetListInfo(1).DomainCount, 50);
  EXPECT_TRUE(next.IsMalwareOrPhishing(QStringLiteral("old7.example"), category));
  EXPECT_FALSE(next.IsMalwareOrPhishing(QStringLiteral("new7.example"), category));

  next.UpdateListFromData(1, Hosts(Numbered("new", 300)));
  EXPECT_TRUE(next.IsMalwareOrPhishing(QStringLiteral("new7.example"), category));
  EXPECT_EQ(ListCount("malware"), 300);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM blocked_domains WHERE source <> 'builtin'")), 300);
  TAdBlocker third(db);
  EXPECT_EQ(third.GetListInfo(1).DomainCount, 300);
}

// The store moved to another file while a list is being written: the rows
// written so far stay behind in the old file, so the update must not go on
// into the new one. Whichever comes first, the list in memory is the list
// stored, whole.
TEST_F(AdBlock, AStoreMovedDuringAnUpdateKeepsAWholeList) {
  const QString original = db.DBPath();
  const QString moved = original + QStringLiteral(".moved");
  struct TMoveBack {
    TTavikDB &Db;
    QString Path;
    ~TMoveBack() {
      if (Db.DBPath() != Path) Db.MoveDatabase(Path);
    }
  } moveBack{db, original};
  TAdBlocker blocker(db);
  blocker.UpdateListFromData(1, Hosts(Numbered("old", 50)));

  TPausedWriter writer;
  writer.Handle = db.Connection().Handle();
  sqlite3_progress_handler(writer.Handle, 100, &TPausedWriter::OnProgress, &writer);
  bool failed = false;
  std::thread refresh([&] {
    try {
      blocker.UpdateListFromData(1, Hosts(Numbered("new", 20000)));
    } catch (const std::exception &) {
      failed = true;
    }
  });
  ASSERT_TRUE(writer.WaitInside());
  std::string moveError;
  std::thread move([&] {
    try {
      db.MoveDatabase(moved);
    } catch (const std::exception &e) {
      moveError = e.what();
    }
  });
  writer.Release();
  move.join();
  refresh.join();
  EXPECT_EQ(moveError, "");
  EXPECT_EQ(db.DBPath(), moved);

  const int inMemory = blocker.GetListInfo(1).DomainCount;
  EXPECT_EQ(inMemory, failed ? 50 : 20000);
  EXPECT_EQ(ListCount("malware"), inMemory);
  EXPECT_EQ(TAdBlocker(db).GetListInfo(1).DomainCount, inMemory);
  // Big enough to replace either outcome: at least a tenth of 20 000.
  blocker.UpdateListFromData(1, Hosts(Numbered("next", 2500)));
  EXPECT_EQ(TAdBlocker(db).GetListInfo(1).DomainCount, 2500);
}
