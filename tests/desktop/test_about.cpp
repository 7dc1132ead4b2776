// The about box: version and date texts, the text itself and the layout that
// follows the menu font.
#include "desktop/frm_about.h"
#include "desktop/tv_appicon.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

class AboutTest : public ::testing::Test {
protected:
  void SetUp() override { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9)); }
};

// Runs Body with TZ set to Zone, restoring the previous zone afterwards.
template <typename F> void WithTimeZone(const char *zone, F body) {
  const QByteArray old = qgetenv("TZ");
  const bool had = qEnvironmentVariableIsSet("TZ");
  qputenv("TZ", zone);
  tzset();
  body();
  if (had)
    qputenv("TZ", old);
  else
    qunsetenv("TZ");
  tzset();
}

TEST(AboutVersion, FileVersionTexts) {
  struct Case {
    quint32 a, b, c, d;
    const char *want;
  };
  const Case cases[] = {
      {1, 1, 0, 0, "1.1"},         {1, 2, 3, 0, "1.2.3"},
      {1, 2, 0, 7, "1.2 build 7"}, {1, 2, 3, 7, "1.2.3 build 7"},
      {2, 0, 0, 0, "2.0"},         {65535, 65535, 65535, 65535, "65535.65535.65535 build 65535"},
      {0, 0, 0, 0, "0.0"}};
  for (const Case &c : cases)
    EXPECT_EQ(FormatFileVersion((c.a << 16) | c.b, (c.c << 16) | c.d), c.want);
}

TEST(AboutVersion, ProgramVersionIsTheProjectVersion) {
  const QString want =
      FormatFileVersion((TAVIK_VERSION_MAJOR << 16) | TAVIK_VERSION_MINOR,
                        (unsigned(TAVIK_VERSION_PATCH) << 16) | unsigned(TAVIK_VERSION_TWEAK));
  EXPECT_EQ(GetVersionString(), want);
  EXPECT_TRUE(QStringLiteral(TAVIK_VERSION).startsWith(GetVersionString()));
}

TEST(AboutDate, DutchDatesInLocalTime) {
  WithTimeZone("UTC", [] {
    struct Case {
      qint64 stamp;
      const char *want;
    };
    const Case cases[] = {
        {0, "1 januari 1970"},      {2678400, "1 februari 1970"},     {1709251199, "29 februari 2024"},
        {1715000000, "6 mei 2024"}, {1735689599, "31 december 2024"}, {1727740800, "1 oktober 2024"}};
    for (const Case &c : cases)
      EXPECT_EQ(FormatBuildDate(c.stamp), c.want) << c.stamp;
    EXPECT_EQ(BuildDateFromStamp("2026-08-03T23:30:00Z"), "3 augustus 2026");
  });
  // West of Greenwich the first second of 1970 is still the last day of 1969;
  // east of it a late UTC time is already the next day.
  WithTimeZone("America/New_York", [] { EXPECT_EQ(FormatBuildDate(0), "31 december 1969"); });
  WithTimeZone("Asia/Tokyo",
               [] { EXPECT_EQ(BuildDateFromStamp("2026-08-03T23:30:00Z"), "4 augustus 2026"); });
}

TEST(AboutDate, UnknownBuildTime) {
  for (const char *bad : {"", "gisteren", "2026-13-45T99:00:00Z"})
    EXPECT_EQ(BuildDateFromStamp(bad), "onbekend") << bad;
  EXPECT_NE(GetBuildDate(), "onbekend");
  EXPECT_EQ(GetBuildDate(), BuildDateFromStamp(TAVIK_BUILD_TIME));
}

TEST(AboutText, LinesInOrder) {
  const QStringList lines = AboutText("1.2.3", "3 augustus 2026").split('\n');
  ASSERT_EQ(lines.size(), 10);
  EXPECT_EQ(lines[0], "Tavik");
  EXPECT_EQ(lines[1], QString::fromUtf8("Versie 1.2.3 \u2014 3 augustus 2026"));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], QString::fromUtf8("\u2022 Versleutelde vault (AES-256 + Argon2)"));
  EXPECT_EQ(lines[4], QString::fromUtf8("\u2022 Ingebouwde browser met credential injectie"));
  EXPECT_EQ(lines[5], QString::fromUtf8("\u2022 Blokkeert 600 tracker- en advertentiedomeinen"));
  EXPECT_TRUE(lines[6].startsWith("   uit "));
  EXPECT_TRUE(lines[6].contains("EasyList") && lines[6].contains("AdGuard"));
  EXPECT_EQ(lines[7], QString::fromUtf8("\u2022 Blokkeert Google Analytics, Tag Manager,"));
  EXPECT_EQ(lines[8], "   Facebook Pixel en andere trackingscripts");
  EXPECT_EQ(lines[9], QString::fromUtf8("\u2022 Geen telemetrie, geen phoning home"));
  // No version information: the dash follows directly.
  EXPECT_EQ(AboutText("", "onbekend").split('\n')[1], QString::fromUtf8("Versie  \u2014 onbekend"));
}

