#include "store/tv_cookieconsent.h"

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/zip_reader.h"
#include "store/tv_boundedjson.h"
#include "store/tv_database.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

using ojson = nlohmann::ordered_json;

TCookieConsent *CookieConsent = nullptr;

namespace {

const QString kCacheKey = QStringLiteral("consent_rules");
const QString kMetaEnabled = QStringLiteral("consent_enabled");
const QString kMetaUpdated = QStringLiteral("consent_rules_updated");
constexpr double kMaxAgeDays = 7.0;
// Bounds far above the real collection (a few hundred rule files of a few
// kilobytes, about a megabyte in all); an archive beyond any of them is no
// rule collection, and taking it in would cost seconds and gigabytes here
// and a script of that size on every page.
constexpr uint64_t kMaxRuleFileSize = 1ull * 1024 * 1024;   // one rule file
constexpr uint64_t kMaxRuleFilesTotal = 8ull * 1024 * 1024; // all rule files inflated
constexpr size_t kMaxCompactRuleSize = 256u * 1024;         // one compacted rule
// The rules file and the page value, which goes into the script run on every
// page: the real collection compacts to about 100 KB, so this leaves room
// for it to grow fivefold while a hostile one can't cost each navigation
// more than a few milliseconds.
constexpr size_t kMaxRulesTextSize = 512u * 1024;
// Real rules nest a dozen levels, hold a dozen keys per object and a few
// hundred values per file; deeper input is refused rather than walked by the
// recursive serialiser, the member bound keeps the ordered key insert (a
// scan per key) linear, and the value bound keeps a file of a megabyte of
// tiny values from costing seconds. The rules file read at start holds
// only what an update kept, and its size cap bounds its values.
constexpr TJsonBounds kRuleFileBounds{200, 64, 16384};
constexpr TJsonBounds kRulesTextBounds{200, 64};
// What one page may cost. A rule's address pattern is matched here, never in
// the page: real patterns are a few dozen characters and settle in a few
// dozen matching steps; one that takes more steps than the bound (a pattern
// that backtracks without end) simply does not match, and the number of
// patterns a rule set may hold (a few hundred real ones; later ones are
// left out) bounds the steps for all of them together to milliseconds per
// navigation.
constexpr qsizetype kMaxPatternLength = 1024;
constexpr int kPatternMatchLimit = 2000; // matching steps, each start position counted
constexpr int kPatternDepthLimit = 250;
constexpr size_t kMaxPatterns = 1000;
// A selector costs the page a walk over its document on every attempt (and
// a banner's check is attempted on each change for ten seconds): what one
// page checks is bounded by the number of selectors, each one of a list
// counted, not by bytes. Real rules hold a handful each, and the ones one
// page gets one or two thousand in all; at the bound, a page of 27 000
// elements spends well under a second on them where unbounded rules within
// the size bounds cost it several seconds on every navigation.
constexpr int kMaxRuleSelectors = 128;
constexpr int kMaxPageSelectors = 3000;

// Parses Text without raising for bad input; nothing for invalid JSON or
// JSON beyond the bounds. Raises once Cancel is set.
std::optional<ojson> ParseJson(const std::string &text, const TJsonBounds &bounds,
                               const std::atomic<bool> *cancel = nullptr) {
  return ParseBoundedJson(text, bounds, cancel);
}

// No white space; every character outside 32..127 as a \u escape (or its
// short form), so the text is plain ASCII.
std::string Compact(const ojson &value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/true, ojson::error_handler_t::replace);
}

QString NameOf(const ojson &rule) {
  const auto it = rule.find("name");
  if (it == rule.end()) return QString();
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number() || it->is_boolean()) return QString::fromStdString(it->dump());
  return QString();
}

// The compact form of one source rule: only what the page script reads.
ojson CompactRule(const ojson &source) {
  ojson rule = ojson::object();
  rule["name"] = NameOf(source).toStdString();
  const auto prehide = source.find("prehideSelectors");
  if (prehide != source.end() && prehide->is_array() && !prehide->empty()) rule["p"] = *prehide;
  static const char *const kCopied[][2] = {
      {"detectCmp", "d"}, {"detectPopup", "dp"}, {"optIn", "i"}, {"runContext", "rc"}};
  for (const auto &pair : kCopied) {
    const auto it = source.find(pair[0]);
    if (it != source.end()) rule[pair[1]] = *it;
  }
  return rule;
}

