// One completion step of the address box: the bookmark names of 10 000
// bookmarks and the domain suggestions over a million top sites. The
// reference is a plain linear scan: every name and every domain lower-cased
// and compared in turn.
#include "browser/tv_addressbox.h"
#include "store/tv_menuconfig.h"
#include "store/tv_tranco.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kBookmarks = 10000;
constexpr int kTopSites = 1000000;

std::string RandomWord(std::mt19937 &rng, int minLen, int spread) {
  std::string w;
  const int len = minLen + static_cast<int>(rng() % spread);
  for (int k = 0; k < len; ++k)
    w += static_cast<char>('a' + rng() % 26);
  return w;
}

struct Data {
  TMenuConfig config;
  QStringList names, paths;                     // the bookmarks, flat, for the reference
  std::vector<std::pair<QString, int>> domains; // the top sites, unsorted, for the reference
  QTemporaryDir dir;
  std::unique_ptr<TTrancoList> list;

  Data() {
    std::mt19937 rng(7);
    // 100 folders of 100 bookmarks, names in mixed case.
    for (int f = 0; f < 100; ++f) {
      TMenuNode *folder = config.CreateNewNode(config.BookmarkRoot(), TMenuItemType::mitFolder);
      folder->SetName(QString::fromStdString(RandomWord(rng, 4, 8)));
      for (int b = 0; b < kBookmarks / 100; ++b) {
        QString name = QString::fromStdString(RandomWord(rng, 3, 20));
        name[0] = name[0].toUpper();
        const QString path = QStringLiteral("https://%1.example/").arg(name.toLower());
        TMenuNode *node = config.CreateNewNode(folder, TMenuItemType::mitBookmark);
        node->SetName(name);
        node->SetPath(path);
        names << name;
        paths << path;
      }
    }
    const char *tlds[] = {".com", ".net", ".org", ".nl", ".de", ".io"};
    std::string csv;
    csv.reserve(kTopSites * 20);
    domains.reserve(kTopSites);
    for (int i = 1; i <= kTopSites; ++i) {
      const std::string d = RandomWord(rng, 4, 12) + tlds[rng() % 6];
      csv += std::to_string(i) + ',' + d + '\n';
      domains.emplace_back(QString::fromStdString(d), i);
    }
    const QString file = dir.filePath("top.csv");
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(csv.data(), static_cast<qint64>(csv.size()));
    out.close();
    list = std::make_unique<TTrancoList>(file, dir.filePath("seed.csv"), QLocale("nl_NL"));
    list->LoadFromCache();
  }
};

Data &Shared() {
  static Data data;
  return data;
}

// Typed texts: some complete a bookmark, most only a domain, a few nothing.
const char *const kTyped[] = {"Abc", "goo", "www.kla", "xyzq", "mar", "qqqq", "Tes", "www.ab"};

void BM_CompletionStep_ours(benchmark::State &state) {
  Data &d = Shared();
  size_t i = 0;
  for (auto _ : state) {
    auto c = CompleteAddress(QString::fromLatin1(kTyped[i++ % std::size(kTyped)]), d.config.BookmarkRoot(),
                             d.list.get());
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_CompletionStep_ref(benchmark::State &state) {
  Data &d = Shared();
  size_t i = 0;
  for (auto _ : state) {
    const QString typed = QString::fromLatin1(kTyped[i++ % std::size(kTyped)]);
    const QString lower = typed.toLower();
    QString result;
    int best = -1;
    for (int k = 0; k < d.names.size(); ++k)
      if (d.names[k].toLower().startsWith(lower) && (best < 0 || d.names[k].size() < d.names[best].size()))
        best = k;
    if (best >= 0 && d.names[best].size() > typed.size()) {
      result = typed + d.names[best].mid(typed.size());
    } else {
      QString q = lower;
      if (q.startsWith(QLatin1String("www."))) q.remove(0, 4);
      int bestRank = 0;
      const QString *found = nullptr;
      for (const auto &[domain, rank] : d.domains) {
        if (!domain.startsWith(q)) continue;
        const int score = rank + (domain.endsWith(QLatin1String(".nl")) ? 2 : 5000000);
        if (!found || score < bestRank) {
          found = &domain;
          bestRank = score;
        }
      }
      if (found && *found != q) result = typed + found->mid(q.size());
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

} // namespace

BENCHMARK(BM_CompletionStep_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompletionStep_ref)->Unit(benchmark::kMicrosecond);