TEST_F(AboutTest, LayoutFollowsTheMenuFont) {
  QWidget owner;
  int lastWidth = 0;
  for (int size : {8, 10, 16, 24}) {
    TAboutForm form(&owner, size);
    EXPECT_EQ(form.windowTitle(), "About Tavik");
    EXPECT_EQ(form.font().pointSize(), size);
    EXPECT_EQ(form.parent(), &owner);
    const QFontMetrics fm(form.font());
    int widest = 0;
    for (const QString &line : form.lblText->text().split('\n'))
      widest = std::max(widest, fm.horizontalAdvance(line));
    const int w = form.width(), h = form.height();
    EXPECT_NEAR(w, widest + 96 + 32, 2) << size;
    EXPECT_GT(w, lastWidth);
    lastWidth = w;

    EXPECT_EQ(form.imgIcon->geometry(), QRect(24, 24, 48, 48));
    EXPECT_FALSE(form.imgIcon->pixmap().isNull());
    EXPECT_EQ(form.lblText->geometry().topLeft(), QPoint(96, 24));
    EXPECT_EQ(form.lblText->width(), w - 96 - 24);
    // Every one of the ten lines fits: nothing wraps at the label's width.
    EXPECT_GE(form.lblText->height(), 10 * fm.lineSpacing() - 2);
    EXPECT_LE(form.lblText->height(), 11 * fm.lineSpacing());

    const QRect b = form.btnOK->geometry();
    EXPECT_EQ(form.btnOK->text(), "OK");
    EXPECT_TRUE(form.btnOK->isDefault());
    EXPECT_EQ(b.width(), fm.horizontalAdvance("OK") + 32);
    EXPECT_EQ(b.height(), QFontInfo(form.font()).pixelSize() + 16);
    EXPECT_EQ(b.right() + 1, w - 24);
    EXPECT_EQ(b.bottom() + 1, h - 24);
    EXPECT_EQ(h, form.lblText->height() + b.height() + 68);
    EXPECT_EQ(form.minimumSize(), form.maximumSize()); // fixed dialog border
    if (size == 10) {
      form.show();
      QDir().mkpath(tvtest::ArtifactsDir());
      EXPECT_TRUE(form.grab().save(QDir(tvtest::ArtifactsDir()).filePath("about.png")));
    }
  }
}

// The first ink column of each line of text in the drawn label: each run of
// rows with ink, top to bottom (an empty line has none).
std::vector<int> InkStarts(QLabel &ALabel) {
  const QImage img = ALabel.grab().toImage();
  std::vector<int> out;
  bool inLine = false;
  for (int y = 0; y < img.height(); ++y) {
    int first = -1;
    for (int x = 0; x < img.width() && first < 0; ++x)
      if (qGray(img.pixel(x, y)) < 128) first = x;
    if (first < 0) {
      inLine = false;
      continue;
    }
    if (!inLine) out.push_back(first);
    inLine = true;
    out.back() = std::min(out.back(), first);
  }
  return out;
}

// The continuation lines keep their three leading blanks on the screen, as
// they are in the text: they begin that much right of a line that begins
// with its word, at every menu font size.
TEST_F(AboutTest, ContinuationLinesKeepTheirLeadingBlanks) {
  QWidget owner;
  for (int size : {8, 9, 10, 12, 16, 24}) {
    SCOPED_TRACE(size);
    TAboutForm form(&owner, size);
    form.show();
    const std::vector<int> ink = InkStarts(*form.lblText);
    // Nine lines with ink: the third line of the text is empty.
    ASSERT_EQ(ink.size(), 9u);
    const int blanks = QFontMetrics(form.font()).horizontalAdvance(QStringLiteral("   "));
    // "Tavik", "uit" and "Facebook" begin with their letters, whose bearings
    // differ by a pixel or two.
    EXPECT_NEAR(ink[5], ink[0] + blanks, 3) << "uit";
    EXPECT_NEAR(ink[7], ink[0] + blanks, 3) << "Facebook";
  }
}

TEST_F(AboutTest, ShowAboutIsModalAndFreesTheBox) {
  QWidget owner;
  owner.show();
  bool sawBox = false;
  // Closes the box the way a user would, with its OK button.
  QTimer::singleShot(0, [&] {
    auto *box = qobject_cast<TAboutForm *>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    sawBox = box->isModal() && box->isVisible();
    box->btnOK->click();
  });
  ShowAbout(&owner, 9);
  EXPECT_TRUE(sawBox);
  EXPECT_TRUE(owner.findChildren<TAboutForm *>().isEmpty());
}

// The drawn icon is drawn at the size asked for, not scaled from a fixed
// image, so the launcher's picture stays sharp at every launcher size.
TEST(AppIcon, DrawnAtEverySizeAskedFor) {
  const QIcon icon = GeneratedTavikIcon();
  for (int edge : {16, 33, 57, 64, 200}) {
    SCOPED_TRACE(edge);
    const QImage drawn = icon.pixmap(QSize(edge, edge)).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(drawn, RenderTavikIcon(edge).convertToFormat(QImage::Format_ARGB32));
  }
}

} // namespace
