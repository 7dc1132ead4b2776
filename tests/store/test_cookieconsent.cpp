#include "platform/zip_builder.h"
#include "store/tv_boundedjson.h"
#include "store/tv_cookieconsent.h"
#include "store/tv_database.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

using tvtest::BuildZip;
using tvtest::ZipEntrySpec;

namespace {

QByteArray ReadFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

const QByteArray kBom("\xEF\xBB\xBF");
const QString kSite = QStringLiteral("https://site.test/page");

class CookieConsent : public ::testing::Test {
protected:
  void SetUp() override {
    db.ExecSQL("DELETE FROM meta");
    db.ExecSQL("DELETE FROM cache_meta");
    path = dir.filePath("consent_rules.json");
  }
  TTavikDB db;
  QTemporaryDir dir;
  QString path;
};

std::vector<uint8_t> RuleArchive() {
  const std::string base = "collection-main/rules/autoconsent/";
  std::string deep;
  for (int i = 0; i < 1000; ++i)
    deep += "[";
  deep += std::string(1000, ']');
  return BuildZip(
      {
          {"collection-main/", "", false, false},
          {base + "b.json",
           "{\"extra\":1,\"optIn\":[{\"click\":\"#ok\"}],\"name\":\"B\xC3\xA9\","
           "\"prehideSelectors\":[],\"detectCmp\":[{\"exists\":\"#b\"}]}",
           true, true},
          {base + "c.JSON", "{\"name\":\"upper\"}", false, false},
          {"collection-main/rules/other/d.json", "{\"name\":\"elsewhere\"}", false, false},
          {base + "bad.json", "not json", false, false},
          {base + "array.json", "[1,2]", false, false},
          {base + "deep.json", "{\"name\":\"deep\",\"detectCmp\":" + deep + "}", true, false},
          {base + "a.json",
           "\xEF\xBB\xBF{\n  \"runContext\": {\"main\": false},\n  \"detectPopup\": "
           "[{\"visible\": \"#a\", \"check\": \"all\"}],\n  \"prehideSelectors\": [\"#x\"],\n"
           "  \"name\": \"a\\u0001\\u2028\"\n}",
           false, false},
          {base + "noname.json", "{\"detectCmp\":null}", true, true},
          {base + "latin1.json", "{\"name\":\"x\xFF\"}", false, false},
      },
      "archive comment");
}

const char kExpectedRules[] =
    "[{\"name\":\"B\\u00e9\",\"d\":[{\"exists\":\"#b\"}],\"i\":[{\"click\":\"#ok\"}]},"
    "{\"name\":\"a\\u0001\\u2028\",\"p\":[\"#x\"],\"dp\":[{\"visible\":\"#a\",\"check\":\"all\"}],"
    "\"rc\":{\"main\":false}},"
    "{\"name\":\"\",\"d\":null},"
    "{\"name\":\"x\\ufffd\"}]";

} // namespace

TEST_F(CookieConsent, NothingBeforeTheFirstDownload) {
  TCookieConsent consent(db, path);
  EXPECT_TRUE(consent.Enabled());
  EXPECT_EQ(consent.RuleCount(), 0);
  EXPECT_EQ(consent.RulesJSON(), "[]");
  EXPECT_EQ(consent.BuildConsentJS(kSite), "");
  EXPECT_FALSE(consent.IsCacheFresh());
  EXPECT_FALSE(consent.LastUpdate().isValid());

  consent.StoreEnabled(false);
  EXPECT_EQ(db.GetMeta("consent_enabled", "?"), "0");
  EXPECT_FALSE(TCookieConsent(db, path).Enabled());
  consent.SetEnabled(true);
  EXPECT_EQ(db.GetMeta("consent_enabled", "?"), "1");

  db.SetMeta("consent_rules_updated", "yesterday");
  EXPECT_FALSE(consent.LastUpdate().isValid());
}

