// The menu-tree view on its own, driven with mouse events on its viewport.
#include "browser/tv_menutreeview.h"
#include "store/tv_menuconfig.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Rows: a(b c(d)) e, every folder open, each row 20 pixels high.
class MenuTreeView : public ::testing::Test {
protected:
  // Table tests call `SetUp` again for every case. The recorders are cleared first, and
  // `make_unique` replaces the previous tree, destroying it together with its rows.
  void SetUp() override {
    asked.clear();
    dropped.clear();
    ended = 0;
    tree = std::make_unique<TMenuTreeView>();
    tree->resize(200, 200);
    // Adds the row to Parent when there is one. Top-level rows are added separately with
    // `addTopLevelItem`.
    auto row = [](QTreeWidgetItem *parent, const char *text) {
      auto *r = new QTreeWidgetItem(QStringList{text});
      if (parent) parent->addChild(r);
      return r;
    };
    a = row(nullptr, "a");
    tree->addTopLevelItem(a);
    b = row(a, "b");
    c = row(a, "c");
    d = row(c, "d");
    e = row(nullptr, "e");
    tree->addTopLevelItem(e);
    tree->expandAll();
    // Every row is 20 pixels high; the row-height check in `LevelsSiblingsAndVisibleRows` depends
    // on this.
    tree->SetItemHeight(20);
    tree->show();
    // A left press over a row arms a drag for that row. A press outside any row arms nothing.
    tree->OnMouseDown = [this](Qt::MouseButton button, QPoint pos) {
      if (button == Qt::LeftButton)
        if (QTreeWidgetItem *r = tree->itemAt(pos)) tree->ArmDrag(r);
    };
    // Records every position asked about and accepts only a position over row e, which decides
    // both the cursor and whether the drop happens.
    tree->OnDragOver = [this](QObject *, QPoint pos, bool &accept) {
      asked.push_back(pos);
      accept = tree->itemAt(pos) == e;
    };
    tree->OnDragDrop = [this](QObject *, QPoint pos) { dropped.push_back(pos); };
    tree->OnEndDrag = [this] { ++ended; };
  }
  // The centre of Row in viewport coordinates, the coordinate space `Mouse` sends in.
  QPoint At(QTreeWidgetItem *r) const { return tree->visualItemRect(r).center(); }
  // Searches at any depth. `value(0)` gives null when no row matches.
  QTreeWidgetItem *Row(const char *text) const {
    return tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
  }
  // For moves the changing button is `NoButton` while Held still reports what is pressed; presses
  // and releases report the left button. Events go synchronously to the viewport, where the tree
  // handles the mouse.
  void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons held = Qt::LeftButton) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QWidget *vp = tree->viewport();
    QMouseEvent ev(type, QPointF(pos), vp->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(vp, &ev);
  }

  std::unique_ptr<TMenuTreeView> tree;
  QTreeWidgetItem *a, *b, *c, *d, *e;
  std::vector<QPoint> asked, dropped;
  int ended = 0;
};

// The level is the depth below the top: d is 2. c and e have no next sibling. Collapsing c hides d
// (5 to 4 rows), and collapsing a hides b, c and d as well, leaving a and e (2 rows).
TEST_F(MenuTreeView, LevelsSiblingsAndVisibleRows) {
  const struct {
    const char *row;
    int level;
    bool hasNext;
  } cases[] = {{"a", 0, true}, {"b", 1, true}, {"c", 1, false}, {"d", 2, false}, {"e", 0, false}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.row);
    const QTreeWidgetItem *r = Row(k.row);
    EXPECT_EQ(TMenuTreeView::Level(r), k.level);
    EXPECT_EQ(TMenuTreeView::HasNextSibling(r), k.hasNext);
  }
  EXPECT_EQ(tree->VisibleRowCount(), 5);
  c->setExpanded(false);
  EXPECT_EQ(tree->VisibleRowCount(), 4);
  a->setExpanded(false);
  EXPECT_EQ(tree->VisibleRowCount(), 2);
  EXPECT_EQ(tree->visualItemRect(e).height(), 20);
}