// The selector uses in a rule's checks and steps: every text in them, each
// selector of a list counted. Stops counting past the bound.
int SelectorUses(const ojson &value) {
  if (value.is_string()) {
    const std::string &text = value.get_ref<const std::string &>();
    return 1 + static_cast<int>(std::count(text.begin(), text.end(), ','));
  }
  int uses = 0;
  if (value.is_structured())
    for (const ojson &item : value) {
      uses += SelectorUses(item);
      if (uses > kMaxRuleSelectors) break;
    }
  return uses;
}

// A downloaded pattern as our matcher takes it, or nothing when it can't be
// matched cheaply: longer than any real one, or starting with a matcher
// directive ("(*", which no script pattern can) that could lift the step
// bounds put in front of it.
std::optional<QRegularExpression> CompilePattern(const ojson &pattern) {
  QString text;
  if (pattern.is_string())
    text = QString::fromStdString(pattern.get<std::string>());
  else if (pattern.is_number() || pattern.is_boolean())
    text = QString::fromStdString(pattern.dump()); // as the page script would have read it
  else
    return std::nullopt;
  if (text.size() > kMaxPatternLength || text.startsWith(QLatin1String("(*"))) return std::nullopt;
  QRegularExpression re(
      QStringLiteral("(*LIMIT_MATCH=%1)(*LIMIT_DEPTH=%2)").arg(kPatternMatchLimit).arg(kPatternDepthLimit) +
      text);
  if (!re.isValid()) return std::nullopt;
  re.optimize();
  return re;
}

// One rule as the page may get it; nothing for a rule that never applies to
// a page (not an object, only for frames, a pattern we can't match, more
// selectors than the bound). Counts the patterns kept so far.
std::optional<TCookieConsent::TPageRule> PageRuleOf(const ojson &source, size_t &patterns) {
  if (!source.is_object()) return std::nullopt;
  TCookieConsent::TPageRule rule;
  ojson page = source;
  const auto rc = page.find("rc");
  if (rc != page.end()) {
    if (rc->is_object()) {
      const auto main = rc->find("main");
      if (main != rc->end() && main->is_boolean() && !main->get<bool>()) return std::nullopt;
      const auto pattern = rc->find("urlPattern");
      if (pattern != rc->end() && !pattern->is_null()) {
        std::optional<QRegularExpression> re = CompilePattern(*pattern);
        if (!re || patterns >= kMaxPatterns) return std::nullopt;
        ++patterns;
        rule.HasPattern = true;
        rule.Pattern = std::move(*re);
      }
    }
    page.erase(rc);
  }
  for (const char *key : {"d", "dp", "i"}) {
    const auto it = page.find(key);
    if (it != page.end()) rule.Selectors += SelectorUses(*it);
  }
  if (rule.Selectors > kMaxRuleSelectors) return std::nullopt;
  rule.Json = Compact(page);
  return rule;
}

// What the page may get of a rule array: its rule objects, re-serialised,
// each with its pattern compiled. Unusable when the text is not a JSON
// array or its value would be too large.
void TakePageRules(const std::optional<ojson> &parsed, TCookieConsent::TRules &rules) {
  rules.Usable = false;
  rules.PageRules.clear();
  if (!parsed || !parsed->is_array()) return;
  size_t size = 2, patterns = 0;
  for (const ojson &source : *parsed) {
    std::optional<TCookieConsent::TPageRule> rule = PageRuleOf(source, patterns);
    if (!rule) continue;
    // Escaping can make the value larger than the file it came from.
    size += rule->Json.size() + 1;
    if (size > kMaxRulesTextSize) {
      rules.PageRules.clear();
      return;
    }
    rules.PageRules.push_back(std::move(*rule));
  }
  rules.Usable = true;
}

