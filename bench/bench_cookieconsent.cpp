// Consent rules: the costliest archive the size bounds let through, taken in
// by an update, and the largest rules file read at start. The reference is
// the plain parse of the same bytes (nlohmann's json, keys in a map), the
// least any reader of them has to do.
#include "store/tv_cookieconsent.h"
#include "store/tv_database.h"
#include "tests/platform/zip_builder.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

// An object of as many keys as a rule may hold, all of one length, so that
// every comparison in the scan for a new key runs over the whole key.
std::string FullObject() {
  std::string out = "{";
  for (int i = 0; i < 64; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "\"k%06d\":0", i);
    out += (i ? "," : "") + std::string(key);
  }
  return out + "}";
}

// A rule file of just under Size bytes with as many values as a rule file
// may hold: a small rule, and under keys the compact rule drops, a list of
// full objects and a long text.
std::string RuleFile(int n, size_t size) {
  const std::string object = FullObject();
  std::string out =
      "{\"name\":\"r" + std::to_string(n) + "\",\"detectCmp\":[{\"exists\":\"#a\"}],\"optOut\":[";
  for (int i = 0; i < 250; ++i) // 65 values each
    out += object + ",";
  out.back() = ']';
  out += ",\"notes\":\"";
  out += std::string(size - out.size() - 3, 'n');
  return out + "\"}";
}

struct Archive {
  std::vector<uint8_t> zip;
  std::vector<std::string> files;
};

// Arg 0: rule files at the bound for one file (1 MB), up to the bound for
// all of them (8 MB), each with as many values as a file may hold, in
// objects with as many keys as a rule may hold.
// Arg 1: fifteen rules whose detecting step is one object of 28 334 keys,
// each file a quarter of a megabyte. Arg 2: rule files at the size bounds
// again, each a list of a third of a million empty objects.
const Archive &TheArchive(int which) {
  static Archive archives[3];
  Archive &a = archives[which];
  if (a.files.empty()) {
    std::vector<tvtest::ZipEntrySpec> entries;
    for (int i = 0; i < (which == 1 ? 15 : 8); ++i) {
      std::string file;
      if (which == 0) {
        file = RuleFile(i, (1u << 20) - 64);
      } else if (which == 2) {
        file = "{\"name\":\"r" + std::to_string(i) + "\",\"detectCmp\":[{\"exists\":\"#a\"}],\"optOut\":[";
        while (file.size() < (1u << 20) - 64)
          file += "{},";
        file.back() = ']';
        file += "}";
      } else {
        file = "{\"name\":\"r\",\"detectCmp\":{";
        for (int k = 0; k < 28334; ++k)
          file += (k ? ",\"" : "\"") + std::to_string(k) + "\":0";
        file += "}}";
      }
      entries.push_back({"c-main/rules/autoconsent/r" + std::to_string(i) + ".json", file, true});
      a.files.push_back(std::move(file));
    }
    a.zip = tvtest::BuildZip(entries);
  }
  return a;
}

struct Home {
  QTemporaryDir dir;
  std::unique_ptr<TTavikDB> db;
  Home() {
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    db = std::make_unique<TTavikDB>();
  }
  QString Rules() const { return dir.filePath("consent_rules.json"); }
};

Home &TheHome() {
  static Home home;
  return home;
}

size_t Bytes(const Archive &a) {
  size_t n = 0;
  for (const std::string &f : a.files)
    n += f.size();
  return n;
}

void BM_UpdateFromZip_ours(benchmark::State &state) {
  const Archive &a = TheArchive(int(state.range(0)));
  TCookieConsent consent(*TheHome().db, TheHome().Rules());
  for (auto _ : state) {
    consent.UpdateFromZip(a.zip);
    benchmark::DoNotOptimize(consent.RuleCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bytes(a)));
}

void BM_UpdateFromZip_ref(benchmark::State &state) {
  const Archive &a = TheArchive(int(state.range(0)));
  for (auto _ : state)
    for (const std::string &f : a.files) {
      nlohmann::json value = nlohmann::json::parse(f);
      benchmark::DoNotOptimize(value.size());
    }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bytes(a)));
}

BENCHMARK(BM_UpdateFromZip_ours)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_UpdateFromZip_ref)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Arg(2);

// A rules file as large as an update writes, of rules whose detecting
// steps are full objects.
const std::string &RulesFile() {
  static const std::string text = [] {
    const std::string rule = "{\"name\":\"r\",\"d\":[" + FullObject() + "]}";
    std::string out = "[";
    while (out.size() + rule.size() + 1 < (512u << 10))
      out += rule + ",";
    out.back() = ']';
    return out;
  }();
  return text;
}

void BM_LoadRules_ours(benchmark::State &state) {
  const std::string &text = RulesFile();
  const QString path = TheHome().dir.filePath("start.json");
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) < 0) std::abort();
  f.close();
  for (auto _ : state) {
    TCookieConsent consent(*TheHome().db, path);
    benchmark::DoNotOptimize(consent.BuildConsentJS(QStringLiteral("https://www.example.com/")).size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_LoadRules_ref(benchmark::State &state) {
  const std::string &text = RulesFile();
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_LoadRules_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRules_ref)->Unit(benchmark::kMillisecond);

} // namespace

// The script for one page from the costliest rules file for it: as many
// rules with an address pattern as a rule set may hold, each pattern one
// that backtracks without end on the address, a long one that it does not
// match. The reference is the script from the same rules without their
// patterns.
const QString &LongAddress() {
  static const QString address =
      QStringLiteral("https://www.example.com/") + QString(2000, QLatin1Char('a')) + QStringLiteral("Xb");
  return address;
}

QString PatternRulesFile(bool withPatterns) {
  const std::string rule = withPatterns
                               ? R"({"name":"r","rc":{"urlPattern":"^(.*.*)*X$"},"d":[{"exists":"#a"}]})"
                               : R"({"name":"r","d":[{"exists":"#a"}]})";
  std::string out = "[";
  for (int i = 0; i < 1000; ++i)
    out += rule + ",";
  out.back() = ']';
  const QString path = TheHome().dir.filePath(withPatterns ? "patterns.json" : "plain.json");
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(out.data(), qint64(out.size())) < 0) std::abort();
  return path;
}

void BM_ConsentForPage_ours(benchmark::State &state) {
  TCookieConsent consent(*TheHome().db, PatternRulesFile(true));
  for (auto _ : state)
    benchmark::DoNotOptimize(consent.BuildConsentJS(LongAddress()).size());
}

void BM_ConsentForPage_ref(benchmark::State &state) {
  TCookieConsent consent(*TheHome().db, PatternRulesFile(false));
  for (auto _ : state)
    benchmark::DoNotOptimize(consent.BuildConsentJS(LongAddress()).size());
}

BENCHMARK(BM_ConsentForPage_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsentForPage_ref)->Unit(benchmark::kMillisecond);
