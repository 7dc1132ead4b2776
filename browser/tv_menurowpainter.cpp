#include "browser/tv_menurowpainter.h"

#include "browser/tv_menutreeview.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

TMenuColours MenuColours() {
  const QPalette pal = QApplication::palette("QMenu");
  return {pal.color(QPalette::Active, QPalette::Window), pal.color(QPalette::Active, QPalette::WindowText),
          pal.color(QPalette::Disabled, QPalette::WindowText),
          pal.color(QPalette::Active, QPalette::Highlight)};
}

void MenuTextOut(QPainter &ACanvas, int AX, int AY, const QString &AText) {
  ACanvas.drawText(AX, AY + QFontMetrics(ACanvas.font()).ascent(), AText);
}

TMenuRowPainter::TMenuRowPainter(QPainter &ACanvas, const QTreeWidgetItem *ARow, const QRect &ARowRect,
                                 const QFont &ATreeFont, int AFontPx)
    : FCanvas(ACanvas), FRow(ARow), FRect(ARowRect), FTreeFont(ATreeFont), FFont(ATreeFont), FFontPx(AFontPx),
      FColours(MenuColours()) {}

void TMenuRowPainter::Fill(bool AHot) {
  FCanvas.fillRect(FRect, AHot ? QColor(Qt::white) : FColours.Menu);
  FFont = FTreeFont;
  FFont.setBold(AHot);
  FCanvas.setFont(FFont);
  FCanvas.setPen(FColours.MenuText);
}

void TMenuRowPainter::TreeLines() {
  // Flat ends: each line covers exactly the row's own pixels, so the
  // columns of neighbouring rows meet without reaching into each other.
  FCanvas.setPen(QPen(FColours.GrayText, 2, Qt::SolidLine, Qt::FlatCap));
  TMenuTreeView::DrawTreeLines(FCanvas, FRow, FRect.top(), FRect.top() + FRect.height());
}

void TMenuRowPainter::Text(int AX, const QString &AText) {
  FCanvas.setFont(FFont);
  FCanvas.setPen(FColours.MenuText);
  MenuTextOut(FCanvas, AX, FRect.top() + (FRect.height() - FFontPx) / 2, AText);
}

void TMenuRowPainter::Folder(int AX, bool AExpanded, int ASmallPx, const QString &AName) {
  const QString arrow = AExpanded ? QStringLiteral("\u25BC") : QStringLiteral("\u25B6");
  QFont arrowFont = FFont;
  arrowFont.setPixelSize(ASmallPx > 0 ? ASmallPx : 1);
  FCanvas.setFont(arrowFont);
  FCanvas.setPen(FColours.GrayText);
  MenuTextOut(FCanvas, AX, FRect.top() + (FRect.height() - ASmallPx) / 2, arrow);
  QFont nameFont = FTreeFont;
  nameFont.setBold(true);
  FCanvas.setFont(nameFont);
  FCanvas.setPen(FColours.MenuText);
  const int offset = QFontMetrics(nameFont).horizontalAdvance(arrow + QLatin1Char(' '));
  MenuTextOut(FCanvas, AX + offset, FRect.top() + (FRect.height() - FFontPx) / 2, AName);
}

void TMenuRowPainter::DropMark(TDropZone AZone) {
  const int width = FRect.width();
  const int top = FRect.top();
  const int bottom = FRect.top() + FRect.height(); // the first pixel below the row
  switch (AZone) {
  case TDropZone::dzAbove:
    FCanvas.setPen(QPen(FColours.Highlight, 2));
    FCanvas.drawLine(4, top, width - 4, top);
    break;
  case TDropZone::dzInto:
    // The outline keeps two pixels free at either side and one above and
    // below: from (2, top + 1) up to, not including, (width - 2, bottom - 1).
    // Qt's outline of a rectangle covers one pixel right of and below it.
    FCanvas.setPen(QPen(FColours.Highlight, 1));
    FCanvas.setBrush(Qt::NoBrush);
    FCanvas.drawRect(QRect(QPoint(2, top + 1), QPoint(width - 4, bottom - 3)));
    break;
  case TDropZone::dzBelow:
    FCanvas.setPen(QPen(FColours.Highlight, 2));
    FCanvas.drawLine(4, bottom - 1, width - 4, bottom - 1);
    break;
  case TDropZone::dzNone:
    break;
  }
}
