#include "store/tv_adblock.h"

#include "store/tv_database.h"
#include "store/tv_liststore.h"
#include "store/tv_utils.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

TAdBlocker *AdBlocker = nullptr;

using namespace tvliststore;

const TBlocklistSource BlocklistSources[kBlocklistCount] = {
    {"Drevik (unified+fakenews+gambling+porn)",
     "https://raw.githubusercontent.com/StevenBlack/hosts/master/alternates/fakenews-gambling-porn/hosts",
     "blocklist_drevik", "drevik", "Geblokkeerd (fakenews/gokken/porno)"},
    {"BlocklistProject Malware", "https://blocklistproject.github.io/Lists/malware.txt", "blocklist_malware",
     "malware", "Malware"},
    {"BlocklistProject Phishing", "https://blocklistproject.github.io/Lists/phishing.txt",
     "blocklist_phishing", "phishing", "Phishing"},
};

const TCosmeticListSource CosmeticListSources[kCosmeticListCount] = {
    {"EasyList", "https://easylist.to/easylist/easylist.txt", "cosmetic_easylist"},
    {"EasyList Dutch", "https://easylist-downloads.adblockplus.org/easylistdutch.txt",
     "cosmetic_easylistdutch"},
};

namespace {

const QString kBuiltinSource = QStringLiteral("builtin");

// Well-known ad servers, ad exchanges and trackers; a listed name also
// covers its sub-domains.
// clang-format off
const char *const kBuiltinDomains[] = {
    "doubleclick.net", "googlesyndication.com", "googleadservices.com", "google-analytics.com", "googletagmanager.com",
    "googletagservices.com", "adservice.google.com", "2mdn.net", "admob.com", "app-measurement.com",
    "googleoptimize.com", "pixel.facebook.com", "an.facebook.com", "bat.bing.com", "clarity.ms",
    "adnxs.com", "adnxs-simple.com", "atdmt.com", "amazon-adsystem.com", "assoc-amazon.com",
    "ads-twitter.com", "analytics.twitter.com", "ads.linkedin.com", "snap.licdn.com", "analytics.tiktok.com",
    "ads.tiktok.com", "business-api.tiktok.com", "ct.pinterest.com", "tr.snapchat.com", "ads.yahoo.com",
    "analytics.yahoo.com", "advertising.com", "adtechus.com", "yieldmanager.com", "adsrvr.org",
    "casalemedia.com", "indexww.com", "rubiconproject.com", "pubmatic.com", "openx.net",
    "criteo.com", "criteo.net", "taboola.com", "outbrain.com", "zemanta.com",
    "revcontent.com", "mgid.com", "adform.net", "adformdn.net", "smartadserver.com",
    "sascdn.com", "teads.tv", "yieldlab.net", "improvedigital.com", "360yield.com",
    "adsafeprotected.com", "moatads.com", "doubleverify.com", "serving-sys.com", "flashtalking.com",
    "innovid.com", "spotxchange.com", "spotx.tv", "springserve.com", "sharethrough.com",
    "triplelift.com", "3lift.com", "33across.com", "gumgum.com", "media.net",
    "contextweb.com", "districtm.io", "sovrn.com", "lijit.com", "bidswitch.net",
    "adroll.com", "quantserve.com", "quantcount.com", "scorecardresearch.com", "imrworldwide.com",
    "chartbeat.com", "chartbeat.net", "hotjar.com", "hotjar.io", "mouseflow.com",
    "crazyegg.com", "fullstory.com", "luckyorange.com", "inspectlet.com", "mixpanel.com",
    "segment.io", "amplitude.com", "heapanalytics.com", "kissmetrics.com", "nr-data.net",
    "omtrdc.net", "demdex.net", "2o7.net", "everesttech.net", "krxd.net",
    "bluekai.com", "exelator.com", "eyeota.net", "rlcdn.com", "agkn.com",
    "tapad.com", "crwdcntrl.net", "mathtag.com", "turn.com", "addthis.com",
    "sharethis.com", "yieldmo.com", "adcolony.com", "applovin.com", "unityads.unity3d.com",
    "vungle.com", "chartboost.com", "inmobi.com", "mopub.com", "startappservice.com",
    "tapjoy.com", "supersonicads.com", "appsflyer.com", "adjust.com", "kochava.com",
    "flurry.com", "propellerads.com", "popads.net", "popcash.net", "exoclick.com",
    "juicyads.com", "trafficjunky.net", "adsterra.com", "hilltopads.net", "clickadu.com",
    "adcash.com", "zedo.com", "bidvertiser.com", "infolinks.com", "buysellads.com",
    "carbonads.net", "adblade.com", "undertone.com", "conversantmedia.com", "dotomi.com",
    "adtelligent.com", "lkqd.net", "smaato.net", "tremorhub.com", "adition.com",
    "ligatus.com", "plista.com", "adspirit.de", "adup-tech.com", "ntv.io",
    "powerlinks.com", "zergnet.com", "adzerk.net", "rfihub.com", "rfihub.net",
    "w55c.net", "simpli.fi", "adhigh.net", "adgrx.com", "atwola.com",
    "bidr.io", "clickagy.com", "company-target.com", "bounceexchange.com", "bouncex.net",
    "cquotient.com", "dnacdn.net", "emxdgt.com", "gwallet.com", "ib-ibi.com",
    "ipredictive.com", "liadm.com", "liveintent.com", "mfadsrvr.com", "mookie1.com",
    "nexac.com", "onaudience.com", "owneriq.net", "pippio.com", "postrelease.com",
    "rkdms.com", "semasio.net", "sitescout.com", "smartclip.net", "sonobi.com",
    "tidaltv.com", "tribalfusion.com", "exponential.com", "vdo.ai", "vidoomy.com",
    "zeotap.com", "adsco.re", "statcounter.com", "histats.com", "getclicky.com",
    "woopra.com", "gosquared.com", "clicktale.net", "contentsquare.net", "sessioncam.com",
    "decibelinsight.net", "mc.yandex.ru", "an.yandex.ru", "adfox.ru", "top-fwz1.mail.ru",
    "counter.yadro.ru", "tns-counter.ru", "gemius.pl", "xiti.com", "ati-host.net",
    "webtrendslive.com", "webtrekk.net", "wt-safetag.com", "etracker.com", "etracker.de",
    "econda-monitor.de", "ioam.de", "omniture.com", "hs-analytics.net", "hsadspixel.net",
    "mktoresp.com", "pi.pardot.com", "cloudflareinsights.com", "adsymptotic.com", "adskeeper.com",
    "adskeeper.co.uk", "admixer.net", "adriver.ru", "adocean.pl", "adsnative.com",
    "adspeed.com", "adtrue.com", "adversal.com", "advertserve.com", "adverticum.net",
    "adnium.com", "adotmob.com", "adpushup.com", "adrecover.com", "adrta.com",
    "adswizz.com", "adthrive.com", "advangelists.com", "aniview.com", "aralego.com",
    "betweendigital.com", "bidtellect.com", "bizible.com", "blismedia.com", "buzzoola.com",
    "chango.com", "clickbooth.com", "clickdensity.com", "cpx.to", "cpmstar.com",
    "dable.io", "dianomi.com", "directrev.com", "dmxleo.com", "e-planning.net",
    "engageya.com", "ezoic.net", "ezodn.com", "fastclick.net", "feedad.com",
    "fwmrm.net", "geoedge.be", "hadronid.net", "imonomy.com", "intentiq.com",
    "ividence.com", "jivox.com", "justpremium.com", "kargo.com", "krushmedia.com",
    "lockerdome.com", "loopme.me", "lucidmedia.com", "marinsm.com", "mediavine.com",
    "mediavoice.com", "minutemedia-prebid.com", "mobfox.com", "myvisualiq.net", "nativeroll.tv",
    "netmng.com", "nexage.com", "nuggad.net", "omnitagjs.com", "onetag-sys.com",
    "optimatic.com", "outbrainimg.com", "padsquad.com", "perfectmarket.com", "permutive.com",
    "permutive.app", "pixfuture.com", "playwire.com", "primis.tech", "pubnation.com",
    "pulsepoint.com", "quantumdex.io", "rhythmone.com", "richaudience.com", "rtbhouse.com",
    "rtmark.net", "s-onetag.com", "sekindo.com", "servedby-buysellads.com", "servenobid.com",
    "shareaholic.com", "skimresources.com", "smartyads.com", "smilewanted.com", "snigelweb.com",
    "sortable.com", "speedshiftmedia.com", "stackadapt.com", "steelhousemedia.com", "stickyadstv.com",
    "sublime.xyz", "telaria.com", "themoneytizer.com", "trafficfactory.biz", "trafficstars.com",
    "tynt.com", "ucfunnel.com", "unrulymedia.com", "valueimpression.com", "vi-serve.com",
    "viralize.tv", "voicefive.com", "widespace.com", "yieldbot.com", "yieldify.com",
    "yieldone.com", "adkernel.com", "admaster.com.cn", "adnami.io", "adnow.com",
    "adsmoloco.com", "adtiming.com", "adview.cn", "adxpremium.services", "adyoulike.com",
    "affec.tv", "amobee.com", "appnext.com", "audienceproject.com", "avocet.io",
    "bannerflow.com", "bidgear.com", "brandmetrics.com", "bttrack.com", "c3tag.com",
    "cintnetworks.com", "clickiocdn.com", "connatix.com", "conversionlogix.com", "crimtan.com",
    "cxense.com", "doceree.com", "dotmetrics.net", "effectivemeasure.net", "emetriq.de",
    "eulerian.net", "exactag.com", "experianmarketingservices.digital", "extend.tv", "flx1.com",
    "fqtag.com", "go-mpulse.net", "iasds01.com", "id5-sync.com", "impactradius-event.com",
    "inskinad.com", "iponweb.net", "keymetric.net", "lotame.com", "mediarithmics.com",
    "mediaplex.com", "meetrics.net", "mxptint.net", "nextmillmedia.com", "optmnstr.com",
    "parsely.com", "pbstck.com", "pixel.ad", "plausible.io", "polarcdn-terrax.com",
    "pro-market.net", "quantcast.com", "refinery89.com", "rtbsystem.com", "seedtag.com",
    "shinystat.com", "siteimproveanalytics.com", "smartlook.com", "snowplowanalytics.com", "sojern.com",
    "tagcommander.com", "teads.com", "tealiumiq.com", "thebrighttag.com", "tremormedia.com",
    "trackcmp.net", "tvsquared.com", "umeng.com", "visualwebsiteoptimizer.com", "weborama.fr",
    "weborama.com", "webvisor.org", "xg4ken.com", "yandexadexchange.net", "cdn.segment.com",
};
// clang-format on
static_assert(std::size(kBuiltinDomains) == 420);

const char *const kBuiltinPatterns[] = {
    "/ads/",       "/ad/",       "/adserver",   "/advert",     "/banner",     "/banners/",  "/popup",
    "/popunder",   "/tracking",  "/tracker",    "/pixel",      "/beacon",     "/analytics", "/collect?",
    "/log?",       "/event?",    "/impression", "/click?",     "/track?",     "&ad_",       "?ad_",
    "_ad.",        "-ad.",       ".ad.",        "/pagead/",    "/adview/",    "/adframe/",  "/adiframe/",
    "/adcontent/", "/adweb/",    "/sponsor/",   "/affiliate/", "/clicktrack", "/piwik.",    "/matomo.",
    "/stat.php",   "/stats.php", "/log.php",    "/counter.",   "/cnt.",
};
static_assert(std::size(kBuiltinPatterns) == 40);

// A download must keep at least this share of the entries stored before:
// a list does not lose nine tenths of its domains in a day, while an error
// page or a wrong file gives next to nothing.
constexpr int kMinShareOfStored = 10;

constexpr double kListMaxAgeDays = 1.0;

// The site families of the element-hiding rules: the rule domains that
// select each (compared without regard to case), the text that marks a page
// of the family, and the target stored in cosmetic_filters.
struct TFamily {
  const char16_t *RuleDomains[2];
  const char16_t *PageContains;
  const char16_t *Target;
};
const TFamily kFamilies[3] = {
    {{u"google.*", u"www.google.*"}, u"google.", u"google"},
    {{u"amazon.*", u"read.amazon.*"}, u"amazon.", u"amazon"},
    {{u"bol.com", nullptr}, u"bol.com", u"bolcom"},
};
constexpr QStringView kHideRule = u"{display:none!important}";

// Bounds on the element-hiding selectors, far above what the filter lists
// hold (a few hundred selectors per family, rarely over a hundred characters
// or three levels of brackets). A selector beyond them is skipped as a bad
// line is: every page of a family gets its whole style sheet, and the engine
// crashes on a selector nested deeply enough.
constexpr qsizetype kMaxSelectorLength = 1024;
constexpr size_t kMaxSelectorNesting = 8;
constexpr qsizetype kMaxFamilySelectors = 2000;
constexpr qsizetype kMaxFamilyText = 128 * 1024; // characters of one family's selectors

inline char16_t LowerAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

bool IsAscii(QStringView s) {
  for (const QChar c : s)
    if (c.unicode() >= 0x80) return false;
  return true;
}

// Calls Line for every piece between CR and LF characters; empty pieces are
// dropped.
template <class F> void ForEachLine(QStringView text, F &&line) {
  const QChar *p = text.data();
  const qsizetype n = text.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i <= n; ++i) {
    if (i == n || p[i] == u'\r' || p[i] == u'\n') {
      if (i > start) line(text.sliced(start, i - start));
      start = i + 1;
    }
  }
}

