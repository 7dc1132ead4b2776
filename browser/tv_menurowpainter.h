// How a row of the menu tree looks, in the menu window and in the bookmark
// dropdown alike: the menu colours, the row's fill, its connector lines, a
// folder's arrow and bold name, and the mark of a pending drop. Each window
// adds only what its own rows show (icons, the fixed rows).
#pragma once

#include "store/tv_dropzone.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;
class QTreeWidgetItem;

// The colours of menus, from the palette the style gives menus.
struct TMenuColours {
  QColor Menu, MenuText, GrayText, Highlight;
};
TMenuColours MenuColours();

// A plain text-out: Y is the top of the text cell, not its base line.
void MenuTextOut(QPainter &ACanvas, int AX, int AY, const QString &AText);

class TMenuRowPainter {
public:
  // ARowRect spans the row from x 0 to the tree's client width; ATreeFont
  // is the tree's font and AFontPx its em height in pixels.
  TMenuRowPainter(QPainter &ACanvas, const QTreeWidgetItem *ARow, const QRect &ARowRect,
                  const QFont &ATreeFont, int AFontPx);

  // Fills the row, white when hot, else in the menu colour, and sets the
  // row's font (bold when hot) in the menu text colour for what follows.
  void Fill(bool AHot);
  // The connector lines of the row's level and ancestors, in grey.
  void TreeLines();
  // Text in the row's font at x AX, centred in the row for the tree font.
  void Text(int AX, const QString &AText);
  // A folder at x AX: its arrow (open or closed) in grey at the smaller em
  // height ASmallPx, then its name, always bold.
  void Folder(int AX, bool AExpanded, int ASmallPx, const QString &AName);
  // Where a dragged row would land: a line over the top or the bottom, or an
  // outline just inside the row. Nothing for dzNone.
  void DropMark(TDropZone AZone);

  const QFont &RowFont() const { return FFont; }

private:
  QPainter &FCanvas;
  const QTreeWidgetItem *FRow;
  QRect FRect;
  QFont FTreeFont;
  QFont FFont;
  int FFontPx;
  TMenuColours FColours;
};
