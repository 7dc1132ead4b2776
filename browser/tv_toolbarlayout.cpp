/*
 * Computes toolbar font sizes, button and address box geometry, the auto-hide test and popup
 * placement from plain numbers, so the widgets only apply the results.
 */
#include "browser/tv_toolbarlayout.h"

#include <algorithm>

int ClampToolbarFontSize(int ASize) {
  return std::clamp(ASize, kMinToolbarFontSize, kMaxToolbarFontSize);
}

int ClampBarFontSize(int ASize) {
  return std::clamp(ASize, kMinBarFontSize, kMaxToolbarFontSize);
}

int ToolbarWheelFontSize(int ASize, int AStep) {
  const int size = ClampBarFontSize(ASize);
  // The lower bound is the smaller of the size and 8: at 7 a step of -1 stays 7, at 10 it gives 9.
  return std::clamp(size + AStep, std::min(size, kMinToolbarFontSize), kMaxToolbarFontSize);
}

TToolbarGeometry ToolbarGeometry(int F, int AClientWidth) {
  TToolbarGeometry g;
  // F = 10 gives S = 30, M = 3 and a height of 36; small fonts keep S at 24.
  const int S = std::max(24, 3 * F);
  const int M = S / 8;
  g.ButtonSize = S;
  g.Margin = M;
  g.Height = S + 2 * M;
  int left = 4;
  for (QRect &r : g.Buttons) {
    r = QRect(left, M, S, S);
    left += S + M;
  }
  const int E = std::max(20, S - 4);
  const int editLeft = g.Buttons[5].left() + S + 2 * M;
  // The box starts two margins right of the sixth button and takes the remaining width less two
  // margins, never below zero.
  g.AddressBox = QRect(editLeft, (g.Height - E) / 2, std::max(0, AClientWidth - editLeft - 2 * M), E);
  return g;
}

bool MouseAwayFromToolbar(QPoint ACursor, int AStripHeight, int AToolbarHeight, int ABookmarksHeight,
                          int AClientWidth) {
  return ACursor.y() < 0 || ACursor.y() >= AStripHeight + AToolbarHeight + ABookmarksHeight ||
         ACursor.x() < 0 || ACursor.x() >= AClientWidth;
}

QPoint PlacePopupInWorkArea(QPoint APos, QSize ASize, const QRect &AWorkArea) {
  QPoint at = APos;
  const int right = AWorkArea.x() + AWorkArea.width();
  const int bottom = AWorkArea.y() + AWorkArea.height();
  // Only the right and bottom edges are checked; the left and top are left as asked.
  if (at.x() + ASize.width() > right) at.setX(right - ASize.width());
  if (at.y() + ASize.height() > bottom) at.setY(bottom - ASize.height());
  return at;
}
