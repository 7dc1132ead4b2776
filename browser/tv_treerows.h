// Clearing a tree widget of any depth, for the menu window's and the bookmark
// dropdown's trees.
#pragma once

class QTreeWidget;

// Removes and frees every row of Tree. The widget's own clear() frees a row's
// children from the row's destructor, a recursion that a deep tree
// overflows; here the rows are taken out first and freed deepest first, so a
// tree of any depth is cleared.
void ClearTreeRows(QTreeWidget &tree);