// The page script around the downloaded rules. Kept on one line: the parts
// are joined without line breaks, so every statement ends with ";".
const char *const kScriptHead[] = {
    "(function(){",
    "if(window._tavikConsent===true)return;",
    "window._tavikConsent=true;",
    "try{",
    "var B=[",
    "{\"name\":\"onetrust\",\"d\":[{\"exists\":\"#onetrust-banner-sdk\"}],"
    "\"dp\":[{\"visible\":\"#onetrust-banner-sdk\"}],"
    "\"i\":[{\"waitForThenClick\":\"#onetrust-accept-btn-handler\"}]},",
    "{\"name\":\"cookiebot\",\"d\":[{\"exists\":\"#CybotCookiebotDialog\"}],"
    "\"dp\":[{\"visible\":\"#CybotCookiebotDialog\"}],"
    "\"i\":[{\"waitForThenClick\":\"#CybotCookiebotDialogBodyLevelButtonLevelOptinAllowAll\"}]},",
    "{\"name\":\"didomi\",\"d\":[{\"exists\":\"#didomi-host\"}],"
    "\"dp\":[{\"visible\":\"#didomi-popup,.didomi-popup-container,.didomi-notice-banner,#didomi-notice\"}],"
    "\"i\":[{\"waitForThenClick\":\"#didomi-notice-agree-button,.didomi-button-highlight\"}]},",
    "{\"name\":\"sourcepoint\",\"d\":[{\"exists\":\".sp_message_container\"}],"
    "\"dp\":[{\"visible\":\".sp_message_container\"}],"
    "\"i\":[{\"waitForThenClick\":\".sp_choice_type_11,.sp_choice_type_ACCEPT_ALL\"}]},",
    "{\"name\":\"quantcast\",\"d\":[{\"exists\":\".qc-cmp2-container\"}],"
    "\"dp\":[{\"visible\":\".qc-cmp2-container\"}],"
    "\"i\":[{\"waitForThenClick\":\".qc-cmp2-summary-buttons button[mode=primary]\"}]},",
    "{\"name\":\"bbc\",\"d\":[{\"exists\":\"#consent-banner-title\"}],"
    "\"dp\":[{\"visible\":\"#consent-banner-title\"}],"
    "\"i\":[{\"waitForVisible\":\"button[data-testid=accept-button]\"},{\"wait\":500},"
    "{\"click\":\"button[data-testid=accept-button]\"}]}",
    "];",
    "var D=",
};

