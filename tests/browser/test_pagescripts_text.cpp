// The page scripts' text rules without the engine: string escaping, the site
// tests that decide which scripts run, and the values the builders embed.
#include "browser/tv_addressbox.h"
#include "browser/tv_pagescripts.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(PageScriptText, EscapeJSString) {
  const struct {
    QString in, out;
  } cases[] = {
      {"", ""},
      {"gewoon tekst 123 <b>&", "gewoon tekst 123 <b>&"},
      {"a\"b'c\\d", "a\\\"b\\'c\\\\d"},
      {"r1\nr2\r\nr3\tt", "r1\\nr2\\r\\nr3\\tt"},
      {QString::fromUtf8("x\u2028y\u2029z"), "x\\u2028y\\u2029z"},
      {QString(QChar(0)) + "0", "\\x000"},
      {QString::fromUtf8("é€😀"), QString::fromUtf8("é€😀")},
      {"\\n", "\\\\n"}, // a backslash before a letter stays a backslash
  };
  // The input is streamed into the failure message so a failing case can be told apart from the
  // others.
  for (const auto &tc : cases)
    EXPECT_EQ(EscapeJSString(tc.in), tc.out) << tc.in.toStdString();
}

// Host matching ignores case and port and accepts any subdomain, but the name must end exactly at
// the listed domain: a longer name such as "notyoutube.com" or a further suffix after ".com" does
// not match, and the short-link host is not counted.
TEST(PageScriptText, VideoSite) {
  const struct {
    const char *url;
    bool video;
  } cases[] = {
      {"https://www.youtube.com/watch?v=1", true},
      {"https://youtube.com/", true},
      {"https://m.YouTube.com/x", true},
      {"https://music.youtube.com/", true},
      {"https://www.youtube.com:8443/", true},
      {"https://notyoutube.com/", false},
      {"https://youtube.com.evil.test/", false},
      {"https://youtu.be/abc", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto &tc : cases)
    EXPECT_EQ(IsVideoSiteURL(tc.url), tc.video) << tc.url;
}

// Only some country domains are listed: .com, .nl, .co.uk and .de match for the search site but
// .it does not, and .es does not match for the shop. "symbol.com" shows that a suffix match needs
// a dot boundary, and a subdomain such as "lite." still matches.
TEST(PageScriptText, SponsoredFilterSites) {
  const struct {
    const char *url;
    bool filtered;
  } cases[] = {
      {"https://www.google.com/search?q=x", true},
      {"https://www.google.nl/", true},
      {"https://www.google.co.uk/", true},
      {"https://WWW.GOOGLE.DE/", true},
      {"https://www.google.it/", false},
      {"https://www.amazon.de/s?k=x", true},
      {"https://amazon.co.uk/", true},
      {"https://www.amazon.es/", false},
      {"https://www.bol.com/nl/", true},
      {"https://bol.com/", true},
      {"https://symbol.com/", false},
      {"https://lite.duckduckgo.com/lite/?q=x", true},
      {"https://duckduckgo.com/", true},
      {"https://google.com.evil.test/", false},
      {"http://site-a.test/", false},
      {"", false},
  };
  for (const auto &tc : cases)
    EXPECT_EQ(IsSponsoredFilterSite(tc.url), tc.filtered) << tc.url;
}

TEST(PageScriptText, EmbeddedValues) {
  // The exact text is compared, so adding or renaming a guard flag in the reset script means
  // changing this string too.
  EXPECT_EQ(BuildGuardResetScript(),
            "window._tavikFocusReady=false;window._tavikConsent=false;window._tavikCollapse=false;"
            "window._fbCtxReady=false;window._fbSubmitReady=false;window._fbExtLinkReady=false;"
            "window._fbSponsorFilter=false;window._fbYTAdBlock=false;window._fbNewPwChecked=false;");
  // An unset zoom counts as 1, so zoom in gives 1.1; zoom out floors at 0.3, so from 0.35 it gives
  // max(0.3, 0.25) = 0.3.
  EXPECT_EQ(BuildZoomInScript(),
            "document.body.style.zoom=(parseFloat(document.body.style.zoom||1)+0.1).toString()");
  EXPECT_EQ(BuildZoomOutScript(),
            "document.body.style.zoom=Math.max(0.3,parseFloat(document.body.style.zoom||1)-0.1).toString()");
  // The flag is embedded as a quoted word compared with 'true' in the page, so both values are
  // checked.
  EXPECT_TRUE(BuildHelpStartupScript(true).contains("cb.checked = 'true' === 'true';"));
  EXPECT_TRUE(BuildHelpStartupScript(false).contains("cb.checked = 'false' === 'true';"));

  // The CSS goes in as one double-quoted string, escaped; a text in it that
  // looks like a placeholder stays as it is.
  const QString css = "a[title=\"@SEARCH@\"]{x:y}\n";
  const QString script = BuildSponsoredFilterScript(css);
  // The inner double quotes become \" and the newline becomes \n inside the literal.
  EXPECT_TRUE(script.contains("var css = \"a[title=\\\"@SEARCH@\\\"]{x:y}\\n\";")) << script.toStdString();
  EXPECT_TRUE(BuildSponsoredFilterScript(QString()).contains("var css = \"\";"));
  for (const QString &s :
       {BuildFocusScript(), BuildCollapseScript(), BuildContextMenuScript(), BuildSubmitCaptureScript(),
        BuildSubmitCaptureRelayScript(), BuildVideoAdScript(), BuildSponsoredFilterScript(QString()),
        BuildExternalLinkScript(), BuildNewPasswordCheckScript(), BuildHelpStartupScript(true),
        BuildAddBookmarkScript()}) {
    // Every builder's output must be a self-invoking function with no include marker left and no
    // @NAME@ token left unreplaced.
    EXPECT_TRUE(s.startsWith("(function() {") && s.endsWith("})();")) << s.left(80).toStdString();
    EXPECT_FALSE(s.contains("// @include")) << s.left(80).toStdString();
    // Any uppercase @...@ token counts as a leftover placeholder, which is why this loop passes
    // empty CSS to the sponsored filter rather than the CSS above.
    EXPECT_FALSE(s.contains(QRegularExpression("@[A-Z_]+@")))
        << "a placeholder left: " << s.left(80).toStdString();
  }
}

TEST(PageScriptText, SharedFilesAreBuiltIn) {
  // Shared script files are looked up by bare name; an unknown name or a path that climbs out of
  // the script set gives an empty string.
  for (const char *name : {"masksecret.js", "ownvalues.js", "valuesetter.js", "shownfield.js"})
    EXPECT_FALSE(PageScriptFile(name).isEmpty()) << name;
  // The submit capture script carries the maskSecret function in its own text.
  EXPECT_TRUE(BuildSubmitCaptureScript().contains("function maskSecret(s) {"));
  EXPECT_TRUE(PageScriptFile("missing.js").isEmpty());
  EXPECT_TRUE(PageScriptFile("../tv_pagescripts.cpp").isEmpty());
}

} // namespace
