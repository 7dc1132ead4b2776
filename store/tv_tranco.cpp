#include "store/tv_tranco.h"

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/zip_reader.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

TTrancoList *TrancoList = nullptr;

namespace {

constexpr qint64 kMaxAgeMs = 30LL * 24 * 60 * 60 * 1000;
// A download must name at least this share of the sites we have.
constexpr size_t kMinShareOfStored = 10;
constexpr size_t kMaxCandidates = 100;
constexpr int64_t kForeignPenalty = 5000000;
constexpr int64_t kHomePenalty = 2;
const char kBom[] = "\xEF\xBB\xBF";

std::string_view StripBom(std::string_view text) {
  if (text.size() >= 3 && std::memcmp(text.data(), kBom, 3) == 0) text.remove_prefix(3);
  return text;
}

QByteArray ReadWholeFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw std::runtime_error("Cannot open " + path.toStdString() + ": " + f.errorString().toStdString());
  QByteArray data = f.readAll();
  if (f.error() != QFileDevice::NoError)
    throw std::runtime_error("Cannot read " + path.toStdString() + ": " + f.errorString().toStdString());
  return data;
}

// The text as UTF-8 with a byte-order mark. Decoding first replaces
// malformed sequences, as reading the bytes as text would.
QByteArray AsUtf8WithBom(QByteArrayView bytes) {
  QByteArray out(kBom, 3);
  out += QString::fromUtf8(bytes).toUtf8();
  return out;
}

void WriteCacheFile(const QString &path, const QByteArray &content) {
  tvplatform::EnsurePrivateDir(QFileInfo(path).absolutePath());
  tvplatform::AtomicReplaceFile(path, reinterpret_cast<const uint8_t *>(content.constData()),
                                static_cast<size_t>(content.size()), 0644);
}

inline bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

// A decimal integer with an optional sign that fits 32 bits, else 0.
int32_t ParseRank(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return 0;
  return static_cast<int32_t>(value);
}

// Appends the lower-case form of Domain: bytes for ASCII, the full Unicode
// mapping otherwise.
void AppendLower(std::string &out, std::string_view domain) {
  bool ascii = true;
  for (char c : domain)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    for (char c : domain)
      out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
    return;
  }
  const QByteArray lower =
      QString::fromUtf8(domain.data(), static_cast<qsizetype>(domain.size())).toLower().toUtf8();
  out.append(lower.constData(), static_cast<size_t>(lower.size()));
}

// The first 8 bytes as a big-endian number, zero-padded: ordering by it
// agrees with the byte order of the text as far as it reaches.
uint64_t PrefixKey(std::string_view s) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i)
    key = (key << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
  return key;
}