TEST_F(CookieConsent, RuleFileFromArchive) {
  TCookieConsent consent(db, path);
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  consent.UpdateFromZip(RuleArchive());
  EXPECT_EQ(ReadFile(path), kBom + QByteArray(kExpectedRules));
  EXPECT_EQ(consent.RulesJSON(), kExpectedRules);
  EXPECT_EQ(consent.RuleCount(), 4);
  EXPECT_TRUE(consent.IsCacheFresh());
  EXPECT_GE(consent.LastUpdate(), before);
  EXPECT_LE(consent.LastUpdate(), QDateTime::currentDateTime());

  TCookieConsent next(db, path); // next start reads the file
  EXPECT_EQ(next.RulesJSON(), kExpectedRules);
  EXPECT_EQ(next.RuleCount(), 4);
}

TEST_F(CookieConsent, ArchiveWithoutRulesKeepsWhatWasThere) {
  TCookieConsent consent(db, path);
  consent.UpdateFromZip(RuleArchive());
  db.SetMeta("consent_rules_updated", "2026-01-01T00:00:00.000Z");
  db.ExecSQL("DELETE FROM cache_meta");
  const QByteArray file = ReadFile(path);

  consent.UpdateFromZip(BuildZip({{"x/rules/autoconsent/README.md", "#", false, false},
                                  {"x/rules/autoconsent/bad.json", "[]", false, false}}));
  EXPECT_THROW(consent.UpdateFromZip(std::vector<uint8_t>(64, 0x50)), std::runtime_error);
  EXPECT_THROW(consent.UpdateFromZip(
                   BuildZip({{"x/rules/autoconsent/big.json", std::string(17 << 20, ' '), true, false}})),
               std::runtime_error);
  EXPECT_EQ(ReadFile(path), file);
  EXPECT_EQ(consent.RuleCount(), 4);
  EXPECT_EQ(db.GetMeta("consent_rules_updated", ""), "2026-01-01T00:00:00.000Z");
  EXPECT_FALSE(consent.IsCacheFresh());
}

TEST_F(CookieConsent, FailedWriteRaisesAfterTheSwap) {
  WriteFile(dir.filePath("file"), "x");
  TCookieConsent consent(db, dir.filePath("file/consent_rules.json"));
  EXPECT_THROW(consent.UpdateFromZip(RuleArchive()), std::runtime_error);
  EXPECT_EQ(consent.RuleCount(), 4);
  EXPECT_FALSE(consent.IsCacheFresh());
  EXPECT_EQ(db.GetMeta("consent_rules_updated", "none"), "none");
}

