#include "store/tv_utils.h"

#include <gtest/gtest.h>

namespace {

struct DomainCase {
  const char16_t *url;
  const char16_t *host;
};

const DomainCase kCases[] = {
    // Scheme, host, port, path and query; upper case lowered.
    {u"HTTPS://WWW.Example.COM:8443/path/page?x=1", u"www.example.com"},
    {u"http://example.org", u"example.org"},
    // Without "://" the address is taken from its first character.
    {u"Example.COM/some/path", u"example.com"},
    {u"about:blank", u""},
    {u"", u""},
    // A file address has no host.
    {u"file:///C:/Users/x/page.html", u""},
    // International names in their ASCII form, as the lists hold them.
    {u"https://\u00C9COLE.Example/", u"xn--cole-9oa.example"},
    {u"https://STRASSE.\u00DC.de", u"strasse.xn--tda.de"},
    {u"https://b\u00FCcher.example/x", u"xn--bcher-kva.example"},
    {u"https://B\u00DCCHER.Example", u"xn--bcher-kva.example"},
    {u"https://XN--BCHER-KVA.example/", u"xn--bcher-kva.example"},
    {u"https://b%C3%BCcher.example/", u"xn--bcher-kva.example"},
    {u"b\u00FCcher.example/path", u"xn--bcher-kva.example"},
    {u"https://bank\u3002example/", u"bank.example"},
    // Without "://" a query and user information are not recognised.
    {u"example.com?q=1", u"example.com?q=1"},
    {u"user:secret@example.com/x", u""},
    // A host with a port but no scheme.
    {u"Example.com:8080/x", u"example.com"},
    {u"localhost:3000", u"localhost"},
    // The host ends at a query, a fragment or a backslash, not only at "/".
    {u"https://example.com?q=1", u"example.com"},
    {u"https://example.com#top", u"example.com"},
    {u"https://evil.example\\@bank.example/", u"evil.example"},
    {u"https://evil.example?@bank.example/", u"evil.example"},
    {u"https://evil.example#@bank.example/", u"evil.example"},
    // User information never stands in for the host.
    {u"https://bank.example:x@evil.example/", u"evil.example"},
    {u"https://bank.example@evil.example", u"evil.example"},
    {u"https://user:pass@Host.Example:8080/login", u"host.example"},
    {u"https://a@bank.example@evil.example/", u"evil.example"},
    {u"https://user@/path", u""},
    // A bracketed IPv6 host keeps its colons; the port behind it goes.
    {u"http://[::1]:8080/", u"[::1]"},
    {u"https://[2001:DB8::1]/x", u"[2001:db8::1]"},
    // One trailing dot names the same host, written or escaped, with a
    // scheme or without.
    {u"https://Bank.Example./login", u"bank.example"},
    {u"https://bank.example.:443/", u"bank.example"},
    {u"https://bank.example%2E/", u"bank.example"},
    {u"https://bank.example..", u"bank.example.."}, // no host: as it is
    {u"https://bank.example.%2e/", u"bank.example.."},
    {u"Bank.Example./x", u"bank.example"},
    {u"https://b\u00FCcher.example./", u"xn--bcher-kva.example"},
    // The scheme is read only at the start: opaque addresses have no host,
    // whatever address their text holds.
    {u"about:blank#https://bank.example/", u""},
    {u"data:text/html,<a href='https://bank.example/'>x</a>", u""},
    {u"javascript:fetch('https://bank.example/')", u""},
    {u"view-source:https://bank.example/", u""},
    {u"blob:https://bank.example/6f0c", u""},
    {u"mailto:user@bank.example", u""},
    {u"ja\tvascript:fetch('https://bank.example/')", u""},
    {u"x https://bank.example/", u"x https"},
    // Web addresses reach their host over any slashes and backslashes.
    {u"https:\\\\evil.example", u"evil.example"},
    {u"https:/evil.example", u"evil.example"},
    {u"https:evil.example/x", u"evil.example"},
    {u"HTTPS:\\/\\Evil.Example\\path", u"evil.example"},
    {u"https:///evil.example/", u"evil.example"},
    {u"wss://Chat.Example:443/socket", u"chat.example"},
    // Blanks around the address and tabs or line breaks inside it are
    // dropped first.
    {u"  https://bank.example/ ", u"bank.example"},
    {u"ht\ttps://bank.exa\nmple/", u"bank.example"},
    // Other schemes name a host only as "scheme://host".
    {u"tavik-blocked://Host.Example/x", u"host.example"},
    {u"file://Server/share/x", u"server"},
    {u"file://localhost/etc/x", u""},
    {u"file://C:/x", u""},
    {u"file:/etc/x", u""},
};

TEST(ExtractDomain, Table) {
  for (const DomainCase &c : kCases) {
    const QString url = QString::fromUtf16(c.url);
    EXPECT_EQ(ExtractDomain(url), QString::fromUtf16(c.host)) << url.toStdString();
  }
}

// The in-place reading of plain web addresses gives exactly what the full
// reading gives, and leaves every other address to it.
TEST(ExtractDomain, PlainWebHostAgrees) {
  const char16_t *const plain[] = {
      u"https://www.example.com/path?x=1",
      u"http://cdn-3.example.co.uk:8080/a.js",
      u"https://a_b.example#top",
      u"HTTPS://ads.example/x",
      u"https:\\evil.example/x",
      u"https:///evil.example/",
      u"https://?q=1",
      u"http://example.com:8443",
  };
  for (const char16_t *u : plain) {
    const QString url = QString::fromUtf16(u);
    const std::optional<QStringView> host = PlainWebHost(url);
    ASSERT_TRUE(host.has_value()) << url.toStdString();
    EXPECT_EQ(host->toString(), ExtractDomain(url)) << url.toStdString();
  }
  const char16_t *const full[] = {
      u"https://WWW.Example.com/",
      u"https://user@bank.example/",
      u"https://b%C3%BCcher.example/",
      u"https://bank.example./",
      u"https://[::1]/",
      u"https://b\u00FCcher.example/",
      u"http:80/x",
      u"https:evil.example",
      u" https://bank.example/",
      u"https://bank.exa\tmple/",
      u"wss://chat.example/",
      u"http://a.example:1@b.example/",
  };
  for (const char16_t *u : full)
    EXPECT_FALSE(PlainWebHost(QString::fromUtf16(u)).has_value()) << QString::fromUtf16(u).toStdString();
  for (const DomainCase &c : kCases) {
    const QString url = QString::fromUtf16(c.url);
    if (const std::optional<QStringView> host = PlainWebHost(url)) {
      EXPECT_EQ(host->toString(), ExtractDomain(url)) << url.toStdString();
    }
  }
}

} // namespace