// Steps 2 to 4 of the hosts-line rule: the name as written (not lowered),
// or an empty view.
QStringView RawHostsName(QStringView line) {
  if (line.startsWith(u'#')) return {};
  QStringView rest;
  if (line.startsWith(u"0.0.0.0 ", Qt::CaseInsensitive))
    rest = line.sliced(8);
  else if (line.startsWith(u"127.0.0.1 ", Qt::CaseInsensitive))
    rest = line.sliced(10);
  else
    return {};
  rest = rest.trimmed();
  if (const qsizetype blank = rest.indexOf(u' '); blank >= 0) rest.truncate(blank);
  if (const qsizetype tab = rest.indexOf(u'\t'); tab >= 0) rest.truncate(tab);
  return rest.trimmed();
}

bool IsReservedHostName(QStringView lowered) {
  return lowered == u"localhost" || lowered == u"0.0.0.0" || lowered == u"local";
}

bool NeedsLowering(QStringView s) {
  for (const QChar c : s)
    if (c.unicode() >= 0x80 || (c.unicode() >= u'A' && c.unicode() <= u'Z')) return true;
  return false;
}

// Calls Found(name) for the lower-cased domain of each line of a hosts file.
// A name that is lower case already (nearly every one) is a view into Data;
// an ASCII one with capitals is lowered into Buffer, anything else through
// the full Unicode lowering, and those views last only until Found returns.
template <class F> void ForEachHostsDomain(QStringView data, F &&found) {
  char16_t buffer[256];
  ForEachLine(data, [&](QStringView line) {
    const QStringView raw = RawHostsName(line);
    // One trailing "." names the same host, as DomainKey reads an address.
    const QStringView bare = raw.endsWith(u'.') && !raw.endsWith(u"..") ? raw.chopped(1) : raw;
    if (bare.isEmpty()) return;
    if (!NeedsLowering(bare)) {
      if (!IsReservedHostName(bare)) found(bare);
    } else if (bare.size() <= qsizetype(std::size(buffer)) && IsAscii(bare)) {
      for (qsizetype i = 0; i < bare.size(); ++i)
        buffer[i] = LowerAscii(bare[i].unicode());
      const QStringView name(buffer, bare.size());
      if (!IsReservedHostName(name)) found(name);
    } else {
      const QString name = DomainKey(raw.toString().toLower());
      if (!name.isEmpty() && !IsReservedHostName(name)) found(QStringView(name));
    }
  });
}

