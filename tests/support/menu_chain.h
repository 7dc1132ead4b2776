// A menu tree of the worst shape for a walk: one long chain of folders.
#pragma once

#include "store/tv_menuconfig.h"

#include <QString>

namespace tvtest {

// Depth a recursive walk of the menu tree can't survive on the default stack.
inline constexpr int kDeepChain = 200000;

// A chain of Depth folders below Parent (each the only child of the one
// before; every other one expanded), with a bookmark at the bottom; returns
// the bookmark.
inline TMenuNode *GrowChain(TMenuNode *parent, int depth) {
  TMenuNode *at = parent;
  for (int i = 0; i < depth; ++i) {
    at = at->AddChild();
    at->SetID(QString("d%1").arg(i));
    at->SetName(QString("level %1").arg(i));
    at->SetExpanded(i % 2);
  }
  TMenuNode *leaf = at->AddChild();
  leaf->SetID("leaf");
  leaf->SetName("Deep bookmark");
  leaf->SetItemType(TMenuItemType::mitBookmark);
  leaf->SetPath("https://deep.example/");
  return leaf;
}

} // namespace tvtest
