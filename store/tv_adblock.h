// The ad blocker: which requests of a page are refused, which navigations get
// the warning page, the user's trusted domains, and the element-hiding
// selectors of the sponsored-results filter.
//
// Threads: the user-interface thread asks for decisions while the refresh
// thread replaces downloaded lists. New sets are built outside FLock and only
// swapped in under it, so a refresh never holds up a page's requests.
#pragma once

#include "store/tv_liststore.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

class TTavikDB;

// What the settings window shows of one downloadable hosts list.
struct TBlocklistInfo {
  QString Name;
  QString URL;
  bool Enabled = false;
  // Domains of the list held in memory (0 for a list that was off at start).
  int DomainCount = 0;
  // Local time of the last successful download; invalid when there was none
  // or the stored time can't be read.
  QDateTime LastUpdate;
};

// One downloadable hosts list; the refresh takes the addresses from here.
struct TBlocklistSource {
  const char *Name;
  const char *URL;
  const char *CacheKey; // in cache_meta
  const char *Source;   // in blocked_domains
  const char *Category; // the warning page's text
};
inline constexpr int kBlocklistCount = 3;
extern const TBlocklistSource BlocklistSources[kBlocklistCount];

// One downloadable filter list for the element-hiding selectors.
struct TCosmeticListSource {
  const char *Name;
  const char *URL;
  const char *CacheKey;
};
inline constexpr int kCosmeticListCount = 2;
extern const TCosmeticListSource CosmeticListSources[kCosmeticListCount];

// The fingerprints of a name and its parents, in the order in which
// TDomainSet::ForEachDomainOrParent gives them, computed once for several
// sets. A name with more parents than fit is looked up by its text.
class TDomainWalk {
public:
  explicit TDomainWalk(QStringView name);
  static constexpr int kMax = 16;
  QStringView Name;
  int Count = 0;
  bool Overflow = false;
  uint64_t Fingerprints[kMax];
};

// A set of domain names, each held as a 61-bit fingerprint of its UTF-16 text
// with three bits saying which of up to three lists hold it. Open addressing,
// at most half full, so a lookup is one or two reads of one cache line. Two
// different names share a fingerprint with a chance of about n / 2^61.
class TDomainSet {
public:
  // The fingerprint of a name, exactly as given (no case conversion).
  static uint64_t Fingerprint(QStringView name);

  // Calls Found(fingerprint) for the name and for each parent that still
  // holds a ".": a.b.c.d gives a.b.c.d, b.c.d and c.d, never d alone. Stops
  // and returns true as soon as Found does. The fingerprints are built in one
  // pass from the right, so the walk costs one step per character.
  template <class F> static bool ForEachDomainOrParent(QStringView name, F &&found);

  // A set of the given lists; Lists[i] (sorted, unique fingerprints) gets
  // the bit 1 << i. Sorted lists are what makes this fast; any order works.
  static TDomainSet Build(const std::vector<std::span<const uint64_t>> &lists);

  // The bits of the lists that hold Fingerprint; 0 when none.
  unsigned Lookup(uint64_t fingerprint) const;
  // The bits of the lists that hold the name or one of its parents.
  unsigned LookupDomainOrParent(QStringView name) const;
  // The same for a walk, with all its slots fetched at once.
  unsigned Lookup(const TDomainWalk &walk) const;

  size_t Size() const { return FSize; }
  size_t MemoryBytes() const { return FSlots.capacity() * sizeof(uint64_t); }

private:
  // A fingerprint's home slot is its top bits, so sorted lists fill the
  // table from front to back instead of touching a random line per name.
  uint64_t Home(uint64_t fingerprint) const { return fingerprint >> FShift; }

  TFingerprints FSlots; // 0: empty; else fingerprint | list bits
  uint64_t FMask = 0;   // slot count - 1
  unsigned FShift = 63; // 64 - log2(slot count)
  size_t FSize = 0;
};

// The URL fragments, indexed by their first two characters so that a URL is
// scanned once instead of once per fragment.
class TFragmentMatcher {
public:
  void Build(const QStringList &patterns);
  // Whether the lower-cased URL contains any of the fragments.
  bool Contains(QStringView url) const;

private:
  // 1: a fragment found, 0: none, -1: stopped at a character outside ASCII.
  int Scan(QStringView url, bool stopAtNonAscii) const;

  std::array<uint8_t, 128 * 128> FBucketOf{};        // 0: no fragment starts so
  static constexpr uint8_t kStarts = 1, kSingle = 2; // a fragment begins with / is the character
  std::array<uint8_t, 128> FFlags{};
  std::vector<std::vector<std::u16string>> FBuckets;
  QStringList FOther;       // fragments that don't begin with two ASCII characters
  bool FOtherAscii = false; // more first pairs than buckets: FOther holds ASCII ones too
};