// The domains of a hosts file, sorted by their code units, each once: views
// into the text, or into Owned for the names that had to be lowered.
struct THostsNames {
  std::vector<QStringView> Sorted;
  std::deque<QString> Owned;
};

THostsNames CollectHostsNames(QStringView data) {
  THostsNames names;
  const QChar *begin = data.data(), *end = data.data() + data.size();
  ForEachHostsDomain(data, [&](QStringView name) {
    if (name.data() < begin || name.data() >= end) {
      names.Owned.push_back(name.toString());
      name = names.Owned.back();
    }
    names.Sorted.push_back(name);
  });
  auto units = [](QStringView v) { return std::u16string_view(v.utf16(), size_t(v.size())); };
  std::sort(names.Sorted.begin(), names.Sorted.end(),
            [&](QStringView a, QStringView b) { return units(a) < units(b); });
  names.Sorted.erase(std::unique(names.Sorted.begin(), names.Sorted.end(),
                                 [&](QStringView a, QStringView b) { return units(a) == units(b); }),
                     names.Sorted.end());
  return names;
}

template <class V> void SortUnique(V &v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Adds selectors to a family list, skipping those it holds in another case
// and, once the list is full, the rest.
class TFamilyBuilder {
public:
  explicit TFamilyBuilder(QStringList &list) : FList(list) {
    for (const QString &s : list) {
      FSeen.insert(s.toCaseFolded());
      FText += s.size();
    }
  }
  void Add(const QString &selector) {
    if (FList.size() >= kMaxFamilySelectors || FText + selector.size() > kMaxFamilyText) return;
    const QString key = selector.toCaseFolded();
    if (!FSeen.contains(key)) {
      FSeen.insert(key);
      FList.append(selector);
      FText += selector.size();
    }
  }

private:
  QStringList &FList;
  QSet<QString> FSeen;
  qsizetype FText = 0;
};

// Part0 then Part1, without the selectors held twice.
TCosmeticSelectors CombineSelectors(const TCosmeticSelectors &part0, const TCosmeticSelectors &part1) {
  TCosmeticSelectors out;
  for (int f = 0; f < 3; ++f) {
    TFamilyBuilder b(out.Family(f));
    for (const QString &s : part0.Family(f))
      b.Add(s);
    for (const QString &s : part1.Family(f))
      b.Add(s);
  }
  return out;
}

QString BuildCSS(const QStringList &selectors) {
  // One rule per selector: a selector list is dropped whole when the engine
  // does not understand one of its members.
  QString css;
  qsizetype size = 0;
  for (const QString &s : selectors)
    size += s.size() + kHideRule.size();
  css.reserve(size);
  for (const QString &s : selectors) {
    css += s;
    css += kHideRule;
  }
  return css;
}

int FamilyOfRuleDomain(QStringView piece) {
  for (int f = 0; f < 3; ++f)
    for (const char16_t *d : kFamilies[f].RuleDomains)
      if (d && piece.compare(QStringView(d), Qt::CaseInsensitive) == 0) return f;
  return -1;
}

// The element-hiding rows alternate between two slots as a hosts list's
// rows do: the targets as they are, or each with the same suffix appended.
// The slot's name in blocked_lists is the table's, with that suffix.
const QString kCosmeticList = QStringLiteral("cosmetic_filters");

QString CosmeticSuffix(const QString &slot) {
  return slot.mid(kCosmeticList.size());
}

// Deletes the rows of the three families in Slot, a batch per transaction.
void ClearCosmeticSlot(tvplatform::SqliteDb &conn, TBatchPacer &pacer, const QString &slot) {
  tvplatform::SqliteQuery del(conn, QStringLiteral("DELETE FROM cosmetic_filters WHERE rowid IN "
                                                   "(SELECT rowid FROM cosmetic_filters "
                                                   "WHERE target IN (:f0, :f1, :f2) LIMIT :n)"));
  const QString suffix = CosmeticSuffix(slot);
  for (int f = 0; f < 3; ++f)
    del.BindText(QStringLiteral(":f%1").arg(f), QStringView(kFamilies[f].Target).toString() + suffix);
  DeleteInBatches(conn, pacer, del);
}

} // namespace

