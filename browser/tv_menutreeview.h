// The tree control both views of the menu model use: the menu window and the
// bookmark dropdown. It draws nothing itself: every row goes to
// OnCustomDrawItem. It tracks the row under the mouse (the "hot" row), arms
// and runs the dragging of a row, and hands the mouse to its window, which
// decides what a click does.
#pragma once

#include <QPersistentModelIndex>
#include <QPoint>
#include <QTreeWidget>

#include <functional>

class QPainter;
class QTimer;
class TMenuRowHeightDelegate;

class TMenuTreeView : public QTreeWidget {
  Q_OBJECT
public:
  explicit TMenuTreeView(QWidget *AParent = nullptr);
  // The rows go first, deepest first (ClearTreeRows).
  ~TMenuTreeView() override;

  // The row under the mouse; null when there is none.
  QTreeWidgetItem *HotItem() const;
  // Row height in pixels for every row.
  void SetItemHeight(int AHeight);
  int ItemHeight() const;
  // 0 for a top-level row.
  static int Level(const QTreeWidgetItem *ARow);
  static bool HasNextSibling(const QTreeWidgetItem *ARow);
  // Draws the row's connector lines (MenuTreeLines) between ATop and
  // ABottom with the painter's pen.
  static void DrawTreeLines(QPainter &ACanvas, const QTreeWidgetItem *ARow, int ATop, int ABottom);
  // The row's rectangle in viewport coordinates, the viewport's width wide.
  QRect RowRect(const QTreeWidgetItem *ARow) const;
  // Rows whose ancestors are all expanded.
  int VisibleRowCount() const;
  // Lays out pending rows now, so the scroll range is current.
  void SyncLayout();

  std::function<void(QPainter &, QTreeWidgetItem *, const QRect &)> OnCustomDrawItem;
  // True when the turn was handled and the tree must not scroll.
  std::function<bool(QWheelEvent *)> OnMouseWheel;

  // The mouse, in viewport coordinates. With OnMouseDown set the tree does
  // no selecting of its own; a double click counts as a press. Neither is
  // called for the presses and the release of a running drag.
  std::function<void(Qt::MouseButton, QPoint)> OnMouseDown;
  std::function<void(Qt::MouseButton, QPoint)> OnMouseUp;
  // Dragging a row. OnDragOver tells whether a drop at the point is
  // accepted; releasing the left button asks once more where it is let go
  // and drops there when the answer is yes. OnEndDrag follows every drop and
  // every cancelled drag.
  std::function<void(QObject *, QPoint, bool &)> OnDragOver;
  std::function<void(QObject *, QPoint)> OnDragDrop;
  std::function<void()> OnEndDrag;

  // The arming of a drag: a press on a row calls ArmDrag, which remembers
  // the row and starts the drag timer. When the timer runs out with the left
  // button still down and the row still there, the drag starts: at once
  // without a threshold, else once the mouse has moved that many pixels.
  void SetDragArming(int ADelayMs, int AThreshold);
  void ArmDrag(QTreeWidgetItem *ARow);
  // Stops the timer and any waiting for the threshold; the row stays.
  void DisarmDrag();
  // What the timer does when it runs out; tests call it to skip the wait.
  void DragTimerTick();
  QTimer *DragTimer() const { return FDragTimer; }
  // Whether the timer ran out since the last ArmDrag.
  bool HeldPastDelay() const { return FHeldPastDelay; }
  // The armed or dragged row; null once it is gone or cleared.
  QTreeWidgetItem *DragRow() const;
  void ClearDragRow() { FDragRow = QPersistentModelIndex(); }

  // Starts dragging at once, at the point the mouse was last seen.
  void BeginDrag();
  // Ends a drag without a drop (Esc).
  void CancelDrag();
  bool Dragging() const { return FDragging; }
  // Whether the left button went down on the tree and has not come up yet.
  bool LeftButtonDown() const { return FLeftDown; }
  QPoint LastMousePos() const { return FLastMousePos; }

protected:
  void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
  void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
  void mouseMoveEvent(QMouseEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private:
  void SetHot(const QModelIndex &AIndex);
  void DragTo(QPoint APos);
  void FinishDrag(bool ADrop, QPoint APos);

  TMenuRowHeightDelegate *FDelegate = nullptr;
  QPersistentModelIndex FHot;
  QTimer *FDragTimer = nullptr;
  int FDragThreshold = 0;
  QPersistentModelIndex FDragRow;
  bool FHeldPastDelay = false;
  bool FWaitingForThreshold = false;
  QPoint FArmPos;
  bool FDragging = false;
  bool FDragAccepted = false;
  bool FLeftDown = false;
  QPoint FLastMousePos;
};