// The element-hiding selectors of the three site families.
struct TCosmeticSelectors {
  QStringList Google, Amazon, Bolcom;
  QStringList &Family(int f) { return f == 0 ? Google : f == 1 ? Amazon : Bolcom; }
  const QStringList &Family(int f) const { return f == 0 ? Google : f == 1 ? Amazon : Bolcom; }
  bool IsEmpty() const { return Google.isEmpty() && Amazon.isEmpty() && Bolcom.isEmpty(); }
};

class TAdBlocker {
public:
  // Loads the switches and everything stored; seeds the built-in domains and
  // URL fragments on first use. Raises the store's errors (other than those
  // of the seeding, which are dropped after a rollback).
  explicit TAdBlocker(TTavikDB &db);
  ~TAdBlocker();
  TAdBlocker(const TAdBlocker &) = delete;
  TAdBlocker &operator=(const TAdBlocker &) = delete;

  // Whether a request for URL made by a page on PageDomain (empty when not
  // known) is refused. Never raises.
  bool ShouldBlock(const QString &URL, const QString &PageDomain) const;
  // Whether ADomain is on a switched-on downloaded list; ACategory gets the
  // first list's category text (malware before phishing before list 0), or
  // empty. Never raises.
  bool IsMalwareOrPhishing(const QString &ADomain, QString &ACategory) const;

  // Trusted domains: each exempts exactly itself. User-interface thread only.
  bool IsWhitelisted(const QString &ADomain) const;
  void AddToWhitelist(const QString &ADomain);
  void RemoveFromWhitelist(const QString &ADomain);
  QStringList GetWhitelistDomains() const;

  // List AIndex (0 to 2) was downloaded less than a day ago.
  bool IsCacheFresh(int AIndex);
  // Stores and loads the downloaded hosts file of list AIndex (nothing for
  // another index), whether the list is on or off. A download without a
  // usable entry, or with less than a tenth of the entries stored now (an
  // error page answered as a success, a wrong file), changes nothing and
  // raises. A failed store is rolled back and raised; the cache time and the
  // memory set then stay as they were. Cancel, once set, ends the store
  // between two batches the same way, the old list whole.
  void UpdateListFromData(int AIndex, const QString &AData, const std::atomic<bool> *cancel = nullptr);
  TBlocklistInfo GetListInfo(int AIndex);

  bool GetListEnabled(int AIndex) const;
  // Sets the switch and stores all three; the list's set is left alone, so a
  // list switched on takes effect at its next download or the next start.
  void SetListEnabled(int AIndex, bool AValue);

  bool SponsoredFilterEnabled() const { return FSponsoredFilterEnabled.load(std::memory_order_relaxed); }
  void SetSponsoredFilterEnabled(bool value) {
    FSponsoredFilterEnabled.store(value, std::memory_order_relaxed);
  }
  void SaveSponsoredFilter();

  // Built-in plus the three downloaded sets.
  int BlockedDomainCount() const;

  // ---- element hiding ----
  // Filter list AIndex (0 or 1) was downloaded less than a day ago.
  bool IsCosmeticCacheFresh(int AIndex);
  // Takes in the downloaded filter list AIndex (nothing for another index).
  // Its selectors replace the ones it gave before; the other list's stay.
  // The table does not record which list gave a selector, so until both
  // lists have come in during a run the selectors loaded at start stay too.
  // A download without a single usable selector changes nothing. The table
  // is rewritten from the new lists, and the cache time touched with it; a
  // failure there is dropped, the stored table whole as it was and the
  // cache time too (the next start loads the old table, the next refresh
  // downloads the list again). Never raises for any list text.
  void UpdateCosmeticListFromData(int AIndex, const QString &AData);
  // The CSS that hides the selectors of ADomain's site family (one rule per
  // selector), or empty.
  QString GetCosmeticSelectorsCSS(const QString &ADomain) const;

  // ---- the text rules, for the refresh and for tests ----
  // The domain of one hosts-file line (lower case), or empty when the line
  // gives none.
  static QString HostsLineDomain(QStringView line);
  // The fingerprints (sorted, unique) of the domains of a hosts file.
  static std::vector<uint64_t> ParseHostsData(QStringView AData);
  // The element-hiding selectors for the three families in a filter list.
  static TCosmeticSelectors ParseCosmeticRules(QStringView AData);
  // Whether a selector can be placed in a style rule without ending it, and
  // is within the length and nesting of the lists' own selectors.
  static bool IsSafeSelector(QStringView selector);