const char *const kScriptTail[] = {
    ";",
    "var R=B.concat(Array.isArray(D)?D:[]);",
    "var FB=[\"[class*=consent]\",\"[class*=cookie]\",\"[id*=consent]\",\"[id*=cookie]\","
    "\"[class*=gdpr]\",\"[id*=gdpr]\",\"[class*=cmp]\",\"[id*=cmp]\",\"#didomi-host\","
    "\".didomi-popup-container\",\"#onetrust-banner-sdk\",\".sp_message_container\","
    "\".qc-cmp2-container\",\"#usercentrics-root\"].join(\",\");",
    "var PH=[\"accept all\",\"accept cookies\",\"agree\",\"akkoord\",\"toestaan\",\"allow all\","
    "\"got it\",\"i agree\",\"alle accepteren\",\"alles accepteren\",\"accept & close\","
    "\"alle cookies akzeptieren\",\"tout accepter\",\"accepteren\",\"cookies accepteren\","
    "\"ja, ik ga akkoord\"];",
    // A pair is a shadow host and a selector inside it.
    "function isPair(v){return Array.isArray(v)&&v.length===2&&typeof v[0]===\"string\"&&"
    "typeof v[1]===\"string\";}",
    "function toList(v){return Array.isArray(v)?v:[v];}",
    "function qs(s){try{if(typeof s===\"string\")return document.querySelector(s);",
    "if(isPair(s)){var h=document.querySelector(s[0]);if(!h)return null;",
    "return (h.shadowRoot||h).querySelector(s[1]);}}catch(e){}return null;}",
    "function isVis(el){try{var cs=window.getComputedStyle(el);",
    "return cs.display!==\"none\"&&cs.visibility!==\"hidden\"&&cs.opacity!==\"0\"&&"
    "el.getBoundingClientRect().width>0;}catch(e){return false;}}",
    "function chk(st){if(!st||typeof st!==\"object\")return false;",
    "if(\"exists\" in st){var v=st.exists;if(isPair(v))return !!qs(v);",
    "var l=toList(v);for(var i=0;i<l.length;i++)if(qs(l[i]))return true;return false;}",
    "if(\"visible\" in st){var w=st.visible;if(isPair(w)){var p=qs(w);return !!p&&isVis(p);}",
    "var m=toList(w),n=0;for(var j=0;j<m.length;j++){var e=qs(m[j]);if(e&&isVis(e))n++;}",
    "var c=st.check===undefined?\"any\":st.check;",
    "if(c===\"any\")return n>0;if(c===\"all\")return n===m.length;if(c===\"none\")return n===0;",
    "return false;}return false;}",
    "function chkAll(l){l=toList(l);for(var i=0;i<l.length;i++)if(!chk(l[i]))return false;"
    "return true;}",
    "function sleep(ms){return new Promise(function(r){setTimeout(r,ms);});}",
    "async function waitEl(s,ms,vis){var t0=Date.now();for(;;){var e=qs(s);",
    "if(e&&(!vis||isVis(e)))return e;if(Date.now()-t0>=ms)return null;await sleep(200);}}",
    "async function step(s){if(!s||typeof s!==\"object\")return true;",
    "if(\"click\" in s){var a=qs(s.click);if(!a)return false;a.click();return true;}",
    "if(\"waitForThenClick\" in s){var b=await waitEl(s.waitForThenClick,10000,false);"
    "if(!b)return false;b.click();return true;}",
    "if(\"waitFor\" in s)return !!(await waitEl(s.waitFor,10000,false));",
    "if(\"waitForVisible\" in s)return !!(await waitEl(s.waitForVisible,10000,true));",
    "if(\"wait\" in s){var ms=Number(s.wait);if(!(ms>0))ms=0;if(ms>5000)ms=5000;"
    "await sleep(ms);return true;}",
    "if(\"hide\" in s){toList(s.hide).forEach(function(x){try{document.querySelectorAll(x)"
    ".forEach(function(e){e.style.display=\"none\";});}catch(e){}});return true;}",
    "if(\"if\" in s){if(chkAll(s.if))return \"then\" in s?await run(s.then):true;",
    "return \"else\" in s?await run(s.else):true;}",
    "if(\"any\" in s){var o=toList(s.any);for(var k=0;k<o.length;k++)"
    "if(await run(o[k]))return true;return false;}",
    "return true;}",
    "async function run(l){l=toList(l);for(var i=0;i<l.length;i++){var s=l[i],ok=false;",
    "try{ok=await step(s);}catch(e){ok=false;}",
    "if(!ok&&!(s&&s.optional===true))return false;}return true;}",
    // The program hands over only the rules that apply to this page.
    "function tryRules(){for(var i=0;i<R.length;i++){var r=R[i];",
    "if(!r||typeof r!==\"object\"||Array.isArray(r))continue;",
    "if(r.d===undefined||!chkAll(r.d))continue;if(r.dp===undefined||!chkAll(r.dp))continue;",
    "if(r.i!==undefined&&r.i!==null){run(r.i).catch(function(){});return true;}}",
    "return false;}",
    // A phrase counts only as whole words: "agree" is not in "I disagree".
    "function isW(c){return /[\\p{L}\\p{N}]/u.test(c);}",
    "function hasPh(t,p){for(var i=t.indexOf(p);i>=0;i=t.indexOf(p,i+1)){",
    "if((i===0||!isW(t[i-1]))&&(i+p.length>=t.length||!isW(t[i+p.length])))return true;}",
    "return false;}",
    // Words that turn an accept phrase into a refusal or a limited consent
    // ("niet akkoord", "only necessary cookies accepted"): whole words, and
    // beginnings of words for the longer ones.
    "var NW=[\"niet\",\"nee\",\"geen\",\"alleen\",\"zonder\",\"not\",\"no\",\"don't\","
    "\"dont\",\"only\",\"without\",\"nicht\",\"nein\",\"kein\",\"keine\",\"nur\",\"ohne\"];",
    "var NS=[\"noodzakelijk\",\"weiger\",\"afwijz\",\"essenti\",\"essenzi\",\"functione\","
    "\"necessar\",\"required\",\"strict\",\"minima\",\"reject\",\"declin\",\"deny\",\"refus\","
    "\"notwendig\",\"erforderlich\",\"ablehn\",\"verweiger\"];",
    "function limits(t){var ws=t.split(/[^\\p{L}\\p{N}']+/u);",
    "for(var i=0;i<ws.length;i++){var w=ws[i].replace(/^'+|'+$/g,\"\");if(!w)continue;",
    "if(NW.indexOf(w)>=0)return true;",
    "for(var k=0;k<NS.length;k++)if(w.indexOf(NS[k])===0)return true;}return false;}",
    "function hasAny(t){for(var k=0;k<PH.length;k++)if(hasPh(t,PH[k]))return true;return false;}",
    "function press(b){try{b.click();return true;}catch(e){return false;}}",
    // Per banner: a button that is exactly a phrase first, then one that
    // holds a phrase and no limiting word.
    "function tryFallback(){var els;try{els=document.querySelectorAll(FB);}catch(e){return false;}",
    "for(var i=0;i<els.length;i++){if(!isVis(els[i]))continue;",
    "var bs=els[i].querySelectorAll(\"button,[role=button],a.btn,a.button\"),ts=[];",
    "for(var j=0;j<bs.length;j++){var t=(bs[j].textContent||\"\").trim().toLowerCase();",
    "ts.push(t.length>40?null:t.replace(/[\\u2018\\u2019\\u00b4`]/g,\"'\").replace(/\\s+/g,\" \"));}",
    "for(var j=0;j<bs.length;j++)if(ts[j]!==null&&PH.indexOf(ts[j])>=0)return press(bs[j]);",
    "for(var j=0;j<bs.length;j++)if(ts[j]!==null&&hasAny(ts[j])&&!limits(ts[j]))return press(bs[j]);}",
    "return false;}",
    "function attempt(){var ok=false;try{ok=tryRules();}catch(e){}",
    "if(!ok){try{ok=tryFallback();}catch(e){}}return ok;}",
    "if(attempt())return;",
    // Banners that arrive late: watch the document for 10 s.
    "var done=false,mo=new MutationObserver(function(){if(done)return;",
    "if(attempt()){done=true;mo.disconnect();}});",
    "mo.observe(document.documentElement,{childList:true,subtree:true});",
    "setTimeout(function(){done=true;mo.disconnect();},10000);",
    "}catch(e){}",
    "})();",
};

