// Top-sites list: parsing a million-line file and one search per keystroke.
// The reference is the plain Qt way: decode, split, lower-case and sort
// QStrings, with the ranks in a hash.
#include "store/tv_tranco.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <random>
#include <string>

namespace {

constexpr int kLines = 1000000;

const std::string &TopSitesCSV() {
  static const std::string csv = [] {
    std::mt19937 rng(42);
    const char *tlds[] = {".com", ".net", ".org", ".nl", ".de", ".co.uk", ".io", ".fr"};
    std::string out;
    out.reserve(kLines * 20);
    for (int i = 1; i <= kLines; ++i) {
      out += std::to_string(i);
      out += ',';
      const int len = 4 + static_cast<int>(rng() % 12);
      for (int k = 0; k < len; ++k)
        out += static_cast<char>('a' + rng() % 26);
      out += tlds[rng() % 8];
      out += "\r\n";
    }
    return out;
  }();
  return csv;
}

const char *const kQueries[] = {"g", "go", "goo", "goog", "googl", "google", "w", "wi", "xq", "zz"};

void BM_ParseTopSites_ours(benchmark::State &state) {
  const std::string &csv = TopSitesCSV();
  for (auto _ : state) {
    auto sites = TTrancoList::ParseTopSitesCSV(csv);
    benchmark::DoNotOptimize(sites.Entries.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(csv.size()));
}

struct RefList {
  QStringList sorted;
  QHash<QString, int> ranks;
};

RefList ParseRef(const std::string &csv) {
  RefList ref;
  const QString text = QString::fromUtf8(csv.data(), static_cast<qsizetype>(csv.size()));
  const QStringList lines = text.split(QRegularExpression("\r\n|\r|\n"), Qt::SkipEmptyParts);
  ref.sorted.reserve(lines.size());
  for (const QString &line : lines) {
    const qsizetype comma = line.indexOf(',');
    if (comma < 0) continue;
    const QString domain = line.mid(comma + 1).trimmed().toLower();
    if (domain.isEmpty()) continue;
    ref.ranks.insert(domain, line.left(comma).toInt());
    ref.sorted.append(domain);
  }
  std::sort(ref.sorted.begin(), ref.sorted.end());
  return ref;
}

void BM_ParseTopSites_ref(benchmark::State &state) {
  const std::string &csv = TopSitesCSV();
  for (auto _ : state) {
    RefList ref = ParseRef(csv);
    benchmark::DoNotOptimize(ref.sorted.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(csv.size()));
}

void BM_Search_ours(benchmark::State &state) {
  QTemporaryDir dir;
  const QString path = dir.filePath("top.csv");
  {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(TopSitesCSV().data(), static_cast<qint64>(TopSitesCSV().size()));
  }
  TTrancoList list(path, dir.filePath("none.csv"), QLocale("nl_NL"));
  list.LoadFromCache();
  list.SetBookmarkDomains({"github.com", "google.com"});
  list.AddVisitedDomain("gitlab.com");
  size_t i = 0;
  for (auto _ : state) {
    QStringList r = list.Search(kQueries[i++ % std::size(kQueries)], 8);
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Search_ref(benchmark::State &state) {
  const RefList ref = ParseRef(TopSitesCSV());
  size_t i = 0;
  for (auto _ : state) {
    const QString q = QString::fromLatin1(kQueries[i++ % std::size(kQueries)]).toLower();
    std::vector<std::pair<qint64, QString>> found;
    for (auto it = std::lower_bound(ref.sorted.begin(), ref.sorted.end(), q);
         it != ref.sorted.end() && found.size() < 100 && it->startsWith(q); ++it) {
      const qint64 rank = ref.ranks.value(*it);
      found.push_back({rank + (it->endsWith(".nl") ? 2 : 5000000), *it});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList r;
    for (size_t k = 0; k < std::min<size_t>(8, found.size()); ++k)
      r.append(found[k].second);
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

} // namespace

BENCHMARK(BM_ParseTopSites_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTopSites_ref)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search_ref)->Unit(benchmark::kMicrosecond);