// ---- TDomainSet ---------------------------------------------------------------

uint64_t TDomainSet::Fingerprint(QStringView name) {
  using namespace tvadblock_detail;
  const char16_t *p = name.utf16();
  uint64_t s = kSeed;
  for (qsizetype i = name.size() - 1; i >= 0; --i)
    s = Absorb(s, p[i]);
  return Finish(s);
}

TDomainSet TDomainSet::Build(const std::vector<std::span<const uint64_t>> &lists) {
  size_t total = 0;
  for (const auto &l : lists)
    total += l.size();
  TDomainSet set;
  size_t slotCount = 16;
  unsigned bits = 4;
  while (slotCount < total * 2)
    slotCount *= 2, ++bits;
  set.FSlots.assign(slotCount, 0);
  set.FMask = slotCount - 1;
  set.FShift = 64 - bits;
  for (size_t li = 0; li < lists.size(); ++li) {
    const uint64_t bit = uint64_t(1) << li;
    for (const uint64_t fp : lists[li]) {
      for (uint64_t i = set.Home(fp);; i = (i + 1) & set.FMask) {
        uint64_t &slot = set.FSlots[i];
        if (slot == 0) {
          slot = fp | bit;
          ++set.FSize;
          break;
        }
        if ((slot & ~uint64_t(7)) == fp) {
          slot |= bit;
          break;
        }
      }
    }
  }
  return set;
}

unsigned TDomainSet::Lookup(uint64_t fingerprint) const {
  if (FSize == 0) return 0;
  for (uint64_t i = Home(fingerprint);; i = (i + 1) & FMask) {
    const uint64_t slot = FSlots[i];
    if (slot == 0) return 0;
    if ((slot & ~uint64_t(7)) == fingerprint) return unsigned(slot & 7);
  }
}

unsigned TDomainSet::LookupDomainOrParent(QStringView name) const {
  unsigned bits = 0;
  if (FSize == 0) return 0;
  ForEachDomainOrParent(name, [&](uint64_t fp) {
    bits |= Lookup(fp);
    return bits == 7;
  });
  return bits;
}

TDomainWalk::TDomainWalk(QStringView name) : Name(name) {
  TDomainSet::ForEachDomainOrParent(name, [&](uint64_t fp) {
    if (Count == kMax) {
      Overflow = true;
      return true;
    }
    Fingerprints[Count++] = fp;
    return false;
  });
}

unsigned TDomainSet::Lookup(const TDomainWalk &walk) const {
  if (FSize == 0) return 0;
  if (walk.Overflow) return LookupDomainOrParent(walk.Name);
  // The slots of a big set are cache misses; asking for all of them at once
  // lets them arrive together.
  for (int i = 0; i < walk.Count; ++i)
    __builtin_prefetch(&FSlots[Home(walk.Fingerprints[i])]);
  unsigned bits = 0;
  for (int i = 0; i < walk.Count; ++i)
    bits |= Lookup(walk.Fingerprints[i]);
  return bits;
}

// ---- TFragmentMatcher ---------------------------------------------------------

void TFragmentMatcher::Build(const QStringList &patterns) {
  FBucketOf.fill(0);
  FFlags.fill(0);
  FBuckets.clear();
  FOther.clear();
  FOtherAscii = false;
  for (const QString &p : patterns) {
    if (p.isEmpty()) continue; // would match every address
    const char16_t c0 = p[0].unicode();
    if (p.size() == 1 && c0 < 0x80) {
      FFlags[c0] |= kSingle;
      continue;
    }
    const char16_t c1 = p.size() >= 2 ? p[1].unicode() : 0x80;
    if (c0 >= 0x80 || c1 >= 0x80) {
      FOther.append(p); // can only match an address that is not all ASCII
      continue;
    }
    uint8_t &b = FBucketOf[c0 * 128 + c1];
    if (b == 0) {
      if (FBuckets.size() >= 255) {
        FOther.append(p);
        FOtherAscii = true;
        continue;
      }
      FBuckets.emplace_back();
      b = uint8_t(FBuckets.size());
    }
    FBuckets[b - 1].push_back(p.toStdU16String());
    FFlags[c0] |= kStarts;
  }
  // The scan looks up the address's own characters; a capital stands for
  // its small letter.
  for (char16_t c = u'A'; c <= u'Z'; ++c)
    FFlags[c] = FFlags[c + 32];
}

int TFragmentMatcher::Scan(QStringView url, bool stopAtNonAscii) const {
  const char16_t *u = url.utf16();
  const qsizetype n = url.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t raw = u[i];
    if (raw >= 0x80) {
      if (stopAtNonAscii) return -1;
      continue;
    }
    const uint8_t flags = FFlags[raw];
    if (flags == 0) continue;
    if (flags & kSingle) return 1;
    if (i + 1 == n) continue;
    const char16_t c0 = LowerAscii(raw);
    const char16_t c1 = LowerAscii(u[i + 1]);
    if (c1 >= 0x80) continue; // dealt with when the scan gets there
    const uint8_t b = FBucketOf[c0 * 128 + c1];
    if (b == 0) continue;
    for (const std::u16string &p : FBuckets[b - 1]) {
      const qsizetype len = qsizetype(p.size());
      if (len > n - i) continue;
      qsizetype k = 2;
      while (k < len && LowerAscii(u[i + k]) == p[size_t(k)])
        ++k;
      if (k == len) return 1;
    }
  }
  return 0;
}

bool TFragmentMatcher::Contains(QStringView url) const {
  // An ASCII address (as the engine hands them over) is lowered on the fly;
  // anything else goes through the full Unicode lowering first.
  const int ascii = FOtherAscii ? -1 : Scan(url, true);
  if (ascii >= 0) return ascii == 1;
  const QString lowered = url.toString().toLower();
  if (Scan(lowered, false) == 1) return true;
  for (const QString &p : FOther)
    if (lowered.contains(p)) return true;
  return false;
}

// ---- TAdBlocker: set-up ---------------------------------------------------------

TAdBlocker::TAdBlocker(TTavikDB &db) : FDB(db) {
  for (auto &e : FListEnabled)
    e.store(true);
  LoadSettings();
  LoadFromDB();
}

TAdBlocker::~TAdBlocker() = default;