// Letters, digits, "-" and "_" in labels around at least one ".", as a
// list's domain is; a line of an HTML page that happens to hold a comma is not.
bool LooksLikeHostName(std::string_view d) {
  if (d.size() < 3 || d.front() == '.' || d.back() == '.' || d.find('.') == std::string_view::npos)
    return false;
  for (const char c : d) {
    const auto u = static_cast<unsigned char>(c);
    if (!(u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'))
      return false;
  }
  return true;
}

// How much of a downloaded text reads as a list: its lines that hold more
// than white space, among them the "rank,host" lines with a numeric rank,
// and the different hosts those name.
struct TListLines {
  size_t Lines = 0;
  size_t SiteLines = 0;
  size_t Sites = 0;
};

TListLines CountListLines(std::string_view text) {
  TListLines count;
  std::string host;
  // A hash per host: two hosts share one with a chance of about n / 2^64.
  std::vector<uint64_t> hosts;
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    size_t end = pos;
    while (end < n && text[end] != '\r' && text[end] != '\n')
      ++end;
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    ++count.Lines;
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    const std::string_view rank = Trim(line.substr(0, comma));
    if (rank.empty() || !std::all_of(rank.begin(), rank.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    host.clear();
    AppendLower(host, Trim(line.substr(comma + 1)));
    if (!LooksLikeHostName(host)) continue;
    ++count.SiteLines;
    hosts.push_back(std::hash<std::string_view>{}(host));
  }
  std::sort(hosts.begin(), hosts.end());
  count.Sites = size_t(std::unique(hosts.begin(), hosts.end()) - hosts.begin());
  return count;
}

// The different domains of a sorted list (equal ones sit next to each other).
size_t DistinctDomains(const TTrancoList::TTopSites &sites) {
  size_t n = 0;
  for (size_t i = 0; i < sites.Entries.size(); ++i)
    if (i == 0 || sites.Domain(sites.Entries[i]) != sites.Domain(sites.Entries[i - 1])) ++n;
  return n;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

void InsertSortedUnique(std::vector<QString> &list, const QString &value) {
  auto it = std::lower_bound(list.begin(), list.end(), value);
  if (it == list.end() || *it != value) list.insert(it, value);
}

// A suggestion found by Search: bookmark and visited domains carry their
// text, top sites a view into the list (valid while the lock is held).
struct Candidate {
  QString Text;
  std::string_view Utf8;
  int64_t Score;
};

void ScanPrefix(const std::vector<QString> &list, const QString &q, int64_t score,
                std::vector<Candidate> &candidates, QSet<QString> &taken) {
  auto it = std::lower_bound(list.begin(), list.end(), q);
  for (; it != list.end() && candidates.size() < kMaxCandidates; ++it) {
    if (!it->startsWith(q)) break;
    if (!taken.contains(*it)) {
      taken.insert(*it);
      candidates.push_back({*it, {}, score});
    }
  }
}

} // namespace

TTrancoList::TTrancoList()
    : TTrancoList(tvplatform::JoinPath(
                      tvplatform::JoinPath(tvplatform::AppDataDir(), QStringLiteral("tavik_blocklists")),
                      QStringLiteral("tranco_top1m.csv")),
                  tvplatform::AssetPath(QStringLiteral("tranco_top1m.csv")), QLocale::system()) {}

TTrancoList::TTrancoList(const QString &globalFile, const QString &seedFile, const QLocale &locale)
    : FGlobalFile(globalFile), FSeedFile(seedFile), FCountryTLD(CountryTLDForLocale(locale)),
      FCountryTLDUtf8(FCountryTLD.toUtf8()) {}

TTrancoList::~TTrancoList() = default;

QString TTrancoList::CountryTLDForLocale(const QLocale &locale) {
  const QString code = QLocale::territoryToCode(locale.territory()).trimmed().toLower();
  if (code.isEmpty()) return QString();
  if (code == QLatin1String("gb")) return QStringLiteral(".uk");
  return QLatin1Char('.') + code;
}

std::string_view TTrancoList::ExtractTLD(std::string_view domain) {
  const size_t dot = domain.rfind('.');
  if (dot == std::string_view::npos) return {};
  return domain.substr(dot);
}

TTrancoList::TTopSites TTrancoList::ParseTopSitesCSV(std::string_view text) {
  text = StripBom(text);
  TTopSites sites;
  // A list line takes at least a rank, a comma, a name and a line break.
  sites.Entries.reserve(std::min<size_t>(text.size() / 8, 1100000));
  sites.Text.reserve(text.size());
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    size_t end = pos;
    while (end < n && text[end] != '\r' && text[end] != '\n')
      ++end;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < n && text[pos] == '\r') ++pos;
    if (pos < n && text[pos] == '\n') ++pos;

    const size_t comma = line.find(',');
    if (comma == std::string_view::npos || comma + 1 >= line.size()) continue;
    const std::string_view domain = Trim(line.substr(comma + 1));
    if (domain.empty()) continue;
    const size_t offset = sites.Text.size();
    AppendLower(sites.Text, domain);
    const size_t length = sites.Text.size() - offset;
    if (offset > std::numeric_limits<uint32_t>::max() || length > std::numeric_limits<uint32_t>::max())
      throw std::runtime_error("Top-sites list is too large");
    sites.Entries.push_back({PrefixKey(std::string_view(sites.Text).substr(offset, length)),
                             static_cast<uint32_t>(offset), static_cast<uint32_t>(length),
                             ParseRank(line.substr(0, comma))});
  }
  // Byte order of the lower-case text; equal domains keep file order, so the
  // first line of a repeated domain is the one a search finds.
  const std::string &buf = sites.Text;
  std::sort(sites.Entries.begin(), sites.Entries.end(),
            [&buf](const TTopSites::TEntry &a, const TTopSites::TEntry &b) {
              if (a.Key != b.Key) return a.Key < b.Key;
              const int c = std::string_view(buf.data() + a.Offset, a.Length)
                                .compare(std::string_view(buf.data() + b.Offset, b.Length));
              return c != 0 ? c < 0 : a.Offset < b.Offset;
            });
  return sites;
}

void TTrancoList::InstallGlobal(TTopSites &&sites) {
  const size_t distinct = DistinctDomains(sites);
  {
    std::lock_guard<std::mutex> lock(FLock);
    std::swap(FGlobal, sites);
    FGlobalLoaded = !FGlobal.Entries.empty();
    FGlobalSites = distinct;
  }
  // Sites now holds the previous list; the caller frees it outside the lock.
}

void TTrancoList::LoadFromCache() {
  // Reading and parsing a million lines take a while; Search keeps answering
  // from the old list until the new one is swapped in.
  const QFileInfo cache(FGlobalFile);
  if (cache.exists() && static_cast<uint64_t>(cache.size()) <= kMaxListBytes + 3) { // + BOM
    const QByteArray data = ReadWholeFile(FGlobalFile);
    InstallGlobal(ParseTopSitesCSV(std::string_view(data.constData(), data.size())));
    return;
  }
  if (!QFileInfo::exists(FSeedFile)) return;
  const QByteArray seed = ReadWholeFile(FSeedFile);
  try {
    WriteCacheFile(FGlobalFile, AsUtf8WithBom(seed));
    // The copy carries the seed's age: a stale seed must not pass as a list
    // downloaded just now.
    struct stat st;
    if (::stat(QFile::encodeName(FSeedFile).constData(), &st) == 0) {
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      ::utimensat(AT_FDCWD, QFile::encodeName(FGlobalFile).constData(), times, 0);
    }
  } catch (const std::exception &) {
    // The loaded text is used even when the copy fails.
  }
  InstallGlobal(ParseTopSitesCSV(std::string_view(seed.constData(), seed.size())));
}

void TTrancoList::UpdateFromZip(const std::vector<uint8_t> &zipData) {
  std::vector<uint8_t> entry;
  {
    tvplatform::ZipReader zip(zipData.data(), zipData.size(), kMaxListBytes);
    // The list is the first file; a folder entry before it holds nothing.
    size_t first = 0;
    while (first < zip.Count() && zip.Name(first).endsWith(QLatin1Char('/')))
      ++first;
    if (first == zip.Count()) return;
    entry = zip.Read(first);
  }
  const QByteArray content = AsUtf8WithBom(
      QByteArrayView(reinterpret_cast<const char *>(entry.data()), static_cast<qsizetype>(entry.size())));
  std::vector<uint8_t>().swap(entry);
  const std::string_view text(content.constData(), content.size());
  // An error page, a read-me or a cut-off download must not replace a good
  // list for a month: most lines must name a site by rank, and there must be
  // at least a tenth as many different sites as we have, as the blocking
  // lists require (one line repeated is one site, however many times).
  const TListLines lines = CountListLines(StripBom(text));
  if (lines.SiteLines * 2 <= lines.Lines)
    throw std::runtime_error("The top-sites archive holds no list of sites");
  size_t stored = 0;
  {
    std::lock_guard<std::mutex> lock(FLock);
    stored = FGlobalSites;
  }
  if (lines.Sites * kMinShareOfStored < stored)
    throw std::runtime_error("The top-sites list holds " + std::to_string(lines.Sites) + " sites against " +
                             std::to_string(stored) + " stored");
  TTopSites sites = ParseTopSitesCSV(text);
  WriteCacheFile(FGlobalFile, content);
  InstallGlobal(std::move(sites));
}

bool TTrancoList::IsCacheFresh() const {
  const QFileInfo info(FGlobalFile);
  if (!info.exists()) return false;
  const QDateTime written = info.lastModified();
  return written.msecsTo(QDateTime::currentDateTime()) < kMaxAgeMs;
}

void TTrancoList::AddVisitedDomain(const QString &domain) {
  QString d = domain.toLower();
  if (d.startsWith(QLatin1String("www."))) d.remove(0, 4);
  if (d.isEmpty() || !d.contains(QLatin1Char('.'))) return;
  std::lock_guard<std::mutex> lock(FLock);
  InsertSortedUnique(FVisited, d);
}

void TTrancoList::SetBookmarkDomains(const QStringList &domains) {
  std::vector<QString> list;
  list.reserve(static_cast<size_t>(domains.size()));
  for (const QString &d : domains)
    if (!d.isEmpty()) list.push_back(d.toLower());
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  std::lock_guard<std::mutex> lock(FLock);
  FBookmarks.swap(list);
}

QStringList TTrancoList::Search(const QString &query, int maxResults) const {
  QStringList result;
  const QString q = query.toLower();
  if (q.isEmpty()) return result;
  std::vector<Candidate> candidates;
  candidates.reserve(kMaxCandidates);
  QSet<QString> taken;

  std::lock_guard<std::mutex> lock(FLock);
  ScanPrefix(FBookmarks, q, 0, candidates, taken);
  ScanPrefix(FVisited, q, 1, candidates, taken);
  if (FGlobalLoaded) {
    // A top site is taken already when it is one of the few bookmark or
    // visited candidates, or when it repeats the previous top site (equal
    // domains sit next to each other in the sorted list).
    std::vector<QByteArray> earlier;
    for (const Candidate &c : candidates)
      earlier.push_back(c.Text.toUtf8());
    auto isEarlier = [&earlier](std::string_view d) {
      for (const QByteArray &e : earlier)
        if (std::string_view(e.constData(), static_cast<size_t>(e.size())) == d) return true;
      return false;
    };
    const QByteArray qUtf8 = q.toUtf8();
    const std::string_view prefix(qUtf8.constData(), static_cast<size_t>(qUtf8.size()));
    const std::string_view home(FCountryTLDUtf8.constData(), static_cast<size_t>(FCountryTLDUtf8.size()));
    const std::string &buf = FGlobal.Text;
    auto it = std::lower_bound(FGlobal.Entries.begin(), FGlobal.Entries.end(), prefix,
                               [&buf](const TTopSites::TEntry &e, std::string_view p) {
                                 return std::string_view(buf.data() + e.Offset, e.Length) < p;
                               });
    std::string_view previous;
    bool havePrevious = false;
    for (; it != FGlobal.Entries.end() && candidates.size() < kMaxCandidates; ++it) {
      const std::string_view domain = FGlobal.Domain(*it);
      if (!StartsWith(domain, prefix)) break;
      const bool repeat = havePrevious && domain == previous;
      previous = domain;
      havePrevious = true;
      if (repeat || isEarlier(domain)) continue;
      const bool preferred = !home.empty() && ExtractTLD(domain) == home;
      const int64_t score = int64_t{it->Rank} + (preferred ? kHomePenalty : kForeignPenalty);
      candidates.push_back({QString(), domain, score});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate &a, const Candidate &b) { return a.Score < b.Score; });
  const size_t count = std::min(candidates.size(), static_cast<size_t>(std::max(maxResults, 0)));
  result.reserve(static_cast<qsizetype>(count));
  for (size_t i = 0; i < count; ++i) {
    const Candidate &c = candidates[i];
    result.append(c.Utf8.data() ? QString::fromUtf8(c.Utf8.data(), static_cast<qsizetype>(c.Utf8.size()))
                                : c.Text);
  }
  return result;
}
