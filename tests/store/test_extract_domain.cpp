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
    {u"about:blank", u"about"},
    {u"", u""},
    // A file address has no host.
    {u"file:///C:/Users/x/page.html", u""},
    // Only A to Z are lowered.
    {u"https://\u00C9COLE.Example/", u"\u00C9cole.example"},
    {u"https://STRASSE.\u00DC.de", u"strasse.\u00DC.de"},
    // Without "://" a query and user information are not recognised.
    {u"example.com?q=1", u"example.com?q=1"},
    {u"user:secret@example.com/x", u"user"},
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
    // One trailing dot names the same host.
    {u"https://Bank.Example./login", u"bank.example"},
    {u"https://bank.example.:443/", u"bank.example"},
};

TEST(ExtractDomain, Table) {
  for (const DomainCase &c : kCases) {
    const QString url = QString::fromUtf16(c.url);
    EXPECT_EQ(ExtractDomain(url), QString::fromUtf16(c.host)) << url.toStdString();
  }
}

} // namespace