template <size_t N> QString Join(const char *const (&parts)[N]) {
  QString out;
  for (const char *part : parts)
    out += QLatin1String(part);
  return out;
}

} // namespace

TCookieConsent::TCookieConsent(TTavikDB &db, const QString &rulesPath)
    : FDB(db),
      FRulesPath(rulesPath.isEmpty()
                     ? tvplatform::JoinPath(tvplatform::AppDataDir(), QStringLiteral("consent_rules.json"))
                     : rulesPath) {
  FEnabled = FDB.GetMeta(kMetaEnabled, QStringLiteral("1")) == QLatin1String("1");
  auto none = std::make_shared<TRules>();
  none->Json = QStringLiteral("[]");
  none->Usable = true;
  Install(std::move(none));
  try {
    LoadRules();
  } catch (const std::exception &) {
    // An unreadable rules file (a folder in its place, no permission) means
    // no rules until the next update replaces it; the program still starts.
  }
}

std::shared_ptr<const TCookieConsent::TRules> TCookieConsent::Snapshot() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FRules;
}

void TCookieConsent::Install(std::shared_ptr<const TRules> rules) {
  std::lock_guard<std::mutex> lock(FLock);
  FRules.swap(rules);
}

QString TCookieConsent::RulesJSON() const {
  return Snapshot()->Json;
}
int TCookieConsent::RuleCount() const {
  return Snapshot()->Count;
}