TFingerprints &TAdBlocker::ListDomains(int AIndex) {
  return AIndex == 0 ? FDrevikDomains : AIndex == 1 ? FMalwareDomains : FPhishingDomains;
}

void TAdBlocker::LoadSettings() {
  for (auto &e : FListEnabled)
    e.store(true);
  FSponsoredFilterEnabled.store(true);
  for (int n = 0; n < kBlocklistCount; ++n)
    FListEnabled[size_t(n)].store(
        FDB.GetMeta(QStringLiteral("blocklist_enabled_%1").arg(n), QStringLiteral("1")) == u"1");
  FSponsoredFilterEnabled.store(FDB.GetMeta(QStringLiteral("sponsored_filter"), QStringLiteral("1")) == u"1");
}

void TAdBlocker::SaveListEnabled() {
  for (int n = 0; n < kBlocklistCount; ++n)
    FDB.SetMeta(QStringLiteral("blocklist_enabled_%1").arg(n),
                FListEnabled[size_t(n)].load() ? QStringLiteral("1") : QStringLiteral("0"));
}

void TAdBlocker::SaveSponsoredFilter() {
  FDB.SetMeta(QStringLiteral("sponsored_filter"),
              SponsoredFilterEnabled() ? QStringLiteral("1") : QStringLiteral("0"));
}

void TAdBlocker::SeedBuiltinDomains() {
  try {
    tvplatform::SqliteTransaction tx(FDB.Connection());
    auto q = FDB.NewQuery(
        QStringLiteral("INSERT OR IGNORE INTO blocked_domains (domain, source) VALUES (:d, :s)"));
    q->BindText(QStringLiteral(":s"), kBuiltinSource);
    for (const char *d : kBuiltinDomains) {
      const QString name = QString::fromLatin1(d).trimmed().toLower();
      if (name.isEmpty()) continue;
      q->BindText(QStringLiteral(":d"), name);
      q->Exec();
    }
    tx.Commit();
  } catch (const std::exception &) {
    // Rolled back; the sets are loaded from whatever the store holds.
  }
}

void TAdBlocker::SeedBuiltinPatterns() {
  try {
    tvplatform::SqliteTransaction tx(FDB.Connection());
    auto q = FDB.NewQuery(QStringLiteral("INSERT OR IGNORE INTO blocked_patterns (pattern) VALUES (:p)"));
    for (const char *p : kBuiltinPatterns) {
      const QString pattern = QString::fromLatin1(p).trimmed().toLower();
      if (pattern.isEmpty()) continue;
      q->BindText(QStringLiteral(":p"), pattern);
      q->Exec();
    }
    tx.Commit();
  } catch (const std::exception &) {
  }
}

bool TAdBlocker::HasBuiltinDomains() {
  auto q = FDB.NewQuery(QStringLiteral("SELECT 1 FROM blocked_domains WHERE source = :s LIMIT 1"));
  q->BindText(QStringLiteral(":s"), kBuiltinSource);
  return q->Step();
}

int TAdBlocker::StoredDomainCount(const QString &list) {
  const QString source = StoredSlot(FDB.Connection(), list);
  // The blob's length when it is there (it matches the rows), which SQLite
  // knows without reading it; counting a million rows takes a while.
  {
    auto q = FDB.NewQuery(
        QStringLiteral("SELECT CASE format WHEN :whole THEN length(fingerprints) / 8 ELSE "
                       "(SELECT COALESCE(SUM(length(p.fingerprints)), 0) / 8 FROM blocked_domains_fp_parts p "
                       "WHERE p.source = f.source) END "
                       "FROM blocked_domains_fp f WHERE source = :s AND format IN (:whole, :parts)"));
    q->BindText(QStringLiteral(":s"), source);
    q->BindInt(QStringLiteral(":whole"), kFingerprintFormat);
    q->BindInt(QStringLiteral(":parts"), kFingerprintPartsFormat);
    if (q->Step()) return int(q->IntAt(0));
  }
  auto q = FDB.NewQuery(QStringLiteral("SELECT COUNT(*) FROM blocked_domains WHERE source = :s"));
  q->BindText(QStringLiteral(":s"), source);
  return q->Step() ? int(q->IntAt(0)) : 0;
}

TFingerprints TAdBlocker::LoadListFingerprints(const QString &source) {
  tvplatform::SqliteDb &conn = FDB.Connection();
  {
    // The blobs go straight into their final place; the lock keeps the rows
    // from changing between the reads.
    std::lock_guard<tvplatform::FairRecursiveMutex> g(conn.Lock());
    if (std::optional<TFingerprints> fps = ReadStoredFingerprints(conn, source)) return std::move(*fps);
  }
  TFingerprints fps = FingerprintsFromRows(source);
  try {
    WriteFingerprintParts(conn, nullptr, source, fps);
    tvplatform::SqliteTransaction tx(conn);
    StoreFingerprintHeader(conn, source, fps);
    tx.Commit();
  } catch (const std::exception &) {
    // A store that can't be written still loads; the next start rebuilds.
  }
  return fps;
}

TFingerprints TAdBlocker::FingerprintsFromRows(const QString &source) {
  TFingerprints fps;
  auto q = FDB.NewQuery(QStringLiteral("SELECT domain FROM blocked_domains WHERE source = :s"));
  q->BindText(QStringLiteral(":s"), source);
  while (q->Step())
    fps.push_back(TDomainSet::Fingerprint(q->TextAt(0)));
  SortUnique(fps);
  return fps;
}

