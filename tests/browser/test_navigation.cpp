// The rules for which addresses the browser window opens, without the window.
#include "browser/tv_navigation.h"

#include <gtest/gtest.h>

namespace {

TEST(Navigation, OnlyWebPagesTheBlankPageAndTheHelpPage) {
  const QString help = "file:///usr/share/tavik/help.html";
  const struct {
    const char *address;
    bool navigable;
  } cases[] = {
      {"https://bank.test/in", true},
      {"http://site.test:8080/a?b=\"c\"", true},
      {"about:blank", true},
      {"file:///usr/share/tavik/help.html", true},
      {"file:///etc/passwd", false},
      {"file:///tmp/help.html", false},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"data:text/html,<h1>x</h1>", false},
      {"qrc:/qtwebchannel/qwebchannel.js", false},
      {"tavik://token/", false},
      {"about:config", false},
      {"http://", false},
      {"", false},
  };
  for (const auto &tc : cases)
    EXPECT_EQ(IsNavigableAddress(tc.address, help), tc.navigable) << tc.address;
  EXPECT_FALSE(IsNavigableAddress(help, QString())) << "no help page installed";
}

TEST(Navigation, NewWindowsOnlyForWebAddressesTheUserAskedFor) {
  EXPECT_TRUE(IsNewWindowRequestAllowed("https://site.test/", true));
  EXPECT_FALSE(IsNewWindowRequestAllowed("https://site.test/", false));
  for (const char *a :
       {"data:text/html,x", "javascript:void 0", "file:///etc/passwd", "qrc:/x", "about:blank"})
    EXPECT_FALSE(IsNewWindowRequestAllowed(a, true)) << a;
}

TEST(Navigation, VideoFramesOnlyFromTheVideoSitesHosts) {
  const struct {
    const char *frame;
    bool video;
  } cases[] = {
      {"https://www.youtube.com/embed/abc", true},
      {"http://youtube.com/embed/abc?start=3", true},
      {"https://m.youtube.com/embed/abc", true},
      {"https://www.youtube-nocookie.com/embed/abc?rel=0", true},
      {"https://youtube-nocookie.com/embed/abc", true},
      {"https://youtu.be/abc", true},
      {"https://www.youtube.com/watch?v=abc", true},
      {"https://music.youtube.com/embed/abc", false},
      {"https://youtu.be.evil.test/abc", false},
      {"https://evil-youtube-nocookie.com/embed/x", false},
      {"file:///etc/passwd#youtube", false},
      {"file:///embed/youtube.com", false},
      {"https://evil.test/embed/x#youtube.com", false},
      {"https://youtube.com.evil.test/embed/x", false},
      {"https://www.youtube.com@evil.test/embed/x", false},
      {"javascript:'/embed/youtube.com'", false},
      {"ftp://youtube.com/embed/x", false},
  };
  for (const auto &tc : cases)
    EXPECT_EQ(IsVideoFrameAddress(tc.frame), tc.video) << tc.frame;
}

} // namespace
