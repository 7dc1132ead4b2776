// The consent page script run in the web engine against fixture pages.
#include "platform/webview/web_test_support.h"
#include "platform/zip_builder.h"
#include "store/tv_cookieconsent.h"
#include "store/tv_database.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QUrl kPageUrl(QStringLiteral("https://fixture.test/consent/page.html"));

// The fixture's own helper: buttons record their clicks on <body>.
const char kHelpers[] = "<script>function mark(x){var b=document.body;"
                        "b.dataset.clicked=(b.dataset.clicked?b.dataset.clicked+',':'')+x;}</script>";

// Shows Body with the fixture's helper at the fixture's address.
bool Show(tvtest::TestPage &page, const QString &body) {
  return page.Load("<!DOCTYPE html><html><head>" + QString(kHelpers) + "</head><body>" + body +
                       "</body></html>",
                   kPageUrl);
}

// The page's click record once Condition holds (or after the time limit).
QString ClicksWhen(tvtest::TestPage &page, const QString &condition, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs && !page.Eval(condition).toBool())
    tvtest::Pump(100);
  return page.Eval("document.body.dataset.clicked||''").toString();
}

class ConsentScript : public ::testing::Test {
protected:
  void SetUp() override {
    db.ExecSQL("DELETE FROM meta");
    db.ExecSQL("DELETE FROM cache_meta");
  }
  // A consent object with the downloaded rules of Archive.
  QString ScriptFor(const std::vector<uint8_t> &archive) {
    TCookieConsent consent(db, dir.filePath("consent_rules.json"));
    consent.UpdateFromZip(archive);
    consent.LoadRules();
    return consent.BuildConsentJS(kPageUrl.toString(QUrl::FullyEncoded));
  }
  TTavikDB db;
  QTemporaryDir dir;
};