// Whatever the file holds, only a re-serialised array of rule objects goes
// into the page script.
TEST_F(CookieConsent, RuleFileContentAndScriptValue) {
  struct Case {
    const char *file;
    int count;
    const char *pageValue; // nullptr: no script at all
  } cases[] = {
      {"[]", 0, nullptr},
      {"alert(document.cookie)", 0, nullptr},
      {"{\"name\":\"x\"}", 0, nullptr},
      {"[{\"name\":\"x\"}", 0, nullptr},
      {"\xEF\xBB\xBF[{\"name\":\"x\"}]", 1, "[{\"name\":\"x\"}]"},
      {"[ {\"name\" : \"\xC3\xA9\xE2\x80\xA8\"} ]", 1, "[{\"name\":\"\\u00e9\\u2028\"}]"},
      {"[1,null,{\"name\":\"x\"},\"});alert(1);({\"]", 4, "[{\"name\":\"x\"}]"},
      {"[ ]", 0, "[]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(path, c.file);
    TCookieConsent consent(db, path);
    EXPECT_EQ(consent.RulesJSON(), QString::fromUtf8(c.file).remove(QChar(0xFEFF)));
    EXPECT_EQ(consent.RuleCount(), c.count);
    const QString js = consent.BuildConsentJS(kSite);
    if (!c.pageValue) {
      EXPECT_EQ(js, "");
      continue;
    }
    EXPECT_TRUE(js.contains("var D=" + QString(c.pageValue) + ";")) << js.toStdString();
  }
}

TEST_F(CookieConsent, ScriptText) {
  TCookieConsent consent(db, path);
  consent.UpdateFromZip(RuleArchive());
  const QString js = consent.BuildConsentJS(kSite);
  EXPECT_TRUE(js.startsWith("(function(){if(window._tavikConsent===true)return;"));
  EXPECT_TRUE(js.endsWith("})();"));
  EXPECT_FALSE(js.contains('\n') || js.contains('\r'));
  // The rule for frames only is not the page's.
  EXPECT_TRUE(js.contains("var D=[{\"name\":\"B\\u00e9\",\"d\":[{\"exists\":\"#b\"}],"
                          "\"i\":[{\"click\":\"#ok\"}]},{\"name\":\"\",\"d\":null},"
                          "{\"name\":\"x\\ufffd\"}];"))
      << js.toStdString();
  // Built-in rules ahead of the downloaded ones, phrases in their order.
  qsizetype at = 0;
  for (const char *name :
       {"\"onetrust\"", "\"cookiebot\"", "\"didomi\"", "\"sourcepoint\"", "\"quantcast\"", "\"bbc\"",
        "var D=", "\"accept all\"", "\"alles accepteren\"", "\"ja, ik ga akkoord\""}) {
    const qsizetype next = js.indexOf(name, at);
    EXPECT_GT(next, at) << name;
    at = next;
  }
  consent.StoreEnabled(false);
  EXPECT_EQ(consent.BuildConsentJS(kSite), "");
}

namespace {

// The names of the downloaded rules a script hands its page.
QStringList RuleNamesIn(const QString &js) {
  const qsizetype from = js.indexOf("var D=") + 6, to = js.indexOf(";var R=");
  QStringList names;
  const QJsonDocument rules = QJsonDocument::fromJson(js.mid(from, to - from).toUtf8());
  for (const QJsonValue &rule : rules.array())
    names << rule.toObject().value("name").toString();
  return names;
}

// A rule that checks Count selectors ("#s1", ...).
std::string SelectorsRule(const std::string &name, int count) {
  std::string list;
  for (int i = 0; i < count; ++i)
    list += (i ? ",\"#s" : "\"#s") + std::to_string(i) + "\"";
  return R"({"name":")" + name + R"(","d":[{"exists":[)" + list + "]}]}";
}

} // namespace

// A page gets only the downloaded rules that apply to it, each without its
// run context: no address pattern is left for the page to run. Patterns are
// matched here within a step bound; one beyond the bound, one that does not
// compile or one that could lift the bound leaves its rule out. So does a
// rule with more selectors than one rule may check, and, in archive order,
// a rule past what one page may check.
TEST_F(CookieConsent, APageGetsOnlyTheRulesThatApplyToItWithinTheBounds) {
  // Longer than any real pattern, and matching the address.
  std::string longPattern = "^https://site\\\\.test/";
  for (int i = 0; i < 260; ++i)
    longPattern += "(x?)";
  const struct {
    std::string runContext; // "" for none
    std::string url;
    bool handed;
  } cases[] = {
      {"", "https://site.test/", true},
      {R"({"urlPattern":"^https?://(www\\.)?site\\.test/"})", "https://www.site.test/a", true},
      {R"({"urlPattern":"^https?://(www\\.)?site\\.test/"})", "https://other.test/site.test/", false},
      {R"x({"urlPattern":"^https://site\\.test/(?!login)"})x", "https://site.test/home", true},
      {R"x({"urlPattern":"^https://site\\.test/(?!login)"})x", "https://site.test/login", false},
      {R"({"urlPattern":"(a"})", "https://site.test/(a", false},
      {R"({"urlPattern":"^(.*.*)*X$"})", "https://site.test/" + std::string(40, 'a') + "X", true},
      {R"({"urlPattern":"^(.*.*)*X$"})", "https://site.test/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {R"({"urlPattern":"^(.*.*)*X$"})", "https://site.test/" + std::string(40, 'a') + "Xb", false},
      {R"({"urlPattern":"(*LIMIT_MATCH=100000000)^(.*.*)*X$"})", "https://site.test/X", false},
      {R"({"urlPattern":")" + longPattern + R"("})", "https://site.test/", false},
      {R"({"urlPattern":123})", "https://site.test/123", true},
      {R"({"urlPattern":123})", "https://site.test/", false},
      {R"({"urlPattern":{"x":1}})", "https://site.test/", false},
      {R"({"urlPattern":null})", "https://site.test/", true},
      {R"({"main":false})", "https://site.test/", false},
      {R"({"main":true,"frame":true})", "https://site.test/", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.runContext + " " + c.url);
    const std::string rc = c.runContext.empty() ? "" : R"("rc":)" + c.runContext + ",";
    WriteFile(path, QByteArray::fromStdString(R"([{"name":"r",)" + rc + R"("d":[{"exists":"#b"}]}])"));
    TCookieConsent consent(db, path);
    const QString js = consent.BuildConsentJS(QString::fromStdString(c.url));
    ASSERT_FALSE(js.isEmpty()) << "the built-in rules and the fallback always run";
    EXPECT_EQ(RuleNamesIn(js), c.handed ? QStringList{"r"} : QStringList{});
    EXPECT_FALSE(js.contains("\"rc\""));
    EXPECT_FALSE(js.contains("urlPattern"));
  }

  // A rule set holds 1000 patterns at most; a rule with a pattern past them
  // is left out, one without a pattern is not.
  {
    std::string rules = "[";
    for (int i = 0; i < 1001; ++i)
      rules += R"({"name":"p)" + std::to_string(i) + R"(","rc":{"urlPattern":"site"}},)";
    rules += R"({"name":"free"}])";
    WriteFile(path, QByteArray::fromStdString(rules));
    TCookieConsent consent(db, path);
    const QStringList names = RuleNamesIn(consent.BuildConsentJS(kSite));
    ASSERT_EQ(names.size(), 1001);
    EXPECT_EQ(names[999], "p999");
    EXPECT_EQ(names.last(), "free");
  }

  // Selector uses, each of a list counted: 128 in one rule at most, 3000
  // for one page; rules past that are left out, later smaller ones not.
  std::string rules = "[" + SelectorsRule("a", 128) + "," + SelectorsRule("b", 129) + "," +
                      R"({"name":"c","d":[{"exists":")" + std::string(128, ',') + R"("}]},)" +
                      R"({"name":"steps","d":[{"exists":"#x"}],"dp":[{"visible":["#h","#i"]}],)"
                      R"("i":[{"if":{"exists":"#a,#b"},"then":[{"click":"#c"}],"else":[{"hide":["#d"]}]}]})";
  for (int i = 0; i < 25; ++i)
    rules += "," + SelectorsRule("many" + std::to_string(i), 120);
  rules += "," + SelectorsRule("small", 10) + "]";
  WriteFile(path, QByteArray::fromStdString(rules));
  TCookieConsent consent(db, path);
  const QStringList names = RuleNamesIn(consent.BuildConsentJS(kSite));
  // a: 128; steps: 1 + 2 + 2 + 1 + 1 = 7; many0..many22: 23 x 120 = 2760,
  // 2895 in all; small: 10.
  QStringList expected{"a", "steps"};
  for (int i = 0; i < 23; ++i)
    expected << QString("many%1").arg(i);
  expected << "small";
  EXPECT_EQ(names, expected);
}

namespace {

// A rule file of about Size bytes whose compact form is as large: a long
// list of accept steps.
std::string LongRule(size_t size) {
  std::string steps;
  while (steps.size() < size)
    steps += "{\"click\":\"#a\"},";
  steps.pop_back();
  return "{\"name\":\"long\",\"optIn\":[" + steps + "]}";
}

// A rule file of about Size bytes whose compact form is as large, cheaply
// parsed: the bulk is its name.
std::string LongNamedRule(size_t size) {
  return "{\"name\":\"" + std::string(size, 'n') + "\"}";
}

// A rule file of about Size bytes whose compact form is tiny: the bulk is in
// a key that compacting drops.
std::string PaddedRule(size_t size) {
  return "{\"name\":\"padded\",\"notes\":\"" + std::string(size, 'n') + "\"}";
}

std::vector<ZipEntrySpec> Many(int count, const std::string &body) {
  std::vector<ZipEntrySpec> out;
  for (int i = 0; i < count; ++i)
    out.push_back({"c-main/rules/autoconsent/r" + std::to_string(i) + ".json", body, true, false});
  return out;
}

// Resident and peak resident bytes of this process.
size_t ResidentBytes() {
  long pages = 0, resident = 0;
  FILE *f = std::fopen("/proc/self/statm", "r");
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}
size_t PeakResidentBytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return size_t(u.ru_maxrss) * 1024;
}

// Freed blocks stay resident in the sanitizer's quarantine.
constexpr bool kMeasureMemory = !tvtest::kAddressSanitizer;

} // namespace

// An archive beyond any of the bounds is refused whole, early and cheaply:
// the rules, their file and the update time stay as they were. So does an
// update that is cancelled.
TEST_F(CookieConsent, OversizedArchivesAreRefusedWhole) {
  const struct {
    const char *what;
    std::vector<ZipEntrySpec> entries;
    bool cancelled;
  } cases[] = {
      {"one huge rule file", Many(1, LongRule(15 << 20)), false},
      {"rule files too large together", Many(20, PaddedRule(900 << 10)), false},
      {"one compacted rule too large", Many(1, LongNamedRule(600 << 10)), false},
      {"compacted rules too large together", Many(20, LongNamedRule(250 << 10)), false},
      {"a page script of more than half a megabyte", Many(3, LongNamedRule(200 << 10)), false},
      {"cancelled", Many(3, "{\"name\":\"x\"}"), true},
  };
  TCookieConsent consent(db, path);
  consent.UpdateFromZip(RuleArchive());
  db.SetMeta("consent_rules_updated", "2026-01-01T00:00:00.000Z");
  const QByteArray file = ReadFile(path);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> archive = BuildZip(c.entries);
    const std::atomic<bool> cancel{c.cancelled};
    const size_t resident = ResidentBytes(), peak = PeakResidentBytes();
    EXPECT_THROW(consent.UpdateFromZip(archive, &cancel), std::runtime_error);
    if (kMeasureMemory) {
      EXPECT_LE(PeakResidentBytes(), std::max(peak, resident + (128u << 20)));
    }
    EXPECT_EQ(consent.RuleCount(), 4);
    EXPECT_EQ(ReadFile(path), file);
    EXPECT_EQ(db.GetMeta("consent_rules_updated", ""), "2026-01-01T00:00:00.000Z");
  }
  // Just inside the bounds is still taken.
  consent.UpdateFromZip(BuildZip(Many(2, LongNamedRule(200 << 10))));
  EXPECT_EQ(consent.RuleCount(), 2);
}

// A rules file larger than any update writes is not read at start.
TEST_F(CookieConsent, OversizedRulesFileIsNotLoaded) {
  std::string rules = "[";
  while (rules.size() < (5u << 20))
    rules += "{\"name\":\"x\"},";
  rules.back() = ']';
  WriteFile(path, QByteArray::fromStdString(rules));
  TCookieConsent consent(db, path);
  EXPECT_EQ(consent.RuleCount(), 0);
  EXPECT_EQ(consent.RulesJSON(), "[]");
  EXPECT_EQ(consent.BuildConsentJS(kSite), "");
}

namespace {

// An object of Count keys "k0", "k1", ...
std::string ManyKeys(int count) {
  std::string out = "{";
  for (int i = 0; i < count; ++i)
    out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  return out + "}";
}

} // namespace

// Objects with more keys than any real rule holds are refused wherever they
// sit, in the archive and in the rules file read at start, and so are rule
// files of more values than any real one; at the bounds they are taken.
// Before the bounds each key was inserted by a scan of the keys before it,
// so such a rule cost seconds on every start.
TEST_F(CookieConsent, RulesWithManyKeysAreSkipped) {
  // A rule of Count values in all: itself, its name, a list and zeros.
  const auto values = [](int count) {
    std::string zeros;
    for (int i = 0; i < count - 3; ++i)
      zeros += i ? ",0" : "0";
    return "{\"name\":\"r\",\"optOut\":[" + zeros + "]}";
  };
  const struct {
    const char *what;
    std::string rule;
    bool kept;
    bool keptAtStart; // the rules file holds only what an update kept; its size bounds its values
  } cases[] = {
      {"64 keys in detectCmp", "{\"name\":\"r\",\"detectCmp\":[" + ManyKeys(64) + "]}", true, true},
      {"65 keys in detectCmp", "{\"name\":\"r\",\"detectCmp\":[" + ManyKeys(65) + "]}", false, false},
      {"65 keys in a dropped key", "{\"name\":\"r\",\"optOut\":" + ManyKeys(65) + "}", false, false},
      {"65 keys at the top", ManyKeys(65), false, false},
      {"28334 keys", "{\"name\":\"r\",\"detectCmp\":" + ManyKeys(28334) + "}", false, false},
      {"16384 values", values(16384), true, true},
      {"16385 values", values(16385), false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    {
      TCookieConsent consent(db, path);
      consent.UpdateFromZip(BuildZip({{"c-main/rules/autoconsent/a.json", "{\"name\":\"a\"}"},
                                      {"c-main/rules/autoconsent/r.json", c.rule, true}}));
      EXPECT_EQ(consent.RuleCount(), c.kept ? 2 : 1);
    }
    WriteFile(path, QByteArray::fromStdString("[{\"name\":\"a\"}," + c.rule + "]"));
    TCookieConsent atStart(db, path);
    EXPECT_EQ(atStart.RuleCount(), c.keptAtStart ? 2 : 0);
    EXPECT_EQ(atStart.BuildConsentJS(kSite).isEmpty(), !c.keptAtStart);
  }
}

// The parse itself stops at a breach and at a cancel, not only the loop
// around it: one large rule file can't hold up an update that was cancelled.
TEST(BoundedJson, StopsAtABreachAndAtCancel) {
  const TJsonBounds bounds{3, 2};
  const struct {
    const char *text;
    bool parsed;
  } cases[] = {
      {"{\"b\":1,\"a\":[{\"y\":2,\"x\":3}]}", true},
      {"{\"b\":1,\"a\":2,\"c\":3}", false},
      {"[[[[1]]]]", false},
      {"[{\"a\":1,\"b\":2},{\"a\":1,\"b\":2}]", true},
      {"{\"a\":{\"a\":1,\"b\":2,\"c\":3}}", false},
      {"{\"a\":1,", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = ParseBoundedJson(c.text, bounds);
    ASSERT_EQ(value.has_value(), c.parsed);
    // Keys keep their order.
    if (value) {
      EXPECT_EQ(value->dump(), c.text);
    }
  }
  std::string big = "[";
  for (int i = 0; i < 100000; ++i)
    big += "{\"a\":1},";
  big.back() = ']';
  EXPECT_FALSE(ParseBoundedJson(big, TJsonBounds{200, 64, 199999}).has_value());
  EXPECT_TRUE(ParseBoundedJson(big, TJsonBounds{200, 64, 200001}).has_value());
  const std::atomic<bool> off{false}, on{true};
  EXPECT_TRUE(ParseBoundedJson(big, TJsonBounds{}, &off).has_value());
  EXPECT_THROW(ParseBoundedJson(big, TJsonBounds{}, &on), EJsonParseCancelled);
}
