#include "browser/tv_treerows.h"
#include "support/menu_chain.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// A row that counts its own destruction, so a row left behind or freed twice
// shows in the count.
class TCountedRow final : public QTreeWidgetItem {
public:
  explicit TCountedRow(int &freed) : FFreed(freed) {}
  ~TCountedRow() override { ++FFreed; }

private:
  int &FFreed;
};

TEST(ClearTreeRows, FreesEveryRowOfAnyShape) {
  struct Case {
    const char *shape;
    int topRows, depth; // each top row carries a chain of Depth rows below it
    int openRows;       // the first rows of each chain are expanded
  };
  const Case cases[] = {
      {"empty", 0, 0, 0},
      {"flat", 5, 0, 0},
      {"wide and shallow, open", 50, 3, 4},
      // Deeper than the widget's own recursive clear survives.
      {"one deep chain, partly open", 1, tvtest::kDeepChain, 100},
      {"two deep chains, closed", 2, tvtest::kDeepChain / 2, 0},
  };
  for (const Case &c : cases) {
    int freed = 0;
    QTreeWidget tree;
    for (int t = 0; t < c.topRows; ++t) {
      QTreeWidgetItem *at = new TCountedRow(freed);
      tree.addTopLevelItem(at);
      for (int d = 0; d < c.depth; ++d) {
        auto *child = new TCountedRow(freed);
        at->addChild(child);
        at->setExpanded(d < c.openRows);
        at = child;
      }
    }
    ClearTreeRows(tree);
    EXPECT_EQ(tree.topLevelItemCount(), 0) << c.shape;
    EXPECT_EQ(freed, c.topRows * (c.depth + 1)) << c.shape;
    // The tree takes rows again afterwards.
    tree.addTopLevelItem(new QTreeWidgetItem(QStringList{"weer"}));
    EXPECT_EQ(tree.topLevelItemCount(), 1) << c.shape;
  }
}

} // namespace
