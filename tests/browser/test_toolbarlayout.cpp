// The toolbar's layout without widgets: its font sizes, the geometry for a
// font size, the auto-hide rule and the popup placement.
#include "browser/tv_toolbarlayout.h"

#include <gtest/gtest.h>

namespace {

TEST(Toolbar, GeometryForFontSizes) {
  const struct {
    int f, s, m, height;
    int lefts[6];
    QRect edit;
  } cases[] = {
      {8, 24, 3, 30, {4, 31, 58, 85, 112, 139}, QRect(169, 5, 1000 - 169 - 6, 20)},
      {12, 36, 4, 44, {4, 44, 84, 124, 164, 204}, QRect(248, 6, 1000 - 248 - 8, 32)},
      {24, 72, 9, 90, {4, 85, 166, 247, 328, 409}, QRect(499, 11, 1000 - 499 - 18, 68)},
      {5, 24, 3, 30, {4, 31, 58, 85, 112, 139}, QRect(169, 5, 1000 - 169 - 6, 20)}, // S at least 24
  };
  for (const auto &c : cases) {
    const TToolbarGeometry g = ToolbarGeometry(c.f, 1000);
    EXPECT_EQ(g.ButtonSize, c.s) << c.f;
    EXPECT_EQ(g.Margin, c.m) << c.f;
    EXPECT_EQ(g.Height, c.height) << c.f;
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(g.Buttons[i], QRect(c.lefts[i], c.m, c.s, c.s)) << c.f << " button " << i;
    EXPECT_EQ(g.AddressBox, c.edit) << c.f;
  }
  EXPECT_EQ(ToolbarGeometry(12, 100).AddressBox.width(), 0); // never negative
  EXPECT_EQ(ClampToolbarFontSize(7), 8);
  EXPECT_EQ(ClampToolbarFontSize(8), 8);
  EXPECT_EQ(ClampToolbarFontSize(24), 24);
  EXPECT_EQ(ClampToolbarFontSize(25), 24);
  const struct {
    int size, step, after;
  } wheel[] = {{12, 1, 13}, {8, -1, 8}, {24, 1, 24}, {7, -1, 7}, {7, 1, 8}, {6, -1, 7}, {30, 1, 24}};
  for (const auto &w : wheel)
    EXPECT_EQ(ToolbarWheelFontSize(w.size, w.step), w.after) << w.size << " " << w.step;
}

TEST(Toolbar, HideRule) {
  // Strip 6, toolbar 44, bookmarks 30 (counted also when hidden): 80 rows.
  const struct {
    QPoint at;
    bool away;
  } cursor[] = {
      {{0, 0}, false},  {{799, 79}, false}, {{10, 80}, true},
      {{10, -1}, true}, {{-1, 10}, true},   {{800, 10}, true},
  };
  for (const auto &c : cursor)
    EXPECT_EQ(MouseAwayFromToolbar(c.at, 6, 44, 30, 800), c.away) << c.at.x() << "," << c.at.y();
}

TEST(Toolbar, PopupPlacement) {
  const QRect area(0, 0, 1024, 740);
  const struct {
    QPoint asked, placed;
  } popup[] = {
      {{100, 100}, {100, 100}},       {{1000, 100}, {1024 - 120, 100}},
      {{100, 739}, {100, 740 - 130}}, {{1023, 739}, {1024 - 120, 740 - 130}},
      {{904, 610}, {904, 610}}, // exactly at the edges
  };
  for (const auto &p : popup)
    EXPECT_EQ(PlacePopupInWorkArea(p.asked, QSize(120, 130), area), p.placed);
}

} // namespace
