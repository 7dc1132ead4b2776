#include "browser/tv_menutreeview.h"

#include "browser/tv_treerows.h"
#include "store/tv_menuconfig.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWheelEvent>

#include <cstdlib>
#include <vector>

// Every row has the same, set height.
class TMenuRowHeightDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), Height};
  }
  int Height = 26;
};

TMenuTreeView::TMenuTreeView(QWidget *AParent) : QTreeWidget(AParent) {
  FDelegate = new TMenuRowHeightDelegate(this);
  setItemDelegate(FDelegate);
  setHeaderHidden(true);
  setColumnCount(1);
  setFrameShape(QFrame::NoFrame);
  setRootIsDecorated(false); // no buttons, no lines, no root lines: the rows draw their own
  setIndentation(0);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMouseTracking(true);

  FDragTimer = new QTimer(this);
  connect(FDragTimer, &QTimer::timeout, this, &TMenuTreeView::DragTimerTick);
}

TMenuTreeView::~TMenuTreeView() {
  ClearTreeRows(*this);
}

QTreeWidgetItem *TMenuTreeView::HotItem() const {
  return FHot.isValid() ? itemFromIndex(FHot) : nullptr;
}

void TMenuTreeView::SetItemHeight(int AHeight) {
  FDelegate->Height = AHeight;
  doItemsLayout();
}

int TMenuTreeView::ItemHeight() const {
  return FDelegate->Height;
}

int TMenuTreeView::Level(const QTreeWidgetItem *ARow) {
  int level = 0;
  for (const QTreeWidgetItem *p = ARow ? ARow->parent() : nullptr; p; p = p->parent())
    ++level;
  return level;
}

bool TMenuTreeView::HasNextSibling(const QTreeWidgetItem *ARow) {
  auto *row = const_cast<QTreeWidgetItem *>(ARow);
  if (const QTreeWidgetItem *parent = ARow->parent())
    return parent->indexOfChild(row) < parent->childCount() - 1;
  const QTreeWidget *tree = ARow->treeWidget();
  return tree && tree->indexOfTopLevelItem(row) < tree->topLevelItemCount() - 1;
}

void TMenuTreeView::DrawTreeLines(QPainter &ACanvas, const QTreeWidgetItem *ARow, int ATop, int ABottom) {
  const int level = Level(ARow);
  if (level == 0) return;
  std::vector<bool> hasNext;
  for (const QTreeWidgetItem *r = ARow; r; r = r->parent())
    hasNext.push_back(HasNextSibling(r));
  const std::vector<QLine> lines = MenuTreeLines(level, ATop, ABottom, hasNext);
  ACanvas.drawLines(lines.data(), int(lines.size()));
}

QRect TMenuTreeView::RowRect(const QTreeWidgetItem *ARow) const {
  const QRect r = visualItemRect(ARow);
  return {0, r.top(), viewport()->width(), r.height()};
}

int TMenuTreeView::VisibleRowCount() const {
  int count = 0;
  std::vector<const QTreeWidgetItem *> pending;
  for (int i = 0; i < topLevelItemCount(); ++i)
    pending.push_back(topLevelItem(i));
  while (!pending.empty()) {
    const QTreeWidgetItem *row = pending.back();
    pending.pop_back();
    ++count;
    if (row->isExpanded())
      for (int i = 0; i < row->childCount(); ++i)
        pending.push_back(row->child(i));
  }
  return count;
}

void TMenuTreeView::SyncLayout() {
  executeDelayedItemsLayout();
  updateGeometries();
}

void TMenuTreeView::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const {
  QTreeWidgetItem *row = itemFromIndex(index);
  if (!row || !OnCustomDrawItem) return;
  painter->save();
  OnCustomDrawItem(*painter, row, QRect(0, option.rect.top(), viewport()->width(), option.rect.height()));
  painter->restore();
}

void TMenuTreeView::SetHot(const QModelIndex &AIndex) {
  if (QModelIndex(FHot) == AIndex) return;
  if (FHot.isValid()) viewport()->update(RowRect(itemFromIndex(FHot)));
  FHot = AIndex;
  if (FHot.isValid()) viewport()->update(RowRect(itemFromIndex(FHot)));
}