void TAdBlocker::LoadFromDB() {
  CreateTables(FDB.Connection());
  if (!HasBuiltinDomains()) {
    SeedBuiltinDomains();
    SeedBuiltinPatterns();
  }

  // Only this thread exists yet; everything is read first and then put in
  // place under the lock, as every later replacement is.
  const TFingerprints builtin = LoadListFingerprints(kBuiltinSource);
  FBlockedDomains = TDomainSet::Build({builtin});

  FBlockedPatterns.clear();
  {
    auto q = FDB.NewQuery(QStringLiteral("SELECT pattern FROM blocked_patterns"));
    while (q->Step())
      FBlockedPatterns.append(q->TextAt(0));
  }
  FPatternMatcher.Build(FBlockedPatterns);

  std::array<TFingerprints, kBlocklistCount> lists;
  {
    const TMappedReads mapped(FDB.Connection());
    for (int n = 0; n < kBlocklistCount; ++n)
      if (FListEnabled[size_t(n)].load())
        lists[size_t(n)] = LoadListFingerprints(
            StoredSlot(FDB.Connection(), QString::fromLatin1(BlocklistSources[n].Source)));
  }

  QSet<QString> whitelist;
  {
    auto q = FDB.NewQuery(QStringLiteral("SELECT domain FROM whitelist"));
    while (q->Step())
      whitelist.insert(DomainKey(q->TextAt(0)));
  }

  TCosmeticSelectors loaded;
  {
    std::array<TFamilyBuilder, 3> builders{TFamilyBuilder(loaded.Google), TFamilyBuilder(loaded.Amazon),
                                           TFamilyBuilder(loaded.Bolcom)};
    // Only the slot that holds the table: the other one may hold what a
    // store cut short left.
    const QString suffix = CosmeticSuffix(StoredSlot(FDB.Connection(), kCosmeticList));
    auto q = FDB.NewQuery(QStringLiteral("SELECT target, selector FROM cosmetic_filters"));
    while (q->Step()) {
      const QString target = q->TextAt(0);
      const QString selector = q->TextAt(1);
      if (selector.isEmpty() || !IsSafeSelector(selector)) continue;
      for (int f = 0; f < 3; ++f)
        if (target == QStringView(kFamilies[f].Target).toString() + suffix) builders[size_t(f)].Add(selector);
    }
  }

  TDomainSet index = TDomainSet::Build({lists[0], lists[1], lists[2]});
  std::lock_guard<std::mutex> g(FLock);
  FDrevikDomains = std::move(lists[0]);
  FMalwareDomains = std::move(lists[1]);
  FPhishingDomains = std::move(lists[2]);
  FListIndex = std::move(index);
  FWhitelist = std::move(whitelist);
  FCosmeticLoaded = loaded;
  FCosmeticGoogle = loaded.Google;
  FCosmeticAmazon = loaded.Amazon;
  FCosmeticBolcom = loaded.Bolcom;
  for (int f = 0; f < 3; ++f)
    FCosmeticCSS[size_t(f)] = BuildCSS(loaded.Family(f));
}

// ---- decisions ---------------------------------------------------------------------

bool TAdBlocker::ShouldBlock(const QString &URL, const QString &PageDomain) const {
  if (URL.isEmpty()) return false;
  // Nearly every request is a plain web address, whose host is read in
  // place; building strings would be most of a decision's time.
  if (const std::optional<QStringView> host = PlainWebHost(URL))
    return ShouldBlockHost(*host, URL, PageDomain);
  const QString H = ExtractDomain(URL);
  return ShouldBlockHost(H, URL, PageDomain);
}

bool TAdBlocker::ShouldBlockHost(QStringView H, const QString &URL, const QString &PageDomain) const {
  if (H.isEmpty()) return false;
  // H is a host key already.
  if (!FWhitelist.isEmpty() && FWhitelist.contains(H.toString())) return false;

  const TDomainWalk walk(H);
  if (MatchesDomainOrParent(walk, FBlockedDomains) != 0) return true;

  unsigned enabled = 0;
  for (int n = 0; n < kBlocklistCount; ++n)
    if (FListEnabled[size_t(n)].load(std::memory_order_relaxed)) enabled |= 1u << n;
  if (enabled != 0) {
    std::lock_guard<std::mutex> g(FLock);
    if ((MatchesDomainOrParent(walk, FListIndex) & enabled) != 0) return true;
  }

  // A page's own domain, its sub-domains and its parents are exempt from the
  // URL fragments (not from the domain sets above).
  if (!PageDomain.isEmpty()) {
    const qsizetype h = H.size(), p = PageDomain.size();
    if (H == PageDomain) return false;
    if (h > p && H[h - p - 1] == u'.' && H.sliced(h - p).compare(PageDomain, Qt::CaseInsensitive) == 0)
      return false;
    if (p > h && PageDomain[p - h - 1] == u'.' &&
        QStringView(PageDomain).sliced(p - h).compare(H, Qt::CaseInsensitive) == 0)
      return false;
  }

  return UrlContainsPattern(URL);
}

bool TAdBlocker::IsMalwareOrPhishing(const QString &ADomain, QString &ACategory) const {
  ACategory.clear();
  const QString D = DomainKey(ADomain);
  if (!FWhitelist.isEmpty() && FWhitelist.contains(D)) return false;
  const TDomainWalk walk(D);
  unsigned bits;
  {
    std::lock_guard<std::mutex> g(FLock);
    bits = MatchesDomainOrParent(walk, FListIndex);
  }
  // Malware first, then phishing, then list 0.
  for (const int n : {1, 2, 0}) {
    if ((bits & (1u << n)) && FListEnabled[size_t(n)].load(std::memory_order_relaxed)) {
      ACategory = QString::fromUtf8(BlocklistSources[n].Category);
      return true;
    }
  }
  return false;
}

// ---- trusted domains ------------------------------------------------------------

bool TAdBlocker::IsWhitelisted(const QString &ADomain) const {
  return FWhitelist.contains(DomainKey(ADomain));
}

void TAdBlocker::AddToWhitelist(const QString &ADomain) {
  const QString d = DomainKey(ADomain);
  FWhitelist.insert(d);
  auto q = FDB.NewQuery(QStringLiteral("INSERT OR IGNORE INTO whitelist (domain) VALUES (:d)"));
  q->BindText(QStringLiteral(":d"), d);
  q->Exec();
}

void TAdBlocker::RemoveFromWhitelist(const QString &ADomain) {
  const QString d = DomainKey(ADomain);
  FWhitelist.remove(d);
  // A row stored before names were kept in their ASCII form goes as well.
  auto q = FDB.NewQuery(QStringLiteral("DELETE FROM whitelist WHERE domain = :d OR domain = :u"));
  q->BindText(QStringLiteral(":d"), d);
  q->BindText(QStringLiteral(":u"), ADomain.toLower());
  q->Exec();
}

QStringList TAdBlocker::GetWhitelistDomains() const {
  return QStringList(FWhitelist.cbegin(), FWhitelist.cend());
}

// ---- downloaded hosts lists ---------------------------------------------------------

QString TAdBlocker::HostsLineDomain(QStringView line) {
  QString out;
  ForEachHostsDomain(line, [&](QStringView name) { out = name.toString(); });
  // ForEachHostsDomain splits at CR/LF; one line holds none, so at most one
  // name comes back.
  return out;
}

std::vector<uint64_t> TAdBlocker::ParseHostsData(QStringView AData) {
  std::vector<uint64_t> fps;
  fps.reserve(size_t(AData.size() / 24));
  ForEachHostsDomain(AData, [&](QStringView name) { fps.push_back(TDomainSet::Fingerprint(name)); });
  SortUnique(fps);
  return fps;
}