void TCookieConsent::StoreEnabled(bool value) {
  FEnabled = value;
  FDB.SetMeta(kMetaEnabled, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TCookieConsent::LoadRules() {
  auto rules = std::make_shared<TRules>();
  if (QFileInfo::exists(FRulesPath)) {
    QFile f(FRulesPath);
    if (!f.open(QIODevice::ReadOnly))
      throw std::runtime_error("Cannot open " + FRulesPath.toStdString() + ": " +
                               f.errorString().toStdString());
    // No update writes more than this (and a byte-order mark); a larger file
    // is not ours and is not read into memory.
    constexpr qint64 kMaxFileSize = qint64(kMaxRulesTextSize) + 3;
    const QByteArray bytes = f.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize)
      throw std::runtime_error("The rules file " + FRulesPath.toStdString() + " is too large");
    if (f.error() != QFileDevice::NoError)
      throw std::runtime_error("Cannot read " + FRulesPath.toStdString() + ": " +
                               f.errorString().toStdString());
    rules->Json = QString::fromUtf8(bytes); // a byte-order mark is dropped here
    const std::optional<ojson> parsed = ParseJson(rules->Json.toStdString(), kRulesTextBounds);
    if (parsed && parsed->is_array()) rules->Count = static_cast<int>(parsed->size());
    TakePageRules(parsed, *rules);
  } else {
    rules->Json = QStringLiteral("[]");
    rules->Usable = true;
  }
  Install(std::move(rules));
}

bool TCookieConsent::IsCacheFresh() {
  return FDB.IsCacheFresh(kCacheKey, kMaxAgeDays);
}

QDateTime TCookieConsent::LastUpdate() {
  const std::optional<QDateTime> at = ParseStoreTime(FDB.GetMeta(kMetaUpdated, QString()));
  return at ? at->toLocalTime() : QDateTime();
}

void TCookieConsent::UpdateFromZip(const std::vector<uint8_t> &zipData, const std::atomic<bool> *cancel) {
  // Every bound is checked before anything is replaced: one breach refuses
  // the whole archive and the rules we have stay.
  std::string text = "[";
  int count = 0;
  auto rules = std::make_shared<TRules>();
  size_t patterns = 0;
  {
    tvplatform::ZipReader zip(zipData.data(), zipData.size(), kMaxRuleFileSize);
    uint64_t inflated = 0;
    const size_t entries = zip.Count();
    for (size_t i = 0; i < entries; ++i) {
      if (cancel && cancel->load()) throw std::runtime_error("The rules update was cancelled");
      const QString name = zip.Name(i);
      if (!name.contains(QLatin1String("/rules/autoconsent/")) || !name.endsWith(QLatin1String(".json")))
        continue;
      if (inflated >= kMaxRuleFilesTotal) throw std::runtime_error("The rule files are too large together");
      const std::vector<uint8_t> bytes = zip.Read(i, kMaxRuleFilesTotal - inflated);
      inflated += bytes.size();
      // Decoding first turns malformed UTF-8 into replacement characters.
      const std::optional<ojson> source =
          ParseJson(QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()),
                                      static_cast<qsizetype>(bytes.size()))
                        .toStdString(),
                    kRuleFileBounds, cancel);
      if (!source || !source->is_object()) continue;
      const ojson compact = CompactRule(*source);
      const std::string rule = Compact(compact);
      if (rule.size() > kMaxCompactRuleSize) throw std::runtime_error("A consent rule is too large");
      if (text.size() + rule.size() + 2 > kMaxRulesTextSize)
        throw std::runtime_error("The consent rules are too large together");
      if (count++ > 0) text += ',';
      text += rule;
      if (std::optional<TPageRule> page = PageRuleOf(compact, patterns))
        rules->PageRules.push_back(std::move(*page));
    }
  }
  text += ']';
  // A download that holds no rule at all (a changed layout, a wrong file) must
  // not wipe the rules we have, nor count as this week's update.
  if (count == 0) return;

  rules->Json = QString::fromStdString(text);
  rules->Count = count;
  rules->Usable = true; // each rule, and all of them, within the bounds checked above
  const QByteArray content = QByteArray("\xEF\xBB\xBF") + QByteArray::fromStdString(text);
  Install(std::move(rules));

  tvplatform::AtomicReplaceFile(FRulesPath, reinterpret_cast<const uint8_t *>(content.constData()),
                                static_cast<size_t>(content.size()), 0644);
  FDB.TouchCache(kCacheKey);
  FDB.SetMeta(kMetaUpdated, FormatStoreTime(QDateTime::currentDateTime()));
}

QString TCookieConsent::BuildConsentJS(const QString &pageURL) const {
  if (!Enabled()) return QString();
  const std::shared_ptr<const TRules> rules = Snapshot();
  if (rules->Json.isEmpty() || rules->Json == QLatin1String("[]") || !rules->Usable) return QString();
  std::string value = "[";
  int selectors = 0;
  for (const TPageRule &rule : rules->PageRules) {
    if (selectors + rule.Selectors > kMaxPageSelectors) continue;
    if (rule.HasPattern && !rule.Pattern.match(pageURL).hasMatch()) continue;
    selectors += rule.Selectors;
    if (value.size() > 1) value += ',';
    value += rule.Json;
  }
  value += ']';
  static const QString head = Join(kScriptHead);
  static const QString tail = Join(kScriptTail);
  return head + QString::fromStdString(value) + tail;
}
