// The menu window's row metrics and its sizing and placement rules, as plain
// functions so they can be checked without a window.
#pragma once

#include "store/tv_menuconfig.h" // the row geometry it builds on

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QFont;

// Font sizes (points) the menu accepts.
inline constexpr int kMenuMinFontSize = 8;
inline constexpr int kMenuMaxFontSize = 24;
// The menu is never narrower or lower than this (client pixels).
inline constexpr int kMenuMinWidth = 150;
inline constexpr int kMenuMinHeight = 150;
// The frame drawn around the client area, on every side.
inline constexpr int kMenuFrameWidth = 2;

// The four fixed rows that close the menu, top to bottom.
inline const QString kMenuRowDivider = QStringLiteral("-");
inline const QString kMenuRowSettings = QStringLiteral("\u2699 Instellingen");
inline const QString kMenuRowAbout = QStringLiteral("About Tavik...");
inline const QString kMenuRowQuit = QStringLiteral("Afsluiten");
// What a row of the menu tree is when it is one of them; a row is known by
// this, never by its caption, which a user item may carry too.
enum class TMenuFixedRow { None, Divider, Settings, About, Quit };
// The text a separator row carries: measured for the width, never drawn.
inline const QString kMenuSeparatorText = QStringLiteral("------------");

// The em height in pixels of a font of Size points at Dpi dots per inch,
// rounded to the nearest pixel (halves away from zero).
int MenuFontPixelHeight(int size, int dpi);
inline int ClampMenuFontSize(int size) {
  return size < kMenuMinFontSize ? kMenuMinFontSize : size > kMenuMaxFontSize ? kMenuMaxFontSize : size;
}

// Client height for Rows visible rows: rows x row height + 6, cut to 75 % of
// the work area's height, then raised to the minimum (which wins over the cut).
int MenuClientHeight(int rows, int rowHeight, int workAreaHeight);

// The window's top-left corner for a wished one: moved left and up into the
// work area when it sticks out on the right or at the bottom, then right and
// down when it lies left of or above it, so a window larger than the work
// area keeps its top-left corner inside it. Outer is the whole window.
QPoint ClampMenuPosition(QPoint wished, QSize outer, const QRect &workArea);

// What a row needs to be seen whole, by its kind.
enum class TMenuRowKind { Fixed, ProgramOrDocument, Folder, Other };
// Needed client width of a row at Level showing Text in Font (not bold; a
// folder is measured in bold with its glyph).
int MenuRowNeededWidth(TMenuRowKind kind, int level, const QString &text, const QFont &font,
                       int fontPixelHeight);
