#include "store/tv_utils.h"

#include <QStringView>
#include <QUrl>

namespace {

// Lowers A to Z only; every other character (accented capitals included)
// stays as it is, so the key does not depend on the locale.
QString LowerAsciiLetters(QString text) {
  QChar *c = text.data();
  for (qsizetype i = 0, n = text.size(); i < n; ++i) {
    const char16_t u = c[i].unicode();
    if (u >= u'A' && u <= u'Z') c[i] = QChar(char16_t(u + (u'a' - u'A')));
  }
  return text;
}

bool IsAscii(QStringView text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x80) return false;
  return true;
}

bool IsAsciiAlpha(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsAsciiDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
bool IsSlash(QChar c) {
  return c == u'/' || c == u'\\';
}

// The address as the engine reads it: leading and trailing controls and
// blanks dropped, tabs and line breaks inside removed.
QString EngineInput(const QString &url) {
  qsizetype begin = 0, end = url.size();
  while (begin < end && url[begin].unicode() <= 0x20)
    ++begin;
  while (end > begin && url[end - 1].unicode() <= 0x20)
    --end;
  bool clean = true;
  for (qsizetype i = begin; i < end && clean; ++i) {
    const char16_t c = url[i].unicode();
    clean = !(c == u'\t' || c == u'\n' || c == u'\r');
  }
  if (clean && begin == 0 && end == url.size()) return url; // nearly every address: shared, not copied
  QString text = url.sliced(begin, end - begin);
  for (qsizetype i = 0; i < text.size(); ++i)
    if (text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r') {
      text.removeIf([](QChar c) { return c == u'\t' || c == u'\n' || c == u'\r'; });
      break;
    }
  return text;
}

// The length of the scheme at the start of Text (up to, not with, its
// ":"), or 0 when it starts with none. "example.com:8080" and
// "localhost:3000/x" read as a host with a port, as typed addresses mean it.
qsizetype SchemeLength(const QString &text) {
  const qsizetype n = text.size();
  if (n == 0 || !IsAsciiAlpha(text[0].unicode())) return 0;
  qsizetype i = 1;
  while (i < n) {
    const char16_t c = text[i].unicode();
    if (!(IsAsciiAlpha(c) || IsAsciiDigit(c) || c == u'+' || c == u'-' || c == u'.')) break;
    ++i;
  }
  if (i >= n || text[i] != u':') return 0;
  qsizetype j = i + 1;
  while (j < n && IsAsciiDigit(text[j].unicode()))
    ++j;
  if (j > i + 1 && (j == n || text[j] == u'/')) return 0;
  return i;
}

// The authority at the start of Text: up to a path, query or fragment; a
// backslash counts as a path separator, as in the engine.
QStringView AuthorityAt(QStringView text) {
  qsizetype end = 0;
  while (end < text.size()) {
    const QChar c = text[end];
    if (c == u'/' || c == u'\\' || c == u'?' || c == u'#') break;
    ++end;
  }
  return text.first(end);
}

// The host of an authority: without user information (up to the last "@",
// as in the engine's own parser, so "bank.example:x@evil.example" is
// evil.example) and without a port (a bracketed IPv6 host keeps its colons).
// A trailing "." stays for DomainKey, which drops it after any escape in the
// host is decoded.
QString HostOfAuthority(QStringView host) {
  const qsizetype at = host.lastIndexOf(u'@');
  if (at >= 0) host = host.sliced(at + 1);

  if (host.startsWith(u'[')) {
    const qsizetype close = host.indexOf(u']');
    if (close >= 0) host.truncate(close + 1);
  } else {
    const qsizetype colon = host.indexOf(u':');
    if (colon >= 0) host.truncate(colon);
  }

  return host.toString();
}

// A host of a web address: percent escapes read as UTF-8 first, as the
// engine does before it looks the name up.
QString DecodedWebHost(QString host) {
  if (host.contains(u'%')) host = QString::fromUtf8(QByteArray::fromPercentEncoding(host.toUtf8()));
  return host;
}

// Scheme equals Lower (given in lower case), ignoring the case of A to Z.
bool IsScheme(QStringView scheme, QStringView lower) {
  if (scheme.size() != lower.size()) return false;
  for (qsizetype i = 0; i < scheme.size(); ++i) {
    char16_t c = scheme[i].unicode();
    if (c >= u'A' && c <= u'Z') c = char16_t(c + (u'a' - u'A'));
    if (c != lower[i].unicode()) return false;
  }
  return true;
}

bool IsSpecialWebScheme(QStringView scheme) {
  return IsScheme(scheme, u"https") || IsScheme(scheme, u"http") || IsScheme(scheme, u"wss") ||
         IsScheme(scheme, u"ws") || IsScheme(scheme, u"ftp");
}

// The host of an address that starts with a scheme of SchemeLen characters.
QString HostWithScheme(const QString &text, qsizetype schemeLen) {
  const QStringView scheme = QStringView(text).first(schemeLen);
  QStringView rest = QStringView(text).sliced(schemeLen + 1);
  if (IsSpecialWebScheme(scheme)) {
    // Any number of slashes and backslashes, none included, lead to the
    // host: "https:evil.example", "https:/evil.example" and
    // "https:\\evil.example" all name evil.example.
    while (!rest.isEmpty() && IsSlash(rest.front()))
      rest = rest.sliced(1);
    return DecodedWebHost(HostOfAuthority(AuthorityAt(rest)));
  }
  if (IsScheme(scheme, u"file")) {
    if (rest.size() < 2 || !IsSlash(rest[0]) || !IsSlash(rest[1])) return QString();
    const QString host = AuthorityAt(rest.sliced(2)).toString();
    // "file://C:/x" is a drive, and "localhost" the machine itself.
    const bool drive =
        host.size() == 2 && IsAsciiAlpha(host[0].unicode()) && (host[1] == u':' || host[1] == u'|');
    if (drive || IsScheme(host, u"localhost")) return QString();
    return DecodedWebHost(host);
  }
  // Other schemes name a host only in the hierarchical form "scheme://host";
  // "about:", "data:", "javascript:", "blob:" and "view-source:" addresses
  // are opaque, whatever address their text contains.
  if (!rest.startsWith(u"//")) return QString();
  return HostOfAuthority(AuthorityAt(rest.sliced(2)));
}

} // namespace

