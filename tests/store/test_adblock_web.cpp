// The blocker's text rules against the web engine itself: a selector the
// list gets wrong must not cost the rules behind it, and the domain key of an
// address is the host the engine reads from it.
#include "platform/webview/web_test_support.h"
#include "store/tv_adblock.h"
#include "store/tv_database.h"
#include "store/tv_utils.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Shows Css and Body as a page at a search site's address.
bool Show(tvtest::TestPage &page, const QString &css, const QString &body) {
  return page.Load("<!DOCTYPE html><html><head><style>" + css + "</style></head><body>" + body +
                       "</body></html>",
                   QUrl(QStringLiteral("https://www.google.test/")));
}

// The computed display of each element with one of Ids, joined by ",".
QString Displays(tvtest::TestPage &page, const QStringList &ids) {
  return page
      .Eval("['" + ids.join("','") +
            "'].map(function(i){return getComputedStyle(document.getElementById(i)).display;}).join(',')")
      .toString();
}

const char kBody[] = "<div id='a' class='a'>a</div><div id='b' class='b'>b</div>"
                     "<div id='c' class='c'>c</div><div id='d' class='d'>d</div>";

const QStringList kIds{"a", "b", "c", "d"};

} // namespace

TEST(ElementHidingInEngine, BrokenSelectorsCostOnlyThemselves) {
  // Each broken selector stands before a good one; the engine would let it
  // swallow what follows.
  const QStringList broken{u"div[title=\"x]"_qs, u"div[title='x]"_qs, u".x\\"_qs, u"div:not(.y"_qs};
  const QStringList good{u".a"_qs, u".b"_qs, u".c"_qs, u".d"_qs};

  // The fixture shows the fault: as plain rules, the broken selectors hide
  // nothing behind them.
  QString raw;
  for (qsizetype i = 0; i < good.size(); ++i)
    raw += broken[i] + "{display:none!important}" + good[i] + "{display:none!important}";
  tvtest::TestPage page(QSize(800, 600));
  ASSERT_TRUE(Show(page, raw, kBody));
  EXPECT_NE(Displays(page, kIds), "none,none,none,none");

  // Through the filter list, the good selectors all hide their element.
  TTavikDB db;
  TAdBlocker blocker(db);
  QString rules;
  for (qsizetype i = 0; i < good.size(); ++i)
    rules += "google.*##" + broken[i] + "\ngoogle.*##" + good[i] + "\n";
  blocker.UpdateCosmeticListFromData(0, rules);
  const QString css = blocker.GetCosmeticSelectorsCSS(u"www.google.nl"_qs);
  ASSERT_FALSE(css.isEmpty());
  ASSERT_TRUE(Show(page, css, kBody));
  EXPECT_EQ(Displays(page, kIds), "none,none,none,none") << css.toStdString();
}

TEST(DomainKeyInEngine, HostIsTheOneTheEngineReads) {
  const QStringList addresses{
      u"https:\\\\evil.example"_qs,
      u"https:/evil.example"_qs,
      u"https:evil.example/x"_qs,
      u"HTTPS:\\/\\Evil.Example\\path"_qs,
      u"https:///evil.example/"_qs,
      u"https://bank.example:x@evil.example/"_qs,
      u"https://evil.example\\@bank.example/"_qs,
      u"https://b\u00FCcher.example/"_qs,
      u"https://B\u00DCCHER.Example/"_qs,
      u"https://b%C3%BCcher.example/"_qs,
      u"https://bank\u3002example/"_qs,
      u"  ht\ttps://bank.exa\nmple/ "_qs,
      u"wss://Chat.Example:443/socket"_qs,
      u"about:blank#https://bank.example/"_qs,
      u"javascript:fetch('https://bank.example/')"_qs,
      u"view-source:https://bank.example/"_qs,
      u"data:text/html,https://bank.example/"_qs,
      u"blob:https://bank.example/6f0c"_qs,
  };
  tvtest::TestPage page(QSize(800, 600));
  ASSERT_TRUE(Show(page, QString(), QString()));
  const QString list =
      QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(addresses)).toJson(QJsonDocument::Compact));
  const QStringList engine =
      page.Eval(list + ".map(function(a){try{return new URL(a).hostname;}catch(e){return '!';}}).join('\\n')")
          .toString()
          .split(u'\n');
  ASSERT_EQ(engine.size(), addresses.size());
  for (qsizetype i = 0; i < addresses.size(); ++i)
    EXPECT_EQ(ExtractDomain(addresses[i]), engine[i]) << addresses[i].toStdString();
}
