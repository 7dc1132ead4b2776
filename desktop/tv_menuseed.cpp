#include "desktop/tv_menuseed.h"

#include "store/tv_menuconfig.h"

#include <QCollator>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace {

// The first child folder named exactly Name; null when none.
TMenuNode *FindFolder(TMenuNode *AParent, const QString &AName) {
  for (const auto &child : AParent->Children())
    if (child->ItemType() == TMenuItemType::mitFolder && child->Name() == AName) return child.get();
  return nullptr;
}

} // namespace

void SeedMenuFolders(TMenuConfig &AConfig, const std::vector<TMenuSeedEntry> &AEntries) {
  // Collect the groups, sorted and without duplicates, letter case ignored
  // by the user's locale rules; the first spelling in vault order stays.
  QCollator collator{QLocale()};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  QStringList groups;
  for (const TMenuSeedEntry &entry : AEntries) {
    if (entry.Group.isEmpty()) continue;
    const auto pos =
        std::lower_bound(groups.begin(), groups.end(), entry.Group,
                         [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    if (pos != groups.end() && collator.compare(*pos, entry.Group) == 0) continue;
    groups.insert(pos, entry.Group);
  }

  // Build the folders: every part of a group, empty parts included, is a
  // folder inside the one before, made when no exactly equal one is there.
  TMenuNode *root = AConfig.Root();
  for (const QString &group : groups) {
    TMenuNode *current = root;
    for (const QString &part : group.split(QLatin1Char('/'))) {
      TMenuNode *next = FindFolder(current, part);
      if (!next) {
        next = AConfig.CreateNewNode(current, TMenuItemType::mitFolder);
        next->SetName(part);
      }
      current = next;
    }
  }

  // Place the entries as bookmarks in the deepest folder that matches
  // exactly; a part without such a folder is passed over.
  for (const TMenuSeedEntry &entry : AEntries) {
    TMenuNode *current = root;
    if (!entry.Group.isEmpty())
      for (const QString &part : entry.Group.split(QLatin1Char('/')))
        if (TMenuNode *next = FindFolder(current, part)) current = next;
    TMenuNode *bookmark = AConfig.CreateNewNode(current, TMenuItemType::mitBookmark);
    bookmark->SetName(entry.Name);
    bookmark->SetPath(entry.URL);
  }
}
