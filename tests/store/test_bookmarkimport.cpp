#include "store/tv_bookmarkimport.h"
#include "store/tv_menuconfig.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

// Written the way one common browser exports: every attribute quoted, icons
// as data addresses, the bar heading's attribute value in lower case.
const char kQuotedWithIcons[] = R"(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<!-- This is an automatically generated file.
     It will be read and overwritten.
     DO NOT EDIT! -->
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks</H1>
<DL><p>
    <DT><H3 ADD_DATE="1700000000" LAST_MODIFIED="1700000001" PERSONAL_TOOLBAR_FOLDER="true">Bookmarks bar</H3>
    <DL><p>
        <DT><A HREF="https://example.com/?a=1&amp;b=2" ADD_DATE="1700000002" ICON="data:image/png;base64,iVBORw0KGgo=">Example &amp; Co</A>
        <DT><H3 ADD_DATE="1700000003" LAST_MODIFIED="1700000004">Caf&#233; &#x4E2D;</H3>
        <DL><p>
            <DT><A HREF="https://news.example/" ADD_DATE="1700000005"></A>
            <DT><A HREF=https://unquoted.example/>Unquoted</A>
            <DT><A NAME="anchor">No address</A>
        </DL><p>
        <DT><A HREF='https://single.example/' ICON="https://plain.example/icon.png">Single &copy; &#0; &#65536;</A>
    </DL><p>
    <DT><H3 ADD_DATE="1700000006" LAST_MODIFIED="1700000007">Other bookmarks</H3>
    <DL><p>
        <DT><A HREF="https://other.example/">Other</A>
    </DL><p>
</DL><p>
)";

const char kQuotedWithIconsTree[] =
    "B(Example & Co|https://example.com/?a=1&b=2|iVBORw0KGgo=) "
    "F(Café 中)[B(https://news.example/|https://news.example/|)] "
    "B(Single &copy; &#0; &#65536;|https://single.example/|https://plain.example/icon.png)";

// The other common layout: menu items ahead of the bar, ICON_URI beside
// ICON, descriptions and rules, an untitled folder, and a second bar heading
// after the first bar's list has ended.
const char kTwoToolbars[] = R"(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'self'; script-src 'none'; img-src data: *; object-src 'none'"></meta>
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks Menu</H1>

<DL><p>
    <DT><A HREF="https://menu.example/" ADD_DATE="1" LAST_MODIFIED="2">Menu item</A>
    <DT><H3 ADD_DATE="1" LAST_MODIFIED="2" PERSONAL_TOOLBAR_FOLDER="true">Bookmarks Toolbar</H3>
    <DL><p>
        <DT><A HREF="https://first.example/" ADD_DATE="1" LAST_MODIFIED="2" ICON_URI="https://first.example/favicon.ico" ICON="data:image/png;base64,AAAA">First</A>
        <DD>A description line
        <DT><H3 ADD_DATE="1" LAST_MODIFIED="2"></H3>
        <DL><p>
            <DT><A HREF="https://untitled.example/">In untitled</A>
        </DL><p>
        <DT><A HREF="https://after.example/">After untitled</A>
        <HR>
    </DL><p>
    <DT><H3 UNFILED_BOOKMARKS_FOLDER="true">Other Bookmarks</H3>
    <DL><p>
        <DT><A HREF="https://unfiled.example/">Unfiled</A>
    </DL><p>
    <dt><h3 personal_toolbar_folder="TRUE">Second toolbar</h3>
    <dl><p>
        <dt><a href="https://second.example/">Second</a>
    </dl><p>
</DL>
)";

const char kTwoToolbarsTree[] =
    "B(First|https://first.example/|AAAA) F()[B(In untitled|https://untitled.example/|)] "
    "B(After untitled|https://after.example/|) B(Second|https://second.example/|)";

QString Describe(const TMenuNode *node) {
  QStringList parts;
  for (const auto &child : node->Children()) {
    if (child->ItemType() == TMenuItemType::mitFolder)
      parts << "F(" + child->Name() + ")[" + Describe(child.get()) + "]";
    else if (child->ItemType() == TMenuItemType::mitBookmark)
      parts << "B(" + child->Name() + "|" + child->Path() + "|" + child->IconData() + ")";
    else
      parts << "?";
    EXPECT_EQ(child->Parent(), node);
    EXPECT_EQ(child->ID().size(), 8);
  }
  return parts.join(' ');
}

