// Automatic answers to cookie banners: a compact set of consent rules built
// from a downloaded rule archive, and the page script that applies them.
#pragma once

#include <QDateTime>
#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TTavikDB;

class TCookieConsent {
public:
  // Rules file "consent_rules.json" in the application-data folder unless
  // RulesPath is given; Enabled from meta consent_enabled (default on); then
  // LoadRules, where a file that can't be read gives no rules.
  explicit TCookieConsent(TTavikDB &db, const QString &rulesPath = QString());
  TCookieConsent(const TCookieConsent &) = delete;
  TCookieConsent &operator=(const TCookieConsent &) = delete;

  bool Enabled() const { return FEnabled.load(); }
  void SetEnabled(bool value) { StoreEnabled(value); }
  // Sets the switch and stores it as meta consent_enabled "1"/"0".
  void StoreEnabled(bool value);

  QString RulesPath() const { return FRulesPath; }
  // The rule text as loaded or built; "[]" when there is no file.
  QString RulesJSON() const;
  // Elements of the rule array; 0 when the text is not a JSON array.
  int RuleCount() const;

  // Reloads the rule text from the rules file. Raises when it can't be read
  // or is larger than any update writes. A text that is not JSON, or that
  // nests deeper or holds more keys in one object than an update keeps,
  // gives no rules.
  void LoadRules();

  // The rules were updated less than 7 days ago.
  bool IsCacheFresh();
  // Time of the last update, local; invalid when none was recorded or the
  // stored text doesn't read as a time.
  QDateTime LastUpdate();

  // Builds the compact rules from the rule files in the archive (in archive
  // order), writes them to the rules file and records the update. A rule
  // file that is not a JSON object, or that nests deeper or holds more keys
  // in one object than real rules do, is skipped; an archive without a
  // single usable rule changes nothing. Raises before anything
  // changes for an unreadable archive or entry, for an archive beyond the
  // size bounds (a rule file, all rule files, one compacted rule, all of
  // them) and once Cancel is set (also checked while a file is parsed); and for a failed write after the
  // rules in memory were replaced (the update time is then not recorded).
  void UpdateFromZip(const std::vector<uint8_t> &zipData, const std::atomic<bool> *cancel = nullptr);

  // The page script (one line) for the page at PageURL (its address as the
  // page itself reads it), or empty when switched off or without rules. It
  // holds only the downloaded rules that apply there: a rule whose
  // runContext.urlPattern does not match PageURL, that runs only in frames,
  // or whose pattern can't be matched cheaply (it does not compile, is
  // longer than any real one, or takes more matching steps than a bound) is
  // left out; so is a rule with more selectors than a bound, and, in
  // archive order, every rule past the bound on the selectors one page may
  // check. No downloaded pattern runs in the page.
  QString BuildConsentJS(const QString &pageURL) const;

  // One downloaded rule as a page may get it.
  struct TPageRule {
    std::string Json;           // compact, without its runContext
    bool HasPattern = false;    // it applies only where Pattern matches
    QRegularExpression Pattern; // runContext.urlPattern, with the step bounds in front
    int Selectors = 0;          // selector uses in its checks and steps
  };
  // One immutable snapshot, swapped as a whole: the UI thread reads while
  // the refresh thread replaces.
  struct TRules {
    QString Json; // as loaded or built
    int Count = 0;
    bool Usable = false; // a rule array within the bounds for the page
    std::vector<TPageRule> PageRules;
  };

private:
  std::shared_ptr<const TRules> Snapshot() const;
  void Install(std::shared_ptr<const TRules> rules);

  TTavikDB &FDB;
  std::atomic<bool> FEnabled{true};
  QString FRulesPath;
  mutable std::mutex FLock;
  std::shared_ptr<const TRules> FRules;
};

// The program-wide consent rules; filled and cleared by the program's main block.
extern TCookieConsent *CookieConsent;
