// Bookmark import: an export of 100 000 bookmarks in folders, read from a
// file into the model with a fresh ID for every node. The reference is the
// least a reader of this line-based format has to do for the same nodes:
// read and decode the file, split it into lines, find the tags with plain
// case-insensitive searches and create the same nodes under a stack of
// folders (no entity decoding, no IDs, no checks).
#include "store/tv_bookmarkimport.h"
#include "store/tv_menuconfig.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QStringView>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

constexpr int kBookmarks = 100000;

// Written like a browser's export: dates on every line, a site icon on every
// fourth bookmark, a folder (one to three levels deep) every 100 bookmarks.
const QString &ExportFile() {
  static QTemporaryDir dir;
  static const QString path = [] {
    std::string out =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" "
        "CONTENT=\"text/html; charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n"
        "<DL><p>\n    <DT><H3 ADD_DATE=\"1700000000\" PERSONAL_TOOLBAR_FOLDER=\"true\">Bar</H3>\n"
        "    <DL><p>\n";
    const std::string icon(400, 'Q');
    int open = 0;
    for (int i = 0; i < kBookmarks; ++i) {
      if (i % 100 == 0) {
        while (open > (i / 100) % 3) {
          out += "    </DL><p>\n";
          --open;
        }
        out += "    <DT><H3 ADD_DATE=\"1700000000\" LAST_MODIFIED=\"1700000001\">Folder " +
               std::to_string(i) + " &amp; more</H3>\n    <DL><p>\n";
        ++open;
      }
      out += "        <DT><A HREF=\"https://site" + std::to_string(i) +
             ".example/path?a=1&amp;b=2\" ADD_DATE=\"" + std::to_string(1700000000 + i) + "\"";
      if (i % 4 == 0) out += " ICON=\"data:image/png;base64," + icon + "\"";
      out += ">Site " + std::to_string(i) + " &#8211; home</A>\n";
    }
    while (open-- > 0)
      out += "    </DL><p>\n";
    out += "    </DL><p>\n</DL><p>\n";
    const QString p = dir.filePath("bookmarks.html");
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    f.write(out.data(), qint64(out.size()));
    return p;
  }();
  return path;
}

void BM_ImportBookmarks100k_ours(benchmark::State &state) {
  const QString &path = ExportFile();
  for (auto _ : state) {
    TMenuConfig config;
    const int count = ImportBookmarksHTML(path, config.BookmarkRoot(), config);
    if (count != kBookmarks) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(config.BookmarkRoot()->Children().Count());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBookmarks);
}

// The value of Name="..." in Line, or empty.
QStringView Attribute(QStringView line, QLatin1String name) {
  const qsizetype at = line.indexOf(name, 0, Qt::CaseInsensitive);
  if (at < 0) return {};
  const qsizetype start = at + name.size();
  const qsizetype end = line.indexOf(QLatin1Char('"'), start);
  return end < 0 ? line.mid(start) : line.mid(start, end - start);
}

// The text between the first ">" after Open and Close, or empty.
QStringView TagText(QStringView line, QLatin1String open, QLatin1String close) {
  const qsizetype o = line.indexOf(open, 0, Qt::CaseInsensitive);
  const qsizetype gt = o < 0 ? -1 : line.indexOf(QLatin1Char('>'), o);
  const qsizetype c = line.indexOf(close, 0, Qt::CaseInsensitive);
  return gt < 0 || c <= gt ? QStringView() : line.mid(gt + 1, c - gt - 1).trimmed();
}

void BM_ImportBookmarks100k_ref(benchmark::State &state) {
  const QString &path = ExportFile();
  for (auto _ : state) {
    TMenuConfig config;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    const QString text = QString::fromUtf8(f.readAll());
    std::vector<TMenuNode *> stack;
    TMenuNode *current = config.BookmarkRoot();
    bool inside = false;
    int count = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
      line = line.trimmed();
      if (line.contains(QLatin1String("<H3"), Qt::CaseInsensitive)) {
        if (!inside) {
          inside = line.contains(QLatin1String("PERSONAL_TOOLBAR_FOLDER"), Qt::CaseInsensitive);
          continue;
        }
        TMenuNode *folder = current->AddChild();
        folder->SetName(TagText(line, QLatin1String("<H3"), QLatin1String("</H3>")).toString());
        stack.push_back(current);
        current = folder;
      } else if (inside && line.contains(QLatin1String("<A "), Qt::CaseInsensitive)) {
        TMenuNode *bookmark = current->AddChild();
        bookmark->SetItemType(TMenuItemType::mitBookmark);
        bookmark->SetPath(Attribute(line, QLatin1String("HREF=\"")).toString());
        bookmark->SetName(TagText(line, QLatin1String("<A"), QLatin1String("</A>")).toString());
        const QStringView icon = Attribute(line, QLatin1String("ICON=\"data:image/png;base64,"));
        if (!icon.isEmpty()) bookmark->SetIconData(icon.toString());
        ++count;
      } else if (line.contains(QLatin1String("</DL>"), Qt::CaseInsensitive) && !stack.empty()) {
        current = stack.back();
        stack.pop_back();
      }
    }
    if (count != kBookmarks) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(config.BookmarkRoot()->Children().Count());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBookmarks);
}

} // namespace

BENCHMARK(BM_ImportBookmarks100k_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportBookmarks100k_ref)->Unit(benchmark::kMillisecond);
