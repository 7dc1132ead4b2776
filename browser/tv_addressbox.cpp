#include "browser/tv_addressbox.h"

#include "browser/tv_pagescripts.h"
#include "store/tv_menuconfig.h"
#include "store/tv_tranco.h"
#include "store/tv_utils.h"

namespace {

bool KeptInSearch(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
  case '!':
  case '$':
  case '\'':
  case '(':
  case ')':
  case '*':
  case '-':
  case '.':
  case '@':
  case '_':
    return true;
  default:
    return false;
  }
}

// Whether a bookmark name, shown in the box, would read as an address on a
// host other than the one the bookmark opens: its first word names a host
// (an http or https address, or a dot inside it) and that host, apart from a
// leading "www.", is not the bookmark's own.
bool NameNamesAnotherHost(const QString &AName, const QString &AURL) {
  qsizetype end = 0;
  while (end < AName.size() && !AName[end].isSpace())
    ++end;
  const QString word = AName.left(end);
  const qsizetype dot = word.indexOf(QLatin1Char('.'), 1);
  const bool web = word.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                   word.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
  if (!web && (dot < 0 || dot == word.size() - 1)) return false;
  const auto bare = [](QString host) {
    if (host.startsWith(QLatin1String("www."))) host.remove(0, 4);
    return host;
  };
  const QString named = bare(ExtractDomain(AddressFromInput(word)));
  return named.isEmpty() || named != bare(ExtractDomain(AURL));
}

} // namespace

QString SearchURLEncode(const QString &AText) {
  const QByteArray utf8 = AText.toUtf8();
  static const char kHex[] = "0123456789ABCDEF";
  QString out;
  out.reserve(utf8.size() * 3);
  for (const char c : utf8) {
    if (KeptInSearch(c)) {
      out += QLatin1Char(c);
    } else if (c == ' ') {
      out += QLatin1Char('+');
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += QLatin1Char('%');
      out += QLatin1Char(kHex[b >> 4]);
      out += QLatin1Char(kHex[b & 15]);
    }
  }
  return out;
}

QString SearchStartAddress() {
  return QStringLiteral("https://%1/lite/").arg(QLatin1String(kLightSearchDomain));
}

QString SearchAddress(const QString &AText) {
  return QStringLiteral("https://%1/lite?q=").arg(QLatin1String(kLightSearchDomain)) + SearchURLEncode(AText);
}

QString AddressFromInput(const QString &AText) {
  const QString text = AText.trimmed();
  if (text.isEmpty()) return {};
  if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
      text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
    return text;
  if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) return QStringLiteral("https://") + text;
  if (!LooksLikeHost(text)) return SearchAddress(text);
  return QStringLiteral("https://") + text;
}

bool LooksLikeHost(const QString &AText) {
  const QString text = AText.trimmed();
  return text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char(' '));
}

bool CompletionArmed(bool AForward, const QString &AText) {
  return AForward && AText.size() > 2 && !AText.contains(QLatin1String("://")) &&
         !AText.contains(QLatin1Char(' '));
}

const TMenuNode *FindBookmarkCompletion(const TMenuNode *ARoot, const QString &ATyped) {
  const TMenuNode *best = nullptr;
  if (!ARoot || ATyped.isEmpty()) return best;
  // Names compare as they are shown.
  qsizetype bestSize = 0;
  ForEachBelow(ARoot, [&](const TMenuNode *node) {
    if (node->ItemType() == TMenuItemType::mitBookmark) {
      const QString name = StripBidiControls(node->Name());
      if (name.startsWith(ATyped, Qt::CaseInsensitive) && (!best || name.size() < bestSize) &&
          !NameNamesAnotherHost(name, node->Path())) {
        best = node;
        bestSize = name.size();
      }
    }
    return true;
  });
  return best;
}

std::optional<TAddressCompletion> CompleteAddress(const QString &ATyped, const TMenuNode *ABookmarkRoot,
                                                  const TTrancoList *ASuggestions) {
  // Trimming would change what the user typed; such text is left alone.
  if (ATyped.size() <= 2 || ATyped.trimmed() != ATyped) return std::nullopt;
  // A typed host is the user's address: a bookmark named like it must not
  // take Enter to another site.
  const TMenuNode *node = LooksLikeHost(ATyped) ? nullptr : FindBookmarkCompletion(ABookmarkRoot, ATyped);
  if (node) {
    const QString name = StripBidiControls(node->Name());
    if (name.size() > ATyped.size())
      return TAddressCompletion{ATyped + name.mid(ATyped.size()), static_cast<int>(ATyped.size()),
                                node->Path()};
  }
  if (!ASuggestions) return std::nullopt;
  QString query = ATyped.toLower();
  if (query.startsWith(QLatin1String("www."))) query.remove(0, 4);
  const QStringList found = ASuggestions->Search(query, 1);
  // The suggestions are prefix matches of the query, so the typed text's
  // tail is the found domain's tail.
  if (found.isEmpty() || found.first() == query || !found.first().startsWith(query)) return std::nullopt;
  return TAddressCompletion{ATyped + found.first().mid(query.size()), static_cast<int>(ATyped.size()),
                            QString()};
}

QStringList BookmarkDomains(const TMenuNode *ARoot) {
  QStringList out;
  ForEachBelow(ARoot, [&out](const TMenuNode *node) {
    if (node->ItemType() == TMenuItemType::mitBookmark) {
      QString domain = ExtractDomain(node->Path()).toLower();
      if (domain.startsWith(QLatin1String("www."))) domain.remove(0, 4);
      if (!domain.isEmpty()) out.append(domain);
    }
    return true;
  });
  return out;
}

QString BuildAddBookmarkScript() {
  return PageScriptFile(QStringLiteral("addbookmark.js"));
}