TEST_F(MenuTreeView, TreeLinesFollowTheRowAndItsAncestors) {
  // d: the last child of c, which is the last child of a, which has a next
  // sibling: its stub, its column to the middle and a's full column.
  auto paint = [](const std::function<void(QPainter &)> &draw) {
    // Both paths draw onto the same white 100×20 image with a 2-pixel black flat-capped pen, so
    // the images compare pixel for pixel.
    QImage image(100, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
    draw(p);
    return image;
  };
  const QImage drawn = paint([&](QPainter &p) { TMenuTreeView::DrawTreeLines(p, d, 0, 20); });
  // The expected lines are built from level 2 and one flag per level. The image equality proves
  // `DrawTreeLines` draws exactly these three lines for d, no more and no fewer.
  const std::vector<QLine> expected = MenuTreeLines(2, 0, 20, {false, false, true});
  EXPECT_EQ(drawn, paint([&](QPainter &p) { p.drawLines(expected.data(), int(expected.size())); }));
  EXPECT_EQ(expected.size(), 3u);
  // A top-level row draws nothing, so its image matches a blank one.
  EXPECT_EQ(paint([&](QPainter &p) { TMenuTreeView::DrawTreeLines(p, e, 0, 20); }),
            paint([](QPainter &) {})); // the top level has none
}

TEST_F(MenuTreeView, TheHotRowFollowsTheMouseOverTheRowsAlsoWhileDragging) {
  Mouse(QEvent::MouseMove, At(b), Qt::NoButton);
  EXPECT_EQ(tree->HotItem(), b);
  // An x past the viewport's right edge is over no row, so no row is hot.
  Mouse(QEvent::MouseMove, QPoint(tree->viewport()->width() + 5, At(b).y()), Qt::NoButton);
  EXPECT_EQ(tree->HotItem(), nullptr);
  Mouse(QEvent::MouseButtonPress, At(b));
  // Calls the timer's handler directly instead of waiting out the arming delay.
  tree->DragTimerTick();
  ASSERT_TRUE(tree->Dragging());
  Mouse(QEvent::MouseMove, At(d));
  EXPECT_EQ(tree->HotItem(), d);
  // A `Leave` sent to the tree itself clears the hot row.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(tree.get(), &leave);
  EXPECT_EQ(tree->HotItem(), nullptr);
}

// Each case arms a drag on b with a 150 ms delay and an optional pixel threshold, then replays the
// steps in order.
TEST_F(MenuTreeView, AHeldPressArmsADragThatStartsAtOnceOrPastItsThreshold) {
  enum Step { Tick, Move3, Move4, Release, ClearRows };
  const struct {
    const char *name;
    int threshold;
    std::vector<Step> steps;
    bool dragging, heldPast;
  } cases[] = {
      {"no threshold: at once", 0, {Tick}, true, true},
      {"threshold: not yet", 4, {Tick, Move3}, false, true},
      {"threshold: moved far enough", 4, {Tick, Move3, Move4}, true, true},
      {"moved before the delay ran out", 4, {Move4, Tick}, false, true},
      {"let go before the delay", 0, {Release, Tick}, false, true},
      {"let go before the threshold", 4, {Tick, Release, Move4}, false, true},
      {"the row went meanwhile", 0, {ClearRows, Tick}, false, true},
      {"a quick press", 0, {}, false, false},
  };
  // `SetUp` gives each case a fresh tree, so one case's state can't leak into the next.
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    tree->SetDragArming(150, k.threshold);
    const QPoint from = At(b);
    Mouse(QEvent::MouseButtonPress, from);
    // The press starts the arming timer with the configured interval and records b as the row to
    // drag.
    EXPECT_TRUE(tree->DragTimer()->isActive());
    EXPECT_EQ(tree->DragTimer()->interval(), 150);
    EXPECT_EQ(tree->DragRow(), b);
    for (Step s : k.steps) {
      switch (s) {
      case Tick:
        tree->DragTimerTick();
        break;
      case Move3:
        // With a threshold of 4, the move (3,-3) stays short of it while (0,4) reaches it. The
        // distance is therefore not the straight-line one, which would be about 4.24 for (3,-3).
        Mouse(QEvent::MouseMove, from + QPoint(3, -3));
        break;
      case Move4:
        Mouse(QEvent::MouseMove, from + QPoint(0, 4));
        break;
      case Release:
        Mouse(QEvent::MouseButtonRelease, from, Qt::NoButton);
        break;
      case ClearRows:
        tree->clear();
        break;
      }
    }
    // `HeldPastDelay` is true in every case that ticks, even after a release or an early move;
    // only the quick press with no tick leaves it false.
    EXPECT_EQ(tree->Dragging(), k.dragging);
    EXPECT_EQ(tree->HeldPastDelay(), k.heldPast);
    // No case moves over e, so a running drag always shows the forbidden cursor, since
    // `OnDragOver` refuses those rows. No drag leaves the arrow.
    EXPECT_EQ(tree->viewport()->cursor().shape(), k.dragging ? Qt::ForbiddenCursor : Qt::ArrowCursor);
  }
}

// The drop is decided by asking again at the release point. Earlier hovering does not count:
// hovering over e but letting go on b drops nothing, and hovering over b but letting go on e
// drops.
TEST_F(MenuTreeView, TheDropIsAskedForWhereTheButtonIsLetGo) {
  const struct {
    const char *name;
    const char *over, *release;
    bool dropped;
  } cases[] = {
      {"over e, let go on e", "e", "e", true},
      {"over e, let go on b unseen", "e", "b", false},
      {"over b, let go on e unseen", "b", "e", true},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    Mouse(QEvent::MouseButtonPress, At(a));
    tree->DragTimerTick();
    // The cursor follows the hover answer: move cursor over e, forbidden cursor elsewhere.
    Mouse(QEvent::MouseMove, At(Row(k.over)));
    EXPECT_EQ(tree->viewport()->cursor().shape(),
              Row(k.over) == e ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
    const QPoint letGo = At(Row(k.release));
    Mouse(QEvent::MouseButtonRelease, letGo, Qt::NoButton);
    // The last question was asked at the release point itself.
    EXPECT_EQ(asked.back(), letGo);
    EXPECT_EQ(dropped, k.dropped ? std::vector<QPoint>{letGo} : std::vector<QPoint>{});
    // Each drag ends exactly once, whether or not it dropped, and leaves no row armed and the
    // arrow cursor.
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(tree->Dragging());
    EXPECT_EQ(tree->DragRow(), nullptr);
    EXPECT_EQ(tree->viewport()->cursor().shape(), Qt::ArrowCursor);
  }
  // Esc's cancel ends without a drop.
  SetUp();
  Mouse(QEvent::MouseButtonPress, At(a));
  tree->DragTimerTick();
  Mouse(QEvent::MouseMove, At(e));
  // Cancelling ends the drag through `OnEndDrag` without calling `OnDragDrop`, even while over the
  // accepting row e.
  tree->CancelDrag();
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(ended, 1);
}

} // namespace