QString DomainKey(const QString &name) {
  // One trailing "." names the same host. A name ending in ".." is no host
  // and stays as it is, so that a key read again is the same key.
  const QString host = name.endsWith(u'.') && !name.endsWith(u"..") ? name.chopped(1) : name;
  if (IsAscii(host)) {
    for (const QChar c : host)
      if (c >= u'A' && c <= u'Z') return LowerAsciiLetters(host);
    return host;
  }
  // The engine and the lists use the ASCII (punycode) form of an
  // international name; a name that has none stays as it is.
  const QByteArray ace = QUrl::toAce(host);
  if (ace.isEmpty()) return LowerAsciiLetters(host);
  return LowerAsciiLetters(QString::fromLatin1(ace));
}

QString ExtractDomain(const QString &url) {
  const QString text = EngineInput(url);
  const qsizetype scheme = SchemeLength(text);
  if (scheme > 0) return DomainKey(HostWithScheme(text, scheme));

  // A bare host, as typed or as a list holds it, with a path or a port.
  QString host = text;
  const qsizetype slash = host.indexOf(u'/');
  if (slash >= 0) host.truncate(slash);
  const qsizetype colon = host.indexOf(u':');
  if (colon >= 0) host.truncate(colon);
  return DomainKey(host);
}

QString StripBidiControls(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool bidi = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
                      (u >= 0x2066 && u <= 0x2069);
    if (!bidi) out += c;
  }
  return out;
}

std::optional<QStringView> PlainWebHost(const QString &url) {
  const char16_t *p = QStringView(url).utf16();
  const qsizetype n = url.size();
  // "http:" or "https:" and a slash: no blank before, and not "http:80".
  // (c | 0x20) lowers a letter and leaves ':' and '/' as they are.
  if (n < 7 || (p[0] | 0x20) != u'h' || (p[1] | 0x20) != u't' || (p[2] | 0x20) != u't' ||
      (p[3] | 0x20) != u'p')
    return std::nullopt;
  qsizetype i = (p[4] | 0x20) == u's' ? 5 : 4;
  if (p[i] != u':' || !IsSlash(QChar(p[i + 1]))) return std::nullopt;
  for (++i; i < n && IsSlash(QChar(p[i]));)
    ++i;
  const qsizetype start = i;
  qsizetype end = -1; // the port's ":"
  for (; i < n; ++i) {
    const char16_t c = p[i];
    if (c == u'/' || c == u'\\' || c == u'?' || c == u'#') break;
    if (c == u':') {
      if (end < 0) end = i;
    } else if (!((c >= u'a' && c <= u'z') || IsAsciiDigit(c) || c == u'-' || c == u'.' || c == u'_')) {
      // Capitals, user information, escapes, brackets, blanks and
      // anything outside ASCII all need the full reading.
      return std::nullopt;
    }
  }
  const QStringView host(p + start, (end < 0 ? i : end) - start);
  if (host.endsWith(u'.')) return std::nullopt; // the full reading decides on trailing dots
  return host;
}
