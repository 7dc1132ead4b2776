#include "browser/tv_treerows.h"

#include <QTreeWidget>

#include <vector>

void ClearTreeRows(QTreeWidget &tree) {
  // The view keeps each expanded row as a persistent index, and on removal
  // walks up from every one of them: collapsed first, so that costs nothing.
  tree.collapseAll();
  // Out of the widget in one step; the view is told once.
  const QList<QTreeWidgetItem *> top = tree.invisibleRootItem()->takeChildren();
  // Every row after its parent; walked backwards, a row's children have lost
  // theirs by the time it gives them up, so each row is freed childless.
  std::vector<QTreeWidgetItem *> rows(top.begin(), top.end());
  for (size_t i = 0; i < rows.size(); ++i)
    for (int c = 0, n = rows[i]->childCount(); c < n; ++c)
      rows.push_back(rows[i]->child(c));
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    qDeleteAll((*it)->takeChildren());
  qDeleteAll(top);
}
