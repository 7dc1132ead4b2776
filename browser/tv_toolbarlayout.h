// The browser toolbar's layout without widgets: its font sizes, the geometry
// of its buttons and address box for a font size, when the pointer has left
// it (the auto-hide rule), and where a popup goes on the screen.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>

// The toolbar font size range of Ctrl+wheel over the toolbar; the bookmark
// bar's own Ctrl+wheel goes one size further down, and the toolbar keeps the
// size the bar set.
inline constexpr int kMinToolbarFontSize = 8;
inline constexpr int kMinBarFontSize = 7;
inline constexpr int kMaxToolbarFontSize = 24;
int ClampToolbarFontSize(int ASize);
// A stored size, or the bar's: within 7 to 24.
int ClampBarFontSize(int ASize);
// The size after one Ctrl+wheel step (+1 or -1) over the toolbar: within 8
// to 24, except that a step down never raises the bar's smaller size.
int ToolbarWheelFontSize(int ASize, int AStep);

// The toolbar's geometry for font size F and the toolbar's client width.
struct TToolbarGeometry {
  int ButtonSize = 0;           // S
  int Margin = 0;               // M
  int Height = 0;               // S + 2M
  std::array<QRect, 6> Buttons; // back, refresh, forward, search, bookmark, help
  QRect AddressBox;
};
TToolbarGeometry ToolbarGeometry(int F, int AClientWidth);

// Whether the cursor (window client coordinates) is away from the strip, the
// toolbar and the bookmark panel above the page.
bool MouseAwayFromToolbar(QPoint ACursor, int AStripHeight, int AToolbarHeight, int ABookmarksHeight,
                          int AClientWidth);

// Where a popup of ASize asked for at APos goes: moved left or up so that its
// right or bottom edge ends at the work area's edge when it would pass it.
QPoint PlacePopupInWorkArea(QPoint APos, QSize ASize, const QRect &AWorkArea);
