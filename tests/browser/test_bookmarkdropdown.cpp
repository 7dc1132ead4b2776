#include "bookmark_test_util.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QCursor>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>

using namespace bmtest;

namespace {

QString Base64Image(const char *format) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(QColor(200, 30, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return QString::fromLatin1(bytes.toBase64());
}

class BookmarkDropdown : public BarFixture {
protected:
  // The dropdown of a top-level folder, opened by a click on its label.
  TBookmarkDropdownForm *Open(TMenuNode *folder) {
    Bar->Rebuild();
    TBookmarkLabel *label = LabelFor(folder);
    EXPECT_NE(label, nullptr);
    Click(label);
    EXPECT_TRUE(Bar->IsDropdownVisible());
    return Bar->Dropdown();
  }
  QWidget *Viewport() const { return Bar->Dropdown()->Tree()->viewport(); }
  QRect RowOf(const TMenuNode *node) const {
    TBookmarkDropdownForm *d = Bar->Dropdown();
    return d->Tree()->visualItemRect(d->ItemOf(node));
  }
  // Presses on the row, holds past the 150 ms, moves beyond the 4-pixel
  // threshold and releases at To (viewport coordinates).
  void Drag(const TMenuNode *node, const QPoint &to) {
    const QPoint from = RowOf(node).center();
    Press(Viewport(), from);
    Pump(170);
    Move(Viewport(), from + QPoint(0, 5));
    Move(Viewport(), to);
    Release(Viewport(), to);
  }
  void RightClick(const TMenuNode *node) { Click(Viewport(), RowOf(node).center(), Qt::RightButton); }
  void Choose(int index) {
    Bar->Dropdown()->Popup()->actions()[index]->trigger();
    ClosePopups();
  }
  QRect Work() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(BookmarkDropdown, SizesToItsRowsWithinEightyPixelsAndSixtyPercentOfTheScreen) {
  struct Case {
    int rows;
  } cases[] = {{3}, {2}, {200}};
  for (const Case &c : cases) {
    TMenuConfig config;
    Bar->SetMenuConfig(&config);
    TMenuNode *folder = Folder(config, config.BookmarkRoot(), "Map");
    for (int i = 0; i < c.rows; ++i)
      Bookmark(config, folder, QString("Bladwijzer %1").arg(i));
    TBookmarkDropdownForm *d = Open(folder);
    ASSERT_EQ(d->RowHeight(), 26); // 9 points at 96 dpi: 12 pixels + 14
    const int expected = std::max(80, std::min(c.rows * 26 + 6, Work().height() * 60 / 100));
    EXPECT_EQ(d->ClientArea()->height(), expected) << c.rows;
    EXPECT_EQ(d->height(), expected + 4); // inside the 2-pixel frame
    const int text = QFontMetrics(d->Tree()->font()).horizontalAdvance("Bladwijzer 0");
    EXPECT_EQ(d->ClientArea()->width(), std::max(180, 20 + text + 32));
    EXPECT_EQ(d->IndicatorBottom()->isVisible(), c.rows == 200) << c.rows;
    EXPECT_FALSE(d->IndicatorTop()->isVisible());
    Bar->CloseDropdown();
  }
  EXPECT_GT(200 * 26 + 6, Work().height() * 60 / 100); // the limit was reached
}

TEST_F(BookmarkDropdown, IndicatorsFollowTheScrollPosition) {
  TMenuNode *folder = Folder(Config, Root(), "Veel");
  for (int i = 0; i < 40; ++i)
    Bookmark(Config, folder, QString("Rij %1").arg(i));
  TBookmarkDropdownForm *d = Open(folder);
  ASSERT_TRUE(d->IndicatorBottom()->isVisible());
  for (int i = 0; i < 40; ++i)
    Click(d->IndicatorBottom());
  EXPECT_FALSE(d->IndicatorBottom()->isVisible());
  EXPECT_TRUE(d->IndicatorTop()->isVisible());
  EXPECT_TRUE(Viewport()->rect().contains(RowOf(folder->Children()[39]).center()));
  Click(d->IndicatorTop());
  EXPECT_TRUE(d->IndicatorBottom()->isVisible());
}

TEST_F(BookmarkDropdown, StaysInsideTheWorkAreaOnTheRight) {
  TMenuNode *folder = Folder(Config, Root(), "Rechts");
  Bookmark(Config, folder, "Een");
  TBookmarkDropdownForm *d = Open(folder);
  d->ShowFolder(folder, Work().right() - 50, 100);
  EXPECT_EQ(d->x() + d->width(), Work().x() + Work().width());
  EXPECT_EQ(d->y(), 100);
  d->ShowFolder(folder, Work().x() - 30, 100);
  EXPECT_EQ(d->x(), Work().x());
}

TEST_F(BookmarkDropdown, DropsAboveIntoOrBelowByWhereOnTheRowItLands) {
  enum Target { SubTop, SubMiddle, SubBottom, BTop, BBottom, Empty };
  struct Case {
    Target target;
    TDropZone zone;
    QStringList shown, sub;
  } cases[] = {
      {SubTop, TDropZone::dzAbove, {"B", "A", "Sub"}, {"X"}},
      {SubMiddle, TDropZone::dzInto, {"B", "Sub"}, {"A", "X"}},
      {SubBottom, TDropZone::dzBelow, {"B", "Sub", "A"}, {"X"}},
      {BTop, TDropZone::dzAbove, {"A", "B", "Sub"}, {"X"}},
      {BBottom, TDropZone::dzBelow, {"B", "A", "Sub"}, {"X"}},
      {Empty, TDropZone::dzBelow, {"B", "Sub", "A"}, {"X"}},
  };
  for (const Case &c : cases) {
    TMenuConfig config;
    Bar->SetMenuConfig(&config);
    TMenuNode *shown = Folder(config, config.BookmarkRoot(), "F");
    TMenuNode *a = Bookmark(config, shown, "A");
    TMenuNode *b = Bookmark(config, shown, "B");
    TMenuNode *sub = Folder(config, shown, "Sub");
    Bookmark(config, sub, "X");
    Open(shown);
    MenuChanges = 0;

    const QRect s = RowOf(sub), r = RowOf(b);
    ASSERT_EQ(s.height(), 26);
    const QPoint at[] = {{20, s.top() + 5},  {20, s.top() + 13}, {20, s.bottom() - 4},
                         {20, r.top() + 10}, {20, r.top() + 15}, {20, s.bottom() + 4}};
    const QPoint to = at[c.target];
    // Over the row the zone shows before the button is let go.
    const QPoint from = RowOf(a).center();
    Press(Viewport(), from);
    Pump(170);
    Move(Viewport(), from + QPoint(0, 5));
    Move(Viewport(), to);
    EXPECT_EQ(Bar->Dropdown()->DropZone(), c.zone) << c.target;
    Release(Viewport(), to);

    EXPECT_EQ(Names(shown), c.shown) << c.target;
    EXPECT_EQ(Names(sub), c.sub) << c.target;
    EXPECT_EQ(a->Parent(), c.target == SubMiddle ? sub : shown);
    EXPECT_EQ(MenuChanges, 1) << c.target;
    EXPECT_EQ(Bar->Dropdown()->DropZone(), TDropZone::dzNone);
    Bar->CloseDropdown();
  }
}

TEST_F(BookmarkDropdown, NeverMovesAFolderIntoItself) {
  TMenuNode *shown = Folder(Config, Root(), "F");
  TMenuNode *sub = Folder(Config, shown, "Sub");
  sub->SetExpanded(true);
  TMenuNode *inner = Folder(Config, sub, "Binnen");
  TMenuNode *x = Bookmark(Config, inner, "X");
  inner->SetExpanded(true);
  Bookmark(Config, shown, "Los");
  Open(shown);

  Drag(sub, RowOf(inner).center()); // into its own child
  Drag(sub, RowOf(x).center());
  Drag(sub, RowOf(sub).center()); // onto itself
  RightClick(sub);
  Choose(2); // Knippen
  for (const TMenuNode *onto : {sub, inner, x}) {
    RightClick(onto);
    Choose(3); // Plakken
  }
  EXPECT_EQ(Names(shown), QStringList({"Sub", "Los"}));
  EXPECT_EQ(Names(sub), QStringList{"Binnen"});
  EXPECT_EQ(Names(inner), QStringList{"X"});
  EXPECT_EQ(MenuChanges, 0);
  EXPECT_EQ(Bar->ClipboardNode(), sub);
}

TEST_F(BookmarkDropdown, AQuickClickOpensABookmarkAndToggleAFolderASlowOneDoesNothing) {
  TMenuNode *folder = Folder(Config, Root(), "Map");
  TMenuNode *site = Bookmark(Config, folder, "Site");
  TMenuNode *sub = Folder(Config, folder, "Sub");
  Bookmark(Config, sub, "Binnen");
  TBookmarkDropdownForm *d = Open(folder);

  const QPoint p = RowOf(site).center();
  Press(Viewport(), p);
  Pump(200);
  Release(Viewport(), p);
  EXPECT_TRUE(Navigated.isEmpty());
  EXPECT_TRUE(d->isVisible());

  const int height = d->height();
  Click(Viewport(), RowOf(sub).center());
  EXPECT_TRUE(sub->Expanded());
  EXPECT_EQ(d->VisibleRowCount(), 3);
  EXPECT_EQ(d->height(), height);
  Click(Viewport(), RowOf(sub).center());
  EXPECT_FALSE(sub->Expanded());
  EXPECT_EQ(MenuChanges, 0);

  Click(Viewport(), p);
  EXPECT_EQ(Navigated, QStringList{site->Path()});
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(Bar->ActiveFolder(), nullptr);
  EXPECT_EQ(LabelFor(folder)->text(), QString::fromUtf8("\u25B8 Map"));
}

TEST_F(BookmarkDropdown, PopupActionsOpenEditDeleteAndAdd) {
  TMenuNode *folder = Folder(Config, Root(), "Map");
  TMenuNode *site = Bookmark(Config, folder, "Site");
  TMenuNode *sub = Folder(Config, folder, "Sub");
  Bookmark(Config, sub, "Binnen");
  TBookmarkDropdownForm *d = Open(folder);
  const QString oldUrl = site->Path();

  RightClick(sub);
  EXPECT_FALSE(d->Popup()->actions()[4]->isVisible());
  EXPECT_FALSE(d->Popup()->actions()[5]->isVisible());
  EXPECT_FALSE(d->Popup()->actions()[3]->isEnabled());
  ClosePopups();

  // Editing a bookmark with its address cleared keeps the old address.
  Prompts.fields = QStringList{"Hernoemd", ""};
  RightClick(site);
  EXPECT_TRUE(d->Popup()->actions()[4]->isVisible());
  Choose(0);
  EXPECT_TRUE(Prompts.asked.last().startsWith("Bladwijzer bewerken|URL:|"))
      << Prompts.asked.last().toStdString();
  EXPECT_EQ(site->Name(), "Hernoemd");
  EXPECT_EQ(site->Path(), oldUrl);
  EXPECT_EQ(MenuChanges, 1);
  EXPECT_TRUE(d->isVisible()); // shown again after the change

  // Adding a bookmark: cancelled or unchanged "https://" creates nothing.
  struct Add {
    std::deque<QString> answers;
    bool created;
  } adds[] = {{{"Nieuw"}, false},
              {{"Nieuw", "https://"}, false},
              {{""}, false},
              {{"Nieuw", "https://nieuw.example/"}, true}};
  for (const Add &a : adds) {
    const int before = sub->Children().Count();
    Prompts.answers.assign(a.answers.begin(), a.answers.end());
    RightClick(sub);
    Choose(8);
    EXPECT_EQ(sub->Children().Count(), before + (a.created ? 1 : 0));
  }
  const TMenuNode *added = sub->Children()[1];
  EXPECT_EQ(added->ItemType(), TMenuItemType::mitBookmark);
  EXPECT_EQ(added->Path(), "https://nieuw.example/");
  EXPECT_TRUE(Prompts.asked.last().endsWith("|https://"));

  // A folder added on a bookmark goes into the bookmark's folder.
  Prompts.answers = {QString("Extra")};
  RightClick(site);
  Choose(7);
  EXPECT_EQ(Names(folder), QStringList({"Hernoemd", "Sub", "Extra"}));

  Boxes.Asked.clear();
  RightClick(sub);
  Choose(1);
  EXPECT_EQ(Boxes.AskedTexts(), QStringList{"Item \"Sub\" verwijderen?"});
  EXPECT_EQ(Names(folder), QStringList({"Hernoemd", "Extra"}));

  RightClick(site);
  Choose(5);
  EXPECT_EQ(NewWindows, QStringList{oldUrl});
  EXPECT_FALSE(d->isVisible());
}

TEST_F(BookmarkDropdown, DropOnAFolderLabelMovesTheRowIntoThatFolder) {
  TMenuNode *from = Folder(Config, Root(), "Van");
  TMenuNode *moving = Bookmark(Config, from, "Reist");
  Bookmark(Config, from, "Blijft");
  TMenuNode *site = Bookmark(Config, Root(), "Los");
  TMenuNode *to = Folder(Config, Root(), "Naar");
  Bookmark(Config, to, "Al daar");
  Open(from);
  TBookmarkDropdownForm *d = Bar->Dropdown();
  d->move(40, 200); // clear of the bar, as a real dropdown below it

  auto labelCentre = [&](const TMenuNode *node) {
    const TBookmarkLabel *label = LabelFor(node);
    return Viewport()->mapFromGlobal(label->mapToGlobal(label->rect().center()));
  };
  Drag(moving, labelCentre(site)); // a bookmark label takes nothing
  EXPECT_EQ(Names(from), QStringList({"Reist", "Blijft"}));
  EXPECT_EQ(MenuChanges, 0);

  Drag(moving, labelCentre(to));
  EXPECT_EQ(Names(to), QStringList({"Reist", "Al daar"}));
  EXPECT_EQ(moving->Parent(), to);
  EXPECT_EQ(Names(from), QStringList{"Blijft"});
  EXPECT_FALSE(Bar->IsDropdownVisible());
  EXPECT_EQ(MenuChanges, 1);
}

TEST_F(BookmarkDropdown, ClosesOnEscapeAndOnDeactivationAwayFromTheBar) {
  TMenuNode *folder = Folder(Config, Root(), "Map");
  Bookmark(Config, folder, "Site");
  TBookmarkDropdownForm *d = Open(folder);

  QCursor::setPos(LabelFor(folder)->mapToGlobal(QPoint(3, 3)));
  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(d, &deactivate);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(Bar->ActiveFolder(), folder);

  QCursor::setPos(QPoint(700, 500));
  QApplication::sendEvent(d, &deactivate);
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(Bar->ActiveFolder(), nullptr);

  Open(folder);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(d->Tree(), &esc);
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(LabelFor(folder)->text(), QString::fromUtf8("\u25B8 Map"));
}

TEST_F(BookmarkDropdown, CtrlWheelOverTheDropdownResizesTheBarAndTheRows) {
  TMenuNode *folder = Folder(Config, Root(), "Map");
  Bookmark(Config, folder, "Site");
  Bar->SetFontSize(12);
  TBookmarkDropdownForm *d = Open(folder);
  ASSERT_EQ(d->RowHeight(), 16 + 14);
  EXPECT_TRUE(Wheel(Viewport(), 120, Qt::ControlModifier));
  EXPECT_EQ(Resized, std::vector<int>{13});
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->RowHeight(), 17 + 14);
  EXPECT_EQ(RowOf(folder->Children()[0]).height(), 31);
}

TEST_F(BookmarkDropdown, SiteIconsArePngOnlyAndFailuresAreRemembered) {
  TMenuNode *folder = Folder(Config, Root(), "Map");
  Bookmark(Config, folder, "Site");
  TBookmarkDropdownForm *d = Open(folder);
  const QString png = Base64Image("PNG");
  struct Case {
    QString data;
    bool icon;
  } cases[] = {
      {png, true}, {Base64Image("ICO"), false}, {"bm90IGFuIGltYWdl", false}, {"%%%", false}, {"", false}};
  for (const Case &c : cases) {
    const QImage *first = d->GetFavicon(c.data);
    EXPECT_EQ(first != nullptr, c.icon) << c.data.left(20).toStdString();
    EXPECT_EQ(d->GetFavicon(c.data), first); // from the cache
    if (first) {
      EXPECT_EQ(first->size(), QSize(16, 16));
      EXPECT_EQ(QColor(first->pixel(8, 8)), QColor(200, 30, 30));
    }
  }
}

// A picture of the bar with an open dropdown, for people to look at.
TEST_F(BookmarkDropdown, Screenshot) {
  Bookmark(Config, Root(), "Nieuws");
  TMenuNode *work = Folder(Config, Root(), "Werk");
  TMenuNode *mail = Bookmark(Config, work, "Webmail");
  mail->SetIconData(Base64Image("PNG"));
  Bookmark(Config, work, "Agenda");
  TMenuNode *docs = Folder(Config, work, "Documentatie");
  docs->SetExpanded(true);
  Bookmark(Config, docs, "Handleiding");
  Bookmark(Config, docs, "Naslag");
  Bookmark(Config, Folder(Config, docs, "Archief"), "Oud");
  Bookmark(Config, work, "Intranet");
  Bookmark(Config, Root(), "Zoeken");
  Bar->SetFontSize(11);
  TBookmarkDropdownForm *d = Open(work);
  Move(Viewport(), RowOf(docs).center(), Qt::NoButton); // one hot row

  const QRect barRect(Host->mapToGlobal(QPoint(0, 0)), Host->size());
  const QRect dropRect = d->geometry();
  const QRect all = barRect.united(dropRect).adjusted(-10, -10, 10, 10);
  QImage shot(all.size(), QImage::Format_RGB32);
  shot.fill(QColor(90, 90, 90));
  QPainter p(&shot);
  p.drawPixmap(barRect.topLeft() - all.topLeft(), Host->grab());
  p.drawPixmap(dropRect.topLeft() - all.topLeft(), d->grab());
  p.end();
  QDir().mkpath(tvtest::ArtifactsDir());
  EXPECT_TRUE(shot.save(tvtest::ArtifactsDir() + "/bookmark_bar_dropdown.png"));
}

} // namespace