QString WriteFixture(const QTemporaryDir &dir, const std::string &content) {
  const QString path = dir.filePath("bookmarks.html");
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(content.data(), static_cast<qint64>(content.size()));
  return path;
}

std::string WithLineEnds(std::string text, const std::string &eol) {
  std::string out;
  for (char c : text)
    out += c == '\n' ? eol : std::string(1, c);
  return out;
}

} // namespace

TEST(BookmarkImport, BrowserExportsWithEveryLineEnding) {
  struct Fixture {
    const char *text;
    int count;
    const char *tree;
  } fixtures[] = {{kQuotedWithIcons, 3, kQuotedWithIconsTree}, {kTwoToolbars, 4, kTwoToolbarsTree}};
  struct Variant {
    const char *eol;
    bool bom;
  } variants[] = {{"\n", false}, {"\r\n", false}, {"\r", false}, {"\r\n", true}, {"\n", true}};
  QTemporaryDir dir;
  for (const Fixture &f : fixtures)
    for (const Variant &v : variants) {
      SCOPED_TRACE(std::string(f.tree).substr(0, 20) + (v.bom ? " bom " : " ") +
                   std::to_string(std::string(v.eol).size()));
      const std::string content = (v.bom ? "\xEF\xBB\xBF" : "") + WithLineEnds(f.text, v.eol);
      TMenuConfig config;
      EXPECT_EQ(ImportBookmarksHTML(WriteFixture(dir, content), config.BookmarkRoot(), config), f.count);
      EXPECT_EQ(Describe(config.BookmarkRoot()), QString::fromUtf8(f.tree));
      EXPECT_EQ(config.Root()->Children().Count(), 0);
    }
}

TEST(BookmarkImport, NoMergeNoBarAndUnreadableFile) {
  QTemporaryDir dir;
  TMenuConfig config;
  const QString path = WriteFixture(dir, kQuotedWithIcons);
  EXPECT_EQ(ImportBookmarksHTML(path, config.BookmarkRoot(), config), 3);
  EXPECT_EQ(ImportBookmarksHTML(path, config.BookmarkRoot(), config), 3);
  EXPECT_EQ(Describe(config.BookmarkRoot()),
            QString::fromUtf8(kQuotedWithIconsTree) + " " + QString::fromUtf8(kQuotedWithIconsTree));

  TMenuConfig other;
  EXPECT_EQ(ImportBookmarksHTML(WriteFixture(dir, "<DL><p>\n<DT><H3>Menu</H3>\n<DL><p>\n"
                                                  "<DT><A HREF=\"https://x.example/\">X</A>\n"
                                                  "</DL><p>\n</DL><p>\n"),
                                other.BookmarkRoot(), other),
            0);
  EXPECT_EQ(other.BookmarkRoot()->Children().Count(), 0);
  EXPECT_THROW(ImportBookmarksHTML(dir.filePath("missing.html"), other.BookmarkRoot(), other),
               std::runtime_error);
  EXPECT_EQ(other.BookmarkRoot()->Children().Count(), 0);
}

// Extra list ends inside the bar can't push later bookmarks above the
// caller's parent or leave the reader one folder off.
TEST(BookmarkImport, UnbalancedListsStayInsideTheParent) {
  QTemporaryDir dir;
  TMenuConfig config;
  TMenuNode *parent = config.CreateNewNode(config.BookmarkRoot(), TMenuItemType::mitFolder);
  const char *text = "<DL><p>\n<DT><H3 PERSONAL_TOOLBAR_FOLDER=\"true\">Bar</H3>\n<DL><p>\n"
                     "<DT><H3>Sub</H3>\n<DL><p>\n<DT><A HREF=\"https://a/\">A</A>\n"
                     "</DL><p>\n<DT><H3>No list</H3>\n</DL><p>\n</DL><p>\n"
                     "<DT><H3 PERSONAL_TOOLBAR_FOLDER=\"true\">Bar 2</H3>\n<DL><p>\n"
                     "<DT><H3>Open</H3>\n<DL><p>\n<DT><A HREF=\"https://b/\">B</A>\n"
                     "</DL><p>\n";
  EXPECT_EQ(ImportBookmarksHTML(WriteFixture(dir, text), parent, config), 2);
  EXPECT_EQ(Describe(parent), "F(Sub)[B(A|https://a/|)] F(No list)[] F(Open)[B(B|https://b/|)]");
  EXPECT_EQ(config.BookmarkRoot()->Children().Count(), 1);
}

