// The menu window's sizing and placement rules and the desktop-entry icon
// name, without a window.
#include "desktop/tv_menudraw.h"
#include "desktop/tv_menuicons.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(MenuMetrics, FontHeightAndRowHeight) {
  const struct {
    int size, dpi, px;
  } cases[] = {{9, 96, 12}, {10, 96, 13}, {8, 96, 11}, {24, 96, 32}, {9, 120, 15}, {9, 144, 18}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "pt at " << c.dpi);
    EXPECT_EQ(MenuFontPixelHeight(c.size, c.dpi), c.px);
  }
  EXPECT_EQ(MenuRowHeight(12), 26);
  EXPECT_EQ(MenuContentLeft(2), 64);
  EXPECT_EQ(MenuConnectorX(1), 22);
  EXPECT_EQ(ClampMenuFontSize(3), 8);
  EXPECT_EQ(ClampMenuFontSize(30), 24);
  EXPECT_EQ(ClampMenuFontSize(13), 13);
}

TEST(MenuMetrics, ClientHeightCapAndMinimum) {
  const struct {
    int rows, rowHeight, workHeight, height;
  } cases[] = {
      {4, 26, 1000, 150},  // the four fixed rows need 110: the minimum
      {10, 26, 1000, 266}, // fits
      {40, 26, 1000, 750}, // cut to 75 %
      {40, 26, 190, 150},  // a low work area: the minimum wins over the cut
      {0, 26, 0, 150},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows in " << c.workHeight);
    EXPECT_EQ(MenuClientHeight(c.rows, c.rowHeight, c.workHeight), c.height);
  }
}

TEST(MenuMetrics, PlacementClampsRightBottomThenLeftTop) {
  const QRect work(100, 50, 800, 600); // right edge 900, bottom 650 (exclusive)
  const struct {
    QPoint wished;
    QSize outer;
    QPoint placed;
  } cases[] = {
      {{200, 100}, {200, 300}, {200, 100}}, // inside
      {{800, 100}, {200, 300}, {700, 100}}, // sticks out on the right
      {{200, 500}, {200, 300}, {200, 350}}, // sticks out at the bottom
      {{700, 350}, {200, 300}, {700, 350}}, // touches both edges exactly
      {{0, 0}, {200, 300}, {100, 50}},      // left of and above the work area
      {{500, 400}, {900, 700}, {100, 50}},  // larger than the work area: top-left stays inside
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.wished.x() << "," << c.wished.y());
    EXPECT_EQ(ClampMenuPosition(c.wished, c.outer, work), c.placed);
  }
}

TEST(MenuMetrics, DesktopEntryIconName) {
  const QString dir = QDir(tvplatform::TempDir()).filePath("entries");
  QDir().mkpath(dir);
  const struct {
    const char *text, *icon;
  } cases[] = {
      {"[Desktop Entry]\nName=Edit\nIcon=accessories-text-editor\nExec=edit\n", "accessories-text-editor"},
      {"[Desktop Action new]\nIcon=wrong\n[Desktop Entry]\nIcon = /opt/x/x.png \n", "/opt/x/x.png"},
      {"[Desktop Entry]\nIcon[nl]=lokaal\nName=Geen\n", ""},
      {"Icon=outside\n", ""},
  };
  int n = 0;
  for (const auto &c : cases) {
    const QString path = QDir(dir).filePath(QString("e%1.desktop").arg(n++));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.text);
    f.close();
    EXPECT_EQ(DesktopEntryIconName(path), QString(c.icon)) << c.text;
  }
  EXPECT_EQ(DesktopEntryIconName(QDir(dir).filePath("missing.desktop")), "");
}

} // namespace
