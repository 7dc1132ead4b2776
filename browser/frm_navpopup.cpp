#include "browser/frm_navpopup.h"

#include "browser/frm_browsertoolbar.h"
#include "browser/tv_pagescripts.h"
#include "browser/tv_toolbarlayout.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QToolButton>

#include <algorithm>

TNavPopup::TNavPopup(QWidget *AOwner, int AFontSize) : QWidget(AOwner, Qt::Popup | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
  const int S = std::max(24, 3 * AFontSize);
  const int M = S / 8;
  FButtonSize = S;
  FMargin = M;
  const int wide = 3 * S + 2 * M;
  const struct {
    int icon; // ToolbarIcon index; -1: the search engine's name
    QRect rect;
  } buttons[] = {
      {0, QRect(0, M, S, S)},
      {1, QRect(S + M, M, S, S)},
      {2, QRect(2 * (S + M), M, S, S)},
      {-1, QRect(0, 2 * M + S, wide, S)},
      {5, QRect(0, 3 * M + 2 * S, wide, S)},
  };
  int tag = 0;
  for (const auto &b : buttons) {
    auto *button = new QToolButton(this);
    QFont f = button->font();
    f.setPointSize(AFontSize);
    button->setFont(f);
    if (b.icon < 0) {
      button->setText(QString::fromLatin1(kLightSearchName));
    } else {
      button->setIcon(ToolbarIcon(b.icon, button));
      const int icon = std::max(16, S - 2 * M - 4);
      button->setIconSize(QSize(icon, icon));
    }
    button->setGeometry(b.rect);
    const int thisTag = ++tag;
    button->setProperty("tag", thisTag);
    connect(button, &QToolButton::clicked, this, [this, thisTag] {
      if (OnButton) OnButton(thisTag);
    });
  }
  setFixedSize(wide, 3 * S + 4 * M);
}

void TNavPopup::ShowAt(QPoint APos) {
  QPoint at = APos;
  QScreen *screen = QGuiApplication::screenAt(APos);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) at = PlacePopupInWorkArea(APos, size(), screen->availableGeometry());
  move(at);
  show();
}

QSize TBrowserMenuStyle::MeasureItem(const QString &ACaption, bool ASeparator, const QFont &AFont) {
  const QFontMetrics metrics(AFont);
  // The menu stretches every item to its own width; an empty size would
  // hide the separator.
  if (ASeparator) return QSize(1, 8);
  return QSize(metrics.horizontalAdvance(ACaption) + 32, metrics.height() + 14);
}

QSize TBrowserMenuStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                          const QWidget *widget) const {
  if (type == CT_MenuItem) {
    if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
      const QFont font = widget ? widget->font() : item->font;
      return MeasureItem(item->text, item->menuItemType == QStyleOptionMenuItem::Separator, font);
    }
  }
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void TBrowserMenuStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                    const QWidget *widget) const {
  const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
  if (element != CE_MenuItem || !item) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  painter->save();
  const QRect r = item->rect;
  const bool selected = item->state & State_Selected;
  const QPalette &pal = item->palette;
  painter->fillRect(r, selected ? QColor(Qt::white) : pal.color(QPalette::Window));
  if (item->menuItemType == QStyleOptionMenuItem::Separator) {
    painter->setPen(pal.color(QPalette::Disabled, QPalette::WindowText));
    const int y = r.top() + r.height() / 2;
    painter->drawLine(r.left() + 4, y, r.right() - 4, y);
  } else {
    QFont font = widget ? widget->font() : item->font;
    font.setBold(selected);
    painter->setFont(font);
    painter->setPen(pal.color(QPalette::WindowText));
    const int fh = QFontMetrics(font).height();
    painter->drawText(QRect(r.left() + 8, r.top() + (r.height() - fh) / 2, r.width() - 8, fh),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item->text);
  }
  painter->restore();
}
