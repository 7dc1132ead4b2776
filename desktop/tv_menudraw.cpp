#include "desktop/tv_menudraw.h"

#include <QFont>
#include <QFontMetrics>

int MenuFontPixelHeight(int size, int dpi) {
  const long long p = static_cast<long long>(size) * dpi;
  const long long h = (2 * (p < 0 ? -p : p) + 72) / 144; // nearest, halves away from zero
  return static_cast<int>(h);
}

int MenuClientHeight(int rows, int rowHeight, int workAreaHeight) {
  int h = rows * rowHeight + 6;
  const int cap = workAreaHeight * 75 / 100;
  if (h > cap) h = cap;
  if (h < kMenuMinHeight) h = kMenuMinHeight;
  return h;
}

QPoint ClampMenuPosition(QPoint wished, QSize outer, const QRect &workArea) {
  // Right and bottom as exclusive edges, as a work area's rectangle has them.
  const int right = workArea.x() + workArea.width();
  const int bottom = workArea.y() + workArea.height();
  int left = wished.x();
  int top = wished.y();
  if (left + outer.width() > right) left = right - outer.width();
  if (top + outer.height() > bottom) top = bottom - outer.height();
  if (left < workArea.left()) left = workArea.left();
  if (top < workArea.top()) top = workArea.top();
  return {left, top};
}

int MenuRowNeededWidth(TMenuRowKind kind, int level, const QString &text, const QFont &font,
                       int fontPixelHeight) {
  const int base = level * kMenuLevelIndent + 32;
  QFont plain = font;
  plain.setBold(false);
  const QFontMetrics fm(plain);
  switch (kind) {
  case TMenuRowKind::Fixed:
    return base + fm.horizontalAdvance(text);
  case TMenuRowKind::ProgramOrDocument:
    return base + fontPixelHeight + 4 + fm.horizontalAdvance(text);
  case TMenuRowKind::Folder: {
    QFont bold = font;
    bold.setBold(true);
    return base + QFontMetrics(bold).horizontalAdvance(QStringLiteral("\u25B6 ") + text);
  }
  case TMenuRowKind::Other:
    break;
  }
  return base + fm.horizontalAdvance(QStringLiteral("    ") + text);
}
