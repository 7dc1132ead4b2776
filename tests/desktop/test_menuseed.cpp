#include "desktop/tv_menuseed.h"

#include "store/tv_menuconfig.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Folders as [name](...), bookmarks as their name.
QString Picture(const TMenuNode *n) {
  QStringList parts;
  for (const auto &c : n->Children())
    parts << (c->ItemType() == TMenuItemType::mitFolder ? "[" + c->Name() + "]" + Picture(c.get())
                                                        : c->Name());
  return parts.isEmpty() ? QString() : "(" + parts.join(" ") + ")";
}

} // namespace

TEST(MenuSeed, GroupsBecomeFoldersAndEntriesBookmarks) {
  struct Case {
    const char *name;
    std::vector<TMenuSeedEntry> entries;
    const char *picture;
  } cases[] = {
      {"no entries", {}, ""},
      {"no groups: bookmarks in vault order", {{"B", "b", ""}, {"A", "a", ""}}, "(B A)"},
      {"sub-folders sorted by the whole group text, then bookmarks",
       {{"Gmail", "g", "A/Mail"}, {"ING", "i", "A/Bank"}, {"Post", "p", "A/Mail"}, {"Nu", "n", ""}},
       "([A]([Bank](ING) [Mail](Gmail Post)) Nu)"},
      {"letter case: one folder, first spelling; the other spelling has no exact folder",
       {{"Jira", "j", "werk"}, {"Wiki", "w", "Werk"}},
       "([werk](Jira) Wiki)"},
      {"a part without an exact folder is passed over",
       {{"X", "x", "a/b"}, {"Y", "y", "A/b"}},
       "([a]([b](X)) Y)"},
      {"empty parts are folders with an empty name",
       {{"Intra", "i", "/Werk"}, {"Dub", "d", "x//y"}, {"End", "e", "z/"}},
       "([]([Werk](Intra)) [x]([]([y](Dub))) [z]([](End)))"},
  };
  for (const Case &c : cases) {
    TMenuConfig config;
    SeedMenuFolders(config, c.entries);
    EXPECT_EQ(Picture(config.Root()), QString::fromUtf8(c.picture)) << c.name;
    EXPECT_TRUE(config.BookmarkRoot()->Children().IsEmpty()) << c.name;
  }

  // Bookmarks carry the entry's name and address; every node a fresh ID.
  TMenuConfig config;
  SeedMenuFolders(config, {{"Gmail", "https://gmail.nl/", "Mail"}});
  const TMenuNode *folder = config.Root()->Children()[0];
  const TMenuNode *gmail = folder->Children()[0];
  EXPECT_EQ(gmail->ItemType(), TMenuItemType::mitBookmark);
  EXPECT_EQ(gmail->Path(), "https://gmail.nl/");
  EXPECT_EQ(gmail->Parent(), folder);
  EXPECT_EQ(gmail->ID().size(), 8);
  EXPECT_NE(gmail->ID(), folder->ID());
}