std::vector<uint8_t> OneHarmlessRule() {
  return tvtest::BuildZip(
      {{"r-main/rules/autoconsent/none.json", R"({"name":"none","detectCmp":[{"exists":"#absent"}]})"}});
}

} // namespace

// The phrase fallback: only visible banners, only short texts, once per page.
TEST_F(ConsentScript, FallbackClicksTheAcceptButtonOnce) {
  const QString js = ScriptFor(OneHarmlessRule());
  ASSERT_FALSE(js.isEmpty());
  tvtest::TestPage page;
  const QString tooLong = "Accept all " + QString(30, 'x'); // 41 characters
  ASSERT_TRUE(Show(page, "<div class='cookie-old' style='display:none'><button "
                         "onclick=\"mark('hidden')\">accept all</button></div>"
                         "<div class='site-cookie-notice'><button onclick=\"mark('long')\">" +
                             tooLong +
                             "</button>"
                             "<span role='button' onclick=\"mark('ok')\">  AllES AccEPteren </span></div>"));
  page.Eval(js, QWebEngineScript::ApplicationWorld);
  page.Eval(js, QWebEngineScript::ApplicationWorld); // the guard stops the second run
  EXPECT_EQ(ClicksWhen(page, "!!document.body.dataset.clicked", 5000), "ok");
  tvtest::Pump(500);
  EXPECT_EQ(page.Eval("document.body.dataset.clicked").toString(), "ok");
}

// Phrases count only as whole words: the refusing button that holds one
// inside a longer word is passed over.
TEST_F(ConsentScript, FallbackMatchesWholeWordsOnly) {
  const QString js = ScriptFor(OneHarmlessRule());
  tvtest::TestPage page;
  ASSERT_TRUE(Show(page, "<div class='cookie-bar'><button onclick=\"mark('disagree')\">I disagree</button>"
                         "<button onclick=\"mark('agreed')\">Agreed-upon terms</button>"
                         "<button onclick=\"mark('onakkoord')\">Onakkoord</button>"
                         "<button onclick=\"mark('agree')\">Agree!</button></div>"));
  page.Eval(js, QWebEngineScript::ApplicationWorld);
  EXPECT_EQ(ClicksWhen(page, "!!document.body.dataset.clicked", 5000), "agree");
}

// The fallback ranks a banner's buttons: one that is exactly a phrase first,
// then one that holds a phrase and no word that refuses or limits the
// consent. A refusal is never clicked, even when it comes first.
TEST_F(ConsentScript, FallbackNeverClicksARefusal) {
  const QString js = ScriptFor(OneHarmlessRule());
  const struct {
    std::vector<const char *> buttons;
    const char *clicked; // "" for none
  } cases[] = {
      {{"Niet akkoord", "Akkoord"}, "Akkoord"},
      {{"Nee, niet akkoord", "Ja, akkoord"}, "Ja, akkoord"},
      {{"Niet toestaan", "Alles toestaan"}, "Alles toestaan"},
      {{"I do not agree", "I agree"}, "I agree"},
      {{"Don\u2019t allow all", "Allow all"}, "Allow all"},
      {{"Alleen noodzakelijke cookies accepteren", "Alle cookies accepteren"}, "Alle cookies accepteren"},
      {{"I don't agree", "Agree and continue"}, "Agree and continue"},
      {{"Nicht alle Cookies akzeptieren", "Ablehnen"}, ""},
      {{"Cookies accepteren en doorgaan", "Accepteren"}, "Accepteren"},
      {{"Niet akkoord", "Weigeren", "Only necessary: accept all"}, ""},
  };
  tvtest::TestPage page;
  for (const auto &c : cases) {
    QString banner;
    for (const char *text : c.buttons)
      banner +=
          QString("<button onclick=\"mark(this.textContent)\">%1</button>").arg(QString::fromUtf8(text));
    SCOPED_TRACE(banner.toStdString());
    ASSERT_TRUE(Show(page, "<div class='cookie-banner'>" + banner + "</div>"));
    page.Eval(js, QWebEngineScript::ApplicationWorld); // the first attempt runs before this returns
    EXPECT_EQ(page.Eval("document.body.dataset.clicked||''").toString().toStdString(), c.clicked);
  }
}

// A built-in rule for a banner that is added 1.5 s after the script ran.
TEST_F(ConsentScript, LateBannerIsAnsweredByTheBuiltInRule) {
  const QString js = ScriptFor(OneHarmlessRule());
  tvtest::TestPage page;
  ASSERT_TRUE(Show(
      page, "<script>setTimeout(function(){var d=document.createElement('div');"
            "d.id='onetrust-banner-sdk';d.innerHTML=\"<button id='onetrust-accept-btn-handler' "
            "onclick=\\\"mark('onetrust')\\\">OK</button>\";document.body.appendChild(d);},1500);</script>"));
  page.Eval(js, QWebEngineScript::ApplicationWorld);
  tvtest::Pump(500);
  EXPECT_EQ(page.Eval("document.body.dataset.clicked||''").toString(), "");
  EXPECT_EQ(ClicksWhen(page, "!!document.body.dataset.clicked", 8000), "onetrust");
}

// Downloaded rules in archive order: the first rule that applies to this
// page runs, with its steps (hide, if/else, any, waitFor, optional, click).
TEST_F(ConsentScript, DownloadedRulesAndTheirSteps) {
  const std::string base = "r-main/rules/autoconsent/";
  const std::string detect = R"("detectCmp":[{"exists":"#cmp-x"}],"detectPopup":[{"visible":"#cmp-x"}])";
  const QString js = ScriptFor(tvtest::BuildZip({
      {base + "1.json", R"({"name":"main-false","runContext":{"main":false},)" + detect +
                            R"(,"optIn":[{"click":"#wrong1"}]})"},
      {base + "2.json",
       R"({"name":"no-dp","detectCmp":[{"exists":"#cmp-x"}],"optIn":[{"click":"#wrong2"}]})"},
      {base + "3.json", R"({"name":"elsewhere","runContext":{"urlPattern":"^https://elsewhere\\.test/"},)" +
                            detect + R"(,"optIn":[{"click":"#wrong3"}]})"},
      {base + "4.json", R"({"name":"bad-pattern","runContext":{"urlPattern":"("},)" + detect +
                            R"(,"optIn":[{"click":"#wrong4"}]})"},
      {base + "5.json", R"({"name":"no-optin",)" + detect + "}"},
      {base + "6.json",
       R"({"name":"this-site","runContext":{"urlPattern":"^https://fixture\\.test/consent/"},)"
       R"("detectCmp":[{"exists":["#host","#inner"]}],)"
       R"("detectPopup":[{"visible":["#cmp-x","#cmp-y","#overlay"],"check":"all"}],)"
       R"("optIn":[{"hide":["#overlay"]},)"
       R"({"if":[{"exists":"#nope"}],"then":[{"click":"#wrong5"}],)"
       R"("else":[{"any":[{"click":"#missing"},[{"waitFor":"#later"},{"click":"#accept"}]]}]},)"
       R"({"click":"#missing","optional":true},{"click":"#after"},{"click":"#missing"},{"click":"#never"}]})"},
  }));
  tvtest::TestPage page;
  QString buttons;
  for (const char *id : {"wrong1", "wrong2", "wrong3", "wrong4", "wrong5", "accept", "after", "never"})
    buttons += QString("<button id='%1' onclick=\"mark('%1')\">Door</button>").arg(id);
  ASSERT_TRUE(Show(page, "<div id='cmp-x'>" + buttons +
                             "</div><div id='cmp-y'>x</div><div id='overlay'>o</div>"
                             "<div id='host'></div>"
                             "<script>document.getElementById('host').attachShadow({mode:'open'}).innerHTML="
                             "\"<i id='inner'>i</i>\";"
                             "setTimeout(function(){var l=document.createElement('p');l.id='later';"
                             "document.body.appendChild(l);},600);</script>"));
  page.Eval(js, QWebEngineScript::ApplicationWorld);
  EXPECT_EQ(ClicksWhen(page, "(document.body.dataset.clicked||'').indexOf('after')>=0", 5000),
            "accept,after");
  EXPECT_EQ(page.Eval("getComputedStyle(document.getElementById('overlay')).display").toString(), "none");
}

namespace {

// A rule for the fixture's banner (#cmp) that clicks its button "Door"; the
// fallback would click "Accepteren" instead.
std::string BannerRule(const std::string &name, const std::string &runContext) {
  return R"({"name":")" + name + R"(",)" + runContext +
         R"("detectCmp":[{"exists":"#cmp"}],"detectPopup":[{"visible":"#cmp"}],)"
         R"("optIn":[{"click":"#by-rule"}]})";
}

// A rule whose check is Count selectors that match nothing: as a list of
// texts, or as one text that lists them all.
std::string ManySelectorsRule(int n, int count, bool oneText) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    const std::string selector = ".tavik-absent-" + std::to_string(n) + "-" + std::to_string(i);
    list += oneText ? (i ? "," : "") + selector : std::string(i ? "," : "") + "\"" + selector + "\"";
  }
  return R"({"name":"many)" + std::to_string(n) + R"(","detectCmp":[{"exists":)" +
         (oneText ? "\"" + list + "\"" : "[" + list + "]") + R"(}],"optIn":[{"click":"#by-rule"}]})";
}

} // namespace

// No downloaded rule can hold up the page: a pattern that backtracks without
// end, a valid one, an invalid one, and rules with thousands of selectors,
// each on a page of 27 000 elements that counts its own timer's ticks
// (pings) while the script runs. The page keeps answering, and the banner is
// still answered: by the rule where its pattern matches, else by the
// fallback.
TEST_F(ConsentScript, NoRuleHoldsUpThePage) {
  const std::string base = "r-main/rules/autoconsent/";
  const struct {
    const char *what;
    std::vector<tvtest::ZipEntrySpec> rules;
    const char *clicked;
  } cases[] = {
      {"catastrophic pattern",
       {{base + "slow.json", BannerRule("slow", R"("runContext":{"urlPattern":"^(.*.*)*X$"},)")}},
       "fallback"},
      {"valid pattern",
       {{base + "site.json",
         BannerRule("site", R"("runContext":{"urlPattern":"^https://fixture\\.test/"},)")}},
       "rule"},
      {"invalid pattern",
       {{base + "bad.json", BannerRule("bad", R"("runContext":{"urlPattern":"(a"},)")}},
       "fallback"},
      {"many selectors",
       {{base + "m0.json", ManySelectorsRule(0, 4000, false)},
        {base + "m1.json", ManySelectorsRule(1, 4000, true)},
        {base + "m2.json", ManySelectorsRule(2, 4000, false)},
        {base + "m3.json", ManySelectorsRule(3, 4000, true)}},
       "fallback"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const QString js = ScriptFor(tvtest::BuildZip(c.rules));
    ASSERT_FALSE(js.isEmpty());
    tvtest::TestPage page;
    ASSERT_TRUE(Show(page, "<div id='cmp' class='cookie-banner'>"
                           "<button id='by-rule' onclick=\"mark('rule')\">Door</button>"
                           "<button onclick=\"mark('fallback')\">Accepteren</button></div>"
                           "<script>var box=document.createElement('div');"
                           "for(var i=0;i<27000;i++)box.appendChild(document.createElement('span'));"
                           "document.body.appendChild(box);"
                           "var pings=0,gap=0,last=0;setInterval(function(){var t=performance.now();"
                           "if(last)gap=Math.max(gap,t-last);last=t;++pings;},50);</script>"));
    page.Eval("pings=0;gap=0;last=0;");
    // Started from a timer, so that this call returns whatever the script does.
    page.Eval("setTimeout(function(){" + js + "},0);0", QWebEngineScript::ApplicationWorld);
    tvtest::Pump(3000);
    const QVariant answer = page.Eval("JSON.stringify([pings,Math.round(Math.max(gap,performance.now()-last))"
                                      ",document.body.dataset.clicked||''])");
    if (!answer.isValid()) {
      ADD_FAILURE() << "the page does not answer";
      continue;
    }
    const QJsonArray seen = QJsonDocument::fromJson(answer.toString().toUtf8()).array();
    // 60 ticks in 3 s at most; a page held up for a second has lost 20.
    EXPECT_GE(seen[0].toInt(), 30) << "longest pause " << seen[1].toInt() << " ms";
    EXPECT_EQ(seen[2].toString(), c.clicked);
    std::printf("%s: %d pings in 3 s, longest pause %d ms\n", c.what, seen[0].toInt(), seen[1].toInt());
  }
}