TEST(BookmarkImport, Entities) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"&amp;", "&"},
      {"&lt;b&gt; &quot;q&quot; &apos;a&apos;", "<b> \"q\" 'a'"},
      {"&#233;", "é"},
      {"&#x4E2D;&#X4e2d;", "中中"},
      {"&#65;&#x41;&#65535;", "AA\xEF\xBF\xBF"},
      {"&copy;", "&copy;"},
      {"&AMP;", "&AMP;"},
      {"&#0;", "&#0;"},
      {"&#65536;", "&#65536;"},
      {"&#xD800;&#56320;", "&#xD800;&#56320;"},
      {"&#;&#x;&#12a;&#-5;&#xG1;", "&#;&#x;&#12a;&#-5;&#xG1;"},
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"a & b", "a & b"},
      {"&amp", "&amp"},
      {"&12345678901&amp;", "&12345678901&"},
      {"&abcdefghijk;", "&abcdefghijk;"},
      {"&abcdefghijkl;&amp;", "&abcdefghijkl;&"},
      {"Tom &amp; Jerry", "Tom & Jerry"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecodeHTMLEntities(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(BookmarkImport, LineHelpers) {
  const struct {
    const char *line, *name, *value;
  } attributes[] = {
      {R"(<DT><A HREF="https://x/" ICON="i">)", "HREF", "https://x/"},
      {R"(<dt><a href='https://y/'>)", "HREF", "https://y/"},
      {R"(<A HREF="HTTP://Ex.COM/aB">)", "href", "HTTP://Ex.COM/aB"},
      {R"(<A HREF=https://z/>)", "HREF", ""},
      {R"(<A HREF="unterminated)", "HREF", "unterminated"},
      {R"(<A HREF="a'b">)", "HREF", "a'b"},
      {R"(<A ICON_URI="u" ICON="i">)", "ICON", "i"},
      {R"(<A HREF="x">)", "ICON", ""},
      {R"(<A HREF=)", "HREF", ""},
  };
  for (const auto &a : attributes)
    EXPECT_EQ(GetHTMLAttribute(a.line, a.name), a.value) << a.line;

  const struct {
    const char *line, *open, *close, *text;
  } tags[] = {
      {R"(<DT><H3 ADD_DATE="1">Title</H3>)", "<H3", "</H3>", "Title"},
      {"<dt><h3>  Spaced Out  </h3>", "<H3", "</H3>", "Spaced Out"},
      {"<DT><H3>No close", "<H3", "</H3>", ""},
      {"</H3><DT><H3>Late", "<H3", "</H3>", ""},
      {"<DT><H3", "<H3", "</H3>", ""},
      {R"(<DT><A HREF="x">Link</a>)", "<A", "</A>", "Link"},
  };
  for (const auto &t : tags)
    EXPECT_EQ(GetTagText(t.line, t.open, t.close), t.text) << t.line;

  EXPECT_TRUE(IsToolbarFolderLine(R"(<H3 personal_toolbar_folder="true">)"));
  EXPECT_FALSE(IsToolbarFolderLine(R"(<H3 PERSONAL_TOOLBAR_FOLDER="false">)"));
  EXPECT_FALSE(IsToolbarFolderLine(R"(<H3 PERSONAL_TOOLBAR_FOLDER=true>)"));

  EXPECT_EQ(StripDataURIPrefix("data:image/png;base64,iVBOR"), "iVBOR");
  EXPECT_EQ(StripDataURIPrefix("https://x/icon.png"), "https://x/icon.png");
  EXPECT_EQ(StripDataURIPrefix("data:image/png;BASE64,iVBOR"), "data:image/png;BASE64,iVBOR");
}

namespace {

// An export whose bar holds Folders nested folders, one inside the other,
// with a bookmark at the bottom, and then Flat bookmarks beside them.
std::string GeneratedExport(int folders, int flat) {
  std::string out = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
                    "<DT><H3 PERSONAL_TOOLBAR_FOLDER=\"true\">Bar</H3>\n<DL><p>\n";
  for (int i = 0; i < folders; ++i)
    out += "<DT><H3>F" + std::to_string(i) + "</H3>\n<DL><p>\n";
  if (folders > 0) out += "<DT><A HREF=\"https://deep.example/\">Deep</A>\n";
  for (int i = 0; i < folders; ++i)
    out += "</DL><p>\n";
  for (int i = 0; i < flat; ++i)
    out += "<DT><A HREF=\"https://site" + std::to_string(i) + ".example/\" ADD_DATE=\"1700000000\">Site " +
           std::to_string(i) + "</A>\n";
  return out + "</DL><p>\n</DL>\n";
}

} // namespace

TEST(BookmarkImport, LargeAndDeepFiles) {
  QTemporaryDir dir;
  // A large flat bar: every bookmark in order, each with its own ID.
  {
    constexpr int kFlat = 100000;
    TMenuConfig config;
    config.CreateNewNode(config.BookmarkRoot(), TMenuItemType::mitBookmark);
    EXPECT_EQ(
        ImportBookmarksHTML(WriteFixture(dir, GeneratedExport(0, kFlat)), config.BookmarkRoot(), config),
        kFlat);
    const TMenuNodeList &nodes = config.BookmarkRoot()->Children();
    ASSERT_EQ(nodes.Count(), kFlat + 1);
    EXPECT_EQ(nodes[1]->Name(), "Site 0");
    EXPECT_EQ(nodes[kFlat]->Path(), QString("https://site%1.example/").arg(kFlat - 1));
    QSet<QString> ids;
    for (const auto &n : nodes) {
      ids.insert(n->ID());
      EXPECT_EQ(n->Parent(), config.BookmarkRoot());
    }
    EXPECT_EQ(ids.size(), kFlat + 1);
  }

  // Nesting up to the limit is imported; one level more, or a hostile
  // 50 000 levels, is refused with a message and adds nothing.
  struct Case {
    int folders;
    bool accepted;
  } cases[] = {{kMaxBookmarkFolderDepth, true}, {kMaxBookmarkFolderDepth + 1, false}, {50000, false}};
  for (const Case &c : cases) {
    TMenuConfig config;
    const QString path = WriteFixture(dir, GeneratedExport(c.folders, 2));
    if (!c.accepted) {
      try {
        ImportBookmarksHTML(path, config.BookmarkRoot(), config);
        ADD_FAILURE() << c.folders << " levels were accepted";
      } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "de mappen zijn dieper genest dan 100 niveaus");
      }
      EXPECT_TRUE(config.BookmarkRoot()->Children().IsEmpty());
      continue;
    }
    EXPECT_EQ(ImportBookmarksHTML(path, config.BookmarkRoot(), config), 3);
    int depth = 0;
    const TMenuNode *at = config.BookmarkRoot();
    while (at->Children().Count() > 0 && at->Children()[0]->ItemType() == TMenuItemType::mitFolder) {
      at = at->Children()[0];
      EXPECT_EQ(at->Name(), QString("F%1").arg(depth));
      ++depth;
    }
    EXPECT_EQ(depth, c.folders);
    ASSERT_EQ(at->Children().Count(), 1);
    EXPECT_EQ(at->Children()[0]->Name(), "Deep");
    EXPECT_EQ(config.BookmarkRoot()->Children().Count(), 3); // the chain, then the two flat ones
  }
}

TEST(BookmarkImport, ReadingTouchesNoModel) {
  QTemporaryDir dir;
  TBookmarkImport read = ReadBookmarksHTML(WriteFixture(dir, kQuotedWithIcons));
  EXPECT_EQ(read.Count, 3);
  ASSERT_EQ(read.Nodes.size(), 3u);
  for (const auto &n : read.Nodes) {
    EXPECT_EQ(n->Parent(), nullptr);
    EXPECT_TRUE(n->ID().isEmpty());
  }
  TMenuConfig config;
  config.AppendDetached(config.BookmarkRoot(), std::move(read.Nodes));
  EXPECT_EQ(Describe(config.BookmarkRoot()), QString::fromUtf8(kQuotedWithIconsTree));
}