void TMenuTreeView::SetDragArming(int ADelayMs, int AThreshold) {
  FDragTimer->setInterval(ADelayMs);
  FDragThreshold = AThreshold;
}

void TMenuTreeView::ArmDrag(QTreeWidgetItem *ARow) {
  FDragRow = indexFromItem(ARow);
  FHeldPastDelay = false;
  FWaitingForThreshold = false;
  FDragTimer->start();
}

void TMenuTreeView::DisarmDrag() {
  FDragTimer->stop();
  FWaitingForThreshold = false;
}

void TMenuTreeView::DragTimerTick() {
  FDragTimer->stop();
  FHeldPastDelay = true;
  if (!DragRow() || !FLeftDown) return;
  if (FDragThreshold <= 0) {
    BeginDrag();
    return;
  }
  FWaitingForThreshold = true;
  FArmPos = FLastMousePos;
}

QTreeWidgetItem *TMenuTreeView::DragRow() const {
  return FDragRow.isValid() ? itemFromIndex(FDragRow) : nullptr;
}

void TMenuTreeView::mouseMoveEvent(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  FLastMousePos = pos;
  SetHot(viewport()->rect().contains(pos) ? indexAt(pos) : QModelIndex());
  if (FDragging) {
    DragTo(pos);
    return;
  }
  if (FWaitingForThreshold && (event->buttons() & Qt::LeftButton)) {
    const QPoint moved = pos - FArmPos;
    if (std::abs(moved.x()) >= FDragThreshold || std::abs(moved.y()) >= FDragThreshold) {
      BeginDrag();
      return;
    }
  }
  // A held button selects nothing by itself: the press went to OnMouseDown.
  if (OnMouseDown && event->buttons() != Qt::NoButton) return;
  QTreeWidget::mouseMoveEvent(event);
}

void TMenuTreeView::mousePressEvent(QMouseEvent *event) {
  if (!OnMouseDown) {
    QTreeWidget::mousePressEvent(event);
    return;
  }
  FLastMousePos = event->position().toPoint();
  if (event->button() == Qt::LeftButton) FLeftDown = true;
  event->accept();
  if (!FDragging) OnMouseDown(event->button(), FLastMousePos);
}

void TMenuTreeView::mouseDoubleClickEvent(QMouseEvent *event) {
  mousePressEvent(event);
}

void TMenuTreeView::mouseReleaseEvent(QMouseEvent *event) {
  if (!OnMouseDown) {
    QTreeWidget::mouseReleaseEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  FLastMousePos = pos;
  event->accept();
  if (event->button() == Qt::LeftButton) {
    FLeftDown = false;
    FWaitingForThreshold = false;
  }
  if (FDragging) {
    if (event->button() == Qt::LeftButton) {
      DragTo(pos);
      FinishDrag(FDragAccepted, pos);
    }
    return;
  }
  if (OnMouseUp) OnMouseUp(event->button(), pos);
}

void TMenuTreeView::BeginDrag() {
  if (FDragging) return;
  FDragging = true;
  FDragAccepted = false;
  FWaitingForThreshold = false;
  DragTo(FLastMousePos);
}

void TMenuTreeView::CancelDrag() {
  if (FDragging) FinishDrag(false, FLastMousePos);
}

void TMenuTreeView::DragTo(QPoint APos) {
  bool accept = false;
  if (OnDragOver) OnDragOver(this, APos, accept);
  FDragAccepted = accept;
  viewport()->setCursor(accept ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
}

void TMenuTreeView::FinishDrag(bool ADrop, QPoint APos) {
  FDragging = false;
  FDragAccepted = false;
  viewport()->unsetCursor();
  if (ADrop && OnDragDrop) OnDragDrop(this, APos);
  ClearDragRow();
  if (OnEndDrag) OnEndDrag();
}

void TMenuTreeView::leaveEvent(QEvent *event) {
  SetHot(QModelIndex());
  QTreeWidget::leaveEvent(event);
}

void TMenuTreeView::wheelEvent(QWheelEvent *event) {
  if (OnMouseWheel && OnMouseWheel(event)) {
    event->accept();
    return;
  }
  QTreeWidget::wheelEvent(event);
}
