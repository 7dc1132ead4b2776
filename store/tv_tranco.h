// Domain suggestions for the address box: the user's bookmark domains, the
// domains visited in this run and the public top-sites list, best first.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class TTrancoList {
public:
  // Cache file in the application-data folder, seed copy among the
  // program's assets, country from the user's locale.
  TTrancoList();
  // The same with the files and the locale given (tests, tools).
  TTrancoList(const QString &globalFile, const QString &seedFile, const QLocale &locale);
  ~TTrancoList();
  TTrancoList(const TTrancoList &) = delete;
  TTrancoList &operator=(const TTrancoList &) = delete;

  // Largest list text taken in: the real list of a million lines is about
  // 22 MiB, so anything beyond this is no list but a damaged or hostile file.
  static constexpr uint64_t kMaxListBytes = 32ull * 1024 * 1024;

  // Loads the top-sites list from the cache file, or from the seed copy,
  // which is then copied into the cache. Raises when the file can't be read.
  // A cache file larger than kMaxListBytes is not read; the seed replaces it.
  void LoadFromCache();

  // Stores the archive's first file (folder entries are passed over) as the
  // cache file and loads it. An archive without a file changes nothing.
  // Raises (before the list or the file is touched) when the archive or the
  // entry fails, when the entry inflates to more than kMaxListBytes, when
  // no more than half of its lines are "rank,host" with a numeric rank, and
  // when it names fewer than a tenth as many different sites as the list
  // loaded now (a site on several lines counts once, in both); and when the
  // cache file can't be written.
  void UpdateFromZip(const std::vector<uint8_t> &zipData);

  // The cache file exists and is younger than 30 days.
  bool IsCacheFresh() const;

  void AddVisitedDomain(const QString &domain);
  void SetBookmarkDomains(const QStringList &domains);

  // Up to MaxResults domains that begin with Query, best first.
  QStringList Search(const QString &query, int maxResults) const;

  // "." and the two-letter country code of the user's locale (".uk" for
  // Great Britain), or empty when the locale names no country.
  QString CountryTLD() const { return FCountryTLD; }
  QString GlobalFile() const { return FGlobalFile; }

  static QString CountryTLDForLocale(const QLocale &locale);

  // The top-sites list: domains (lower case, UTF-8) in one buffer, entries
  // sorted by the bytes of their domain so that a prefix is one run.
  struct TTopSites {
    struct TEntry {
      uint64_t Key; // first 8 bytes, big-endian: most comparisons end here
      uint32_t Offset;
      uint32_t Length;
      int32_t Rank;
    };
    std::string Text;
    std::vector<TEntry> Entries;
    std::string_view Domain(const TEntry &e) const {
      return std::string_view(Text.data() + e.Offset, e.Length);
    }
  };

  // Parses "rank,domain" lines (CR, LF or CR LF; a leading byte-order mark
  // is skipped) into a sorted list. Lines without a comma or without a
  // domain are skipped; a rank that is not a number counts as 0.
  static TTopSites ParseTopSitesCSV(std::string_view utf8);

private:
  // From the last "." to the end, the dot included; empty without a dot.
  static std::string_view ExtractTLD(std::string_view domain);
  void InstallGlobal(TTopSites &&sites);

  TTopSites FGlobal;
  std::vector<QString> FVisited;   // sorted, unique
  std::vector<QString> FBookmarks; // sorted, unique
  mutable std::mutex FLock;        // the three lists, FGlobalLoaded and FGlobalSites
  QString FGlobalFile;
  QString FSeedFile;
  QString FCountryTLD;
  QByteArray FCountryTLDUtf8;
  bool FGlobalLoaded = false;
  size_t FGlobalSites = 0; // different domains in FGlobal
};

// The program-wide suggestion list; filled and cleared by the program's main block.
extern TTrancoList *TrancoList;