  // Bytes held by the domain sets and indexes (not the trusted domains).
  size_t MemoryUsage() const;

private:
  void LoadSettings();
  void SaveListEnabled();
  void SeedBuiltinDomains();
  void SeedBuiltinPatterns();
  void LoadFromDB();
  // ShouldBlock for the host key H of URL.
  bool ShouldBlockHost(QStringView H, const QString &URL, const QString &PageDomain) const;
  // Replaces the stored rows of list Source with Names and its stored
  // fingerprints with Fingerprints, and touches CacheKey, in short
  // transactions: the rows go in beside the old ones and one small
  // transaction switches the list over.
  void StoreHostsData(const std::vector<QStringView> &names, const TFingerprints &fingerprints,
                      const QString &source, const QString &cacheKey, const std::atomic<bool> *cancel);
  // The bits of the lists in Set that hold D or one of its parents.
  static unsigned MatchesDomainOrParent(const TDomainWalk &D, const TDomainSet &set) { return set.Lookup(D); }
  bool UrlContainsPattern(const QString &URL) const { return FPatternMatcher.Contains(URL); }
  // The fingerprints of the rows of Source (as stored in blocked_domains):
  // from the stored blob when it matches the rows, else from the rows (and
  // the blob is written again).
  TFingerprints LoadListFingerprints(const QString &source);
  TFingerprints FingerprintsFromRows(const QString &source);
  bool HasBuiltinDomains();
  // The domains stored for list Source.
  int StoredDomainCount(const QString &source);
  // Installs list AIndex's new fingerprints and the rebuilt index.
  void InstallList(int AIndex, TFingerprints fingerprints);
  void InstallCosmetic(const TCosmeticSelectors &selectors);
  // Replaces the stored selectors and touches CacheKey, in short
  // transactions as StoreHostsData does.
  void StoreCosmetic(const TCosmeticSelectors &selectors, const QString &cacheKey);

  TTavikDB &FDB;

  // Written only while constructing; read without the lock afterwards.
  TDomainSet FBlockedDomains;
  QStringList FBlockedPatterns;
  TFragmentMatcher FPatternMatcher;

  // Guarded by FLock: each downloaded list's fingerprints, the index over
  // all three used by the decisions, and the selector lists with their CSS.
  TFingerprints FMalwareDomains;
  TFingerprints FPhishingDomains;
  TFingerprints FDrevikDomains;
  TDomainSet FListIndex; // bit n: hosts list n

  // User-interface thread only.
  QSet<QString> FWhitelist;

  mutable std::mutex FLock;
  std::array<std::atomic<bool>, kBlocklistCount> FListEnabled;
  std::atomic<bool> FSponsoredFilterEnabled{true};

  QStringList FCosmeticGoogle;
  QStringList FCosmeticAmazon;
  QStringList FCosmeticBolcom;
  std::array<QString, 3> FCosmeticCSS;

  // Serialises the updates (the refresh may run twice at once). Held while
  // a new set is built and stored; FLock only for the swap.
  std::mutex FUpdateLock;
  // The selectors each filter list gave in this run, and the ones loaded
  // from the table (whose list of origin is not stored) for a list that has
  // not been downloaded yet in this run.
  std::array<std::optional<TCosmeticSelectors>, kCosmeticListCount> FCosmeticFromList;
  TCosmeticSelectors FCosmeticLoaded;

  TFingerprints &ListDomains(int AIndex);
};

// The program-wide ad blocker; filled and cleared by the program's main block.
extern TAdBlocker *AdBlocker;

// ---- inline parts of the hot path ------------------------------------------

namespace tvadblock_detail {
inline constexpr uint64_t kSeed = 0x243F6A8885A308D3ull;
inline uint64_t Absorb(uint64_t s, char16_t c) {
  s = (s ^ c) * 0x9E3779B97F4A7C15ull;
  return s ^ (s >> 32);
}
inline uint64_t Finish(uint64_t s) {
  s ^= s >> 33;
  s *= 0xFF51AFD7ED558CCDull;
  s ^= s >> 33;
  s *= 0xC4CEB9FE1A85EC53ull;
  s ^= s >> 33;
  return s & ~uint64_t(7); // the low bits carry the list bits
}
} // namespace tvadblock_detail

template <class F> bool TDomainSet::ForEachDomainOrParent(QStringView name, F &&found) {
  using namespace tvadblock_detail;
  const char16_t *p = name.utf16();
  bool dotInSuffix = false;
  uint64_t s = kSeed;
  for (qsizetype i = name.size() - 1; i >= 0; --i) {
    const char16_t c = p[i];
    s = Absorb(s, c);
    if (c == u'.') dotInSuffix = true;
    // The whole name, and each remainder after a "." that still holds one.
    if ((i == 0 || (p[i - 1] == u'.' && dotInSuffix)) && found(Finish(s))) return true;
  }
  return false;
}