void TAdBlocker::StoreHostsData(const std::vector<QStringView> &names, const TFingerprints &fingerprints,
                                const QString &source, const QString &cacheKey,
                                const std::atomic<bool> *cancel) {
  // Inserted in key order: the rows of a big list then fill the indexes
  // page by page instead of touching a random page per row, which keeps a
  // million rows at seconds instead of minutes. Other threads' reads
  // meanwhile see the list as it was: the new rows belong to no list until
  // the switch.
  tvplatform::SqliteDb &conn = FDB.Connection();
  const QString old = StoredSlot(conn, source);
  const QString fresh = OtherSlot(source, old);
  TBatchPacer pacer(conn, cancel);
  ClearSource(conn, pacer, fresh); // what an update cut short left there
  InsertRows(conn, pacer, names, fresh);
  pacer.Between();
  WriteFingerprintParts(conn, &pacer, fresh, fingerprints);
  pacer.Checkpoint();
  pacer.RequireNotCancelled();
  {
    tvplatform::SqliteTransaction tx(conn); // rolled back when left by an exception
    pacer.RequireSameFile();
    StoreFingerprintHeader(conn, fresh, fingerprints);
    RecordSlot(conn, source, fresh);
    FDB.TouchCache(cacheKey);
    tx.Commit();
  }
  pacer.Checkpoint();
  try {
    ClearSource(conn, pacer, old);
  } catch (const std::exception &) {
    // The new list is in; the next update clears what is left of the old one.
  }
  // The pacer's end empties the log.
}

void TAdBlocker::InstallList(int AIndex, TFingerprints fingerprints) {
  // Called with FUpdateLock held, so the other lists can be read unlocked.
  std::vector<std::span<const uint64_t>> parts;
  for (int n = 0; n < kBlocklistCount; ++n)
    parts.emplace_back(n == AIndex ? fingerprints : ListDomains(n));
  TDomainSet index = TDomainSet::Build(parts);
  {
    std::lock_guard<std::mutex> g(FLock);
    std::swap(ListDomains(AIndex), fingerprints);
    std::swap(FListIndex, index);
  }
  // The old set and index are freed here, outside the lock.
}

void TAdBlocker::UpdateListFromData(int AIndex, const QString &AData, const std::atomic<bool> *cancel) {
  if (AIndex < 0 || AIndex >= kBlocklistCount) return;
  const TBlocklistSource &list = BlocklistSources[AIndex];
  const QString source = QString::fromLatin1(list.Source);

  std::lock_guard<std::mutex> serial(FUpdateLock);
  const THostsNames names = CollectHostsNames(AData);
  if (cancel && cancel->load()) throw std::runtime_error("the list update was cancelled");
  TFingerprints fps;
  fps.reserve(names.Sorted.size());
  for (const QStringView name : names.Sorted)
    fps.push_back(TDomainSet::Fingerprint(name));
  SortUnique(fps);
  if (fps.empty())
    throw std::runtime_error(std::string("the download of ") + list.Name + " holds no usable entries");
  const int stored = StoredDomainCount(source);
  if (fps.size() * kMinShareOfStored < size_t(stored))
    throw std::runtime_error(std::string("the download of ") + list.Name + " holds " +
                             std::to_string(fps.size()) + " entries against " + std::to_string(stored) +
                             " stored; the stored list is kept");

  StoreHostsData(names.Sorted, fps, source, QString::fromLatin1(list.CacheKey), cancel);
  InstallList(AIndex, std::move(fps));
}

TBlocklistInfo TAdBlocker::GetListInfo(int AIndex) {
  if (AIndex < 0 || AIndex >= kBlocklistCount) throw std::out_of_range("list index out of range");
  const TBlocklistSource &list = BlocklistSources[AIndex];
  TBlocklistInfo info;
  info.Name = QString::fromUtf8(list.Name);
  info.URL = QString::fromUtf8(list.URL);
  info.Enabled = GetListEnabled(AIndex);
  {
    auto q = FDB.NewQuery(QStringLiteral("SELECT last_update FROM cache_meta WHERE cache_key = :k"));
    q->BindText(QStringLiteral(":k"), QString::fromLatin1(list.CacheKey));
    if (q->Step()) {
      const QString text = q->TextAt(0);
      if (!text.isEmpty())
        if (const std::optional<QDateTime> t = ParseStoreTime(text)) info.LastUpdate = *t;
    }
  }
  std::lock_guard<std::mutex> g(FLock);
  info.DomainCount = int(ListDomains(AIndex).size());
  return info;
}

bool TAdBlocker::IsCacheFresh(int AIndex) {
  if (AIndex < 0 || AIndex >= kBlocklistCount) return false;
  return FDB.IsCacheFresh(QString::fromLatin1(BlocklistSources[AIndex].CacheKey), kListMaxAgeDays);
}

bool TAdBlocker::GetListEnabled(int AIndex) const {
  if (AIndex < 0 || AIndex >= kBlocklistCount) return false;
  return FListEnabled[size_t(AIndex)].load();
}

void TAdBlocker::SetListEnabled(int AIndex, bool AValue) {
  if (AIndex < 0 || AIndex >= kBlocklistCount) return;
  FListEnabled[size_t(AIndex)].store(AValue);
  SaveListEnabled();
}

int TAdBlocker::BlockedDomainCount() const {
  std::lock_guard<std::mutex> g(FLock);
  return int(FBlockedDomains.Size() + FMalwareDomains.size() + FPhishingDomains.size() +
             FDrevikDomains.size());
}

size_t TAdBlocker::MemoryUsage() const {
  std::lock_guard<std::mutex> g(FLock);
  return FBlockedDomains.MemoryBytes() + FListIndex.MemoryBytes() +
         (FMalwareDomains.capacity() + FPhishingDomains.capacity() + FDrevikDomains.capacity()) *
             sizeof(uint64_t);
}

// ---- element hiding -----------------------------------------------------------------

bool TAdBlocker::IsSafeSelector(QStringView selector) {
  // Each selector gets a rule of its own, so one the engine does not
  // understand costs only that rule, as long as its tokens end where it
  // ends: every string closed, every bracket and parenthesis matched, no
  // escape at the end. Otherwise the engine reads on into the rules behind
  // it (an open string or a trailing "\" swallows the next rules). Braces,
  // ";", "@" and "<" could end the rule or the style element, and "/*"
  // opens a comment.
  if (selector.size() > kMaxSelectorLength || selector.trimmed().isEmpty() || selector.contains(u"/*"))
    return false;
  std::vector<char16_t> open;
  const qsizetype n = selector.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = selector[i].unicode();
    if (c < 0x20 || c == 0x7F || c == u'{' || c == u'}' || c == u';' || c == u'@' || c == u'<') return false;
    if (c == u'\\') {
      if (++i >= n || selector[i].unicode() < 0x20) return false;
      continue;
    }
    if (c == u'"' || c == u'\'') {
      for (++i;; ++i) {
        if (i >= n) return false;
        const char16_t s = selector[i].unicode();
        if (s == c) break;
        if (s < 0x20 || s == u'{' || s == u'}' || s == u';' || s == u'<') return false;
        if (s == u'\\' && (++i >= n || selector[i].unicode() < 0x20)) return false;
      }
      continue;
    }
    if (c == u'[' || c == u'(') {
      if (open.size() == kMaxSelectorNesting) return false;
      open.push_back(c == u'[' ? u']' : u')');
    } else if (c == u']' || c == u')') {
      if (open.empty() || open.back() != c) return false;
      open.pop_back();
    }
  }
  return open.empty();
}

