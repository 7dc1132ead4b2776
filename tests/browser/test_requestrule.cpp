// The decision for one request of a browser window, without the engine: page
// loads and frames of listed domains, sub-resources of every kind, the page's
// own site, trusted domains and no ad blocker at all.
#include "browser/tv_requestrule.h"
#include "store/tv_adblock.h"
#include "store/tv_database.h"
#include "support/adblock_lists.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using C = tvplatform::WebResourceContext;
using V = TRequestVerdict;

// An ad blocker of a fresh store: "casino.test" on the hosts list,
// "evil.test" and "trusted.test" malware, "phish.test" phishing, all lists
// on; "trusted.test" is trusted.
class RequestRule : public ::testing::Test {
protected:
  void SetUp() override {
    blocker = tvtest::ListedAdBlocker(db, {"casino.test"}, {"evil.test", "trusted.test"}, {"phish.test"});
    blocker->AddToWhitelist("trusted.test");
  }
  TTavikDB db;
  std::unique_ptr<TAdBlocker> blocker;
};

TEST_F(RequestRule, Decisions) {
  const char *const hosts = "Geblokkeerd (fakenews/gokken/porno)";
  const struct {
    C context;
    bool mainFrame;
    const char *uri;
    const char *pageDomain;
    V verdict;
    const char *domain = "";
    const char *category = "";
  } cases[] = {
      // Page loads of listed domains get the warning page, with or without a page shown.
      {C::Document, true, "http://evil.test/", "", V::WarningPage, "evil.test", "Malware"},
      {C::Document, true, "http://sub.phish.test/x", "a.test", V::WarningPage, "sub.phish.test", "Phishing"},
      {C::Document, true, "https://casino.test/", "a.test", V::WarningPage, "casino.test", hosts},
      // A frame of one can't use the warning page: refused, naming the domain.
      {C::Document, false, "http://sub.phish.test/x", "a.test", V::Block, "sub.phish.test", "Phishing"},
      {C::Document, false, "http://evil.test/", "evil.test", V::Block, "evil.test", "Malware"},
      // Other documents are never refused, advertising frames included.
      {C::Document, false, "http://ads.doubleclick.net/adframe/x", "a.test", V::Allow},
      {C::Document, true, "http://ads.doubleclick.net/", "", V::Allow},
      {C::Document, true, "http://b.test/banners/x", "", V::Allow},
      {C::Document, true, "http://trusted.test/", "", V::Allow},
      // Sub-resources: refused when the ad blocker says so, never a warning page.
      {C::Image, false, "http://ads.doubleclick.net/x.gif", "a.test", V::Block},
      {C::Script, true, "http://evil.test/x.js", "a.test", V::Block},
      {C::Image, false, "http://b.test/banners/x.png", "a.test", V::Block},
      {C::Image, false, "http://b.test/banners/x.png", "", V::Block},
      // The page's own site is exempt from the address fragments only.
      {C::Image, false, "http://cdn.a.test/banners/x.png", "a.test", V::Allow},
      {C::Image, false, "http://a.test/banners/x.png", "cdn.a.test", V::Allow},
      {C::Script, false, "http://evil.test/x.js", "evil.test", V::Block},
      {C::Image, false, "http://b.test/plain.png", "a.test", V::Allow},
      {C::Image, false, "http://trusted.test/x.png", "a.test", V::Allow},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.uri) + " on '" + c.pageDomain + "'" + (c.mainFrame ? " (top)" : ""));
    const TRequestDecision d = DecideRequest(blocker.get(), c.context, c.mainFrame, c.uri, c.pageDomain);
    EXPECT_EQ(d.Verdict, c.verdict);
    EXPECT_EQ(d.Domain, c.domain);
    EXPECT_EQ(d.Category, c.category);
  }
}

// Every kind of request other than a document is judged by the ad blocker
// alone, whatever frame it comes from.
TEST_F(RequestRule, EveryResourceKind) {
  for (int k = int(C::All); k <= int(C::Other); ++k) {
    const auto context = C(k);
    if (context == C::Document) continue;
    SCOPED_TRACE(k);
    for (const bool mainFrame : {false, true}) {
      EXPECT_EQ(DecideRequest(blocker.get(), context, mainFrame, "http://evil.test/r", "a.test").Verdict,
                V::Block);
      EXPECT_EQ(DecideRequest(blocker.get(), context, mainFrame, "http://b.test/ads/r", "a.test").Verdict,
                V::Block);
      EXPECT_EQ(DecideRequest(blocker.get(), context, mainFrame, "http://b.test/r", "a.test").Verdict,
                V::Allow);
    }
  }
}

TEST_F(RequestRule, WithoutAnAdBlockerEverythingGoesOut) {
  for (const C context : {C::Document, C::Image, C::Script})
    for (const bool mainFrame : {false, true}) {
      const TRequestDecision d = DecideRequest(nullptr, context, mainFrame, "http://evil.test/ads/x", "");
      EXPECT_EQ(d.Verdict, V::Allow);
      EXPECT_TRUE(d.Domain.isEmpty());
    }
}

} // namespace