TCosmeticSelectors TAdBlocker::ParseCosmeticRules(QStringView AData) {
  TCosmeticSelectors out;
  std::array<TFamilyBuilder, 3> builders{TFamilyBuilder(out.Google), TFamilyBuilder(out.Amazon),
                                         TFamilyBuilder(out.Bolcom)};
  ForEachLine(AData, [&](QStringView line) {
    if (line.startsWith(u'!') || line.startsWith(u'[')) return;
    const qsizetype at = line.indexOf(u"##");
    if (at < 0) return;
    if (at > 0) {
      const QChar before = line[at - 1];
      if (before == u'$' || before == u'?' || before == u'@') return;
    }
    if (at + 2 < line.size() && line[at + 2] == u'+') return;
    const QStringView domains = line.first(at);
    const QStringView selectorView = line.sliced(at + 2);
    if (domains.isEmpty() || selectorView.isEmpty()) return;
    if (selectorView.contains(u":-abp-", Qt::CaseInsensitive) ||
        selectorView.contains(u":matches-css", Qt::CaseInsensitive) || !IsSafeSelector(selectorView))
      return;
    const QString selector = selectorView.toString();
    for (const QStringView piece : domains.tokenize(u',')) {
      if (piece.startsWith(u'~')) continue;
      const int f = FamilyOfRuleDomain(piece);
      if (f >= 0) builders[size_t(f)].Add(selector);
    }
  });
  return out;
}

void TAdBlocker::InstallCosmetic(const TCosmeticSelectors &selectors) {
  std::array<QString, 3> css;
  for (int f = 0; f < 3; ++f)
    css[size_t(f)] = BuildCSS(selectors.Family(f));
  std::lock_guard<std::mutex> g(FLock);
  FCosmeticGoogle = selectors.Google;
  FCosmeticAmazon = selectors.Amazon;
  FCosmeticBolcom = selectors.Bolcom;
  std::swap(FCosmeticCSS, css);
}

void TAdBlocker::StoreCosmetic(const TCosmeticSelectors &selectors, const QString &cacheKey) {
  // As the hosts lists are stored: the new rows go in beside the old ones in
  // batches, so that no write of the settings waits long behind the table,
  // and one small transaction switches over.
  try {
    tvplatform::SqliteDb &conn = FDB.Connection();
    const QString old = StoredSlot(conn, kCosmeticList);
    const QString fresh = OtherSlot(kCosmeticList, old);
    const QString suffix = CosmeticSuffix(fresh);
    TBatchPacer pacer(conn, nullptr);
    ClearCosmeticSlot(conn, pacer, fresh); // what a store cut short left there
    tvplatform::SqliteQuery ins(
        conn, QStringLiteral("INSERT OR IGNORE INTO cosmetic_filters (target, selector) VALUES (:t, :s)"));
    int inBatch = 0;
    std::optional<tvplatform::SqliteTransaction> tx;
    for (int f = 0; f < 3; ++f) {
      ins.BindText(QStringLiteral(":t"), QStringView(kFamilies[f].Target).toString() + suffix);
      for (const QString &s : selectors.Family(f)) {
        if (!tx) {
          tx.emplace(conn);
          pacer.RequireSameFile();
        }
        ins.BindText(QStringLiteral(":s"), s);
        ins.Exec();
        if (++inBatch == kBatchRows) {
          tx->Commit();
          tx.reset();
          inBatch = 0;
          pacer.Between();
        }
      }
    }
    if (tx) tx->Commit();
    tx.reset();
    {
      tvplatform::SqliteTransaction sw(conn);
      pacer.RequireSameFile();
      RecordSlot(conn, kCosmeticList, fresh);
      FDB.TouchCache(cacheKey);
      sw.Commit();
    }
    try {
      ClearCosmeticSlot(conn, pacer, old);
    } catch (const std::exception &) {
      // The new selectors are in; the next store clears what is left.
    }
  } catch (const std::exception &) {
    // The stored selectors stay as they were, whole, and so does the cache
    // time, so that the next refresh downloads the list again; memory holds
    // the new selectors until then.
  }
}

void TAdBlocker::UpdateCosmeticListFromData(int AIndex, const QString &AData) {
  if (AIndex < 0 || AIndex >= kCosmeticListCount) return;
  std::lock_guard<std::mutex> serial(FUpdateLock);
  TCosmeticSelectors fresh = ParseCosmeticRules(AData);
  // An error page or a file of another kind gives nothing: keep what we have.
  if (fresh.IsEmpty()) return;
  FCosmeticFromList[size_t(AIndex)] = std::move(fresh);

  // Each list's own selectors when it came in during this run, else the
  // stored ones (which may hold either list's).
  const TCosmeticSelectors &part0 = FCosmeticFromList[0] ? *FCosmeticFromList[0] : FCosmeticLoaded;
  const TCosmeticSelectors &part1 = FCosmeticFromList[1] ? *FCosmeticFromList[1] : FCosmeticLoaded;
  const TCosmeticSelectors combined = CombineSelectors(part0, part1);

  InstallCosmetic(combined);
  StoreCosmetic(combined, QString::fromLatin1(CosmeticListSources[AIndex].CacheKey));
}

bool TAdBlocker::IsCosmeticCacheFresh(int AIndex) {
  if (AIndex < 0 || AIndex >= kCosmeticListCount) return false;
  return FDB.IsCacheFresh(QString::fromLatin1(CosmeticListSources[AIndex].CacheKey), kListMaxAgeDays);
}

QString TAdBlocker::GetCosmeticSelectorsCSS(const QString &ADomain) const {
  const QString D = ADomain.toLower();
  int family = -1;
  for (int f = 0; f < 3 && family < 0; ++f)
    if (D.contains(QStringView(kFamilies[f].PageContains), Qt::CaseInsensitive)) family = f;
  if (family < 0) return QString();
  std::lock_guard<std::mutex> g(FLock);
  return FCosmeticCSS[size_t(family)];
}
