// Small helpers shared by several windows: the host key by which credentials,
// trusted and blocked domains, filters and site icons are matched, and the
// text a page or a file chose as it is shown.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The host key of an address (possibly empty), read as the web engine reads
// it. Pure; never fails. The scheme counts only at the very start: web
// addresses (http, https, ws, wss, ftp) take their host after any number of
// "/" or "\" up to the next "/", "\", "?" or "#", without user information
// and port, its escapes decoded; "file://" gives its host (none for a drive or
// "localhost"); any other scheme gives a host only in the form
// "scheme://host", so opaque addresses (about:, data:, javascript:,
// view-source:) give none. Text without a scheme (or "host:port") is cut at
// its first "/" and then at its first ":". The result is a DomainKey.
QString ExtractDomain(const QString &url);

// The host key of a plain web address ("http" or "https" in any case, then
// slashes, then a host of small letters, digits, "-", "." and "_", maybe a
// port), read in place without building a string: a view into Url, equal
// to ExtractDomain(Url). Nothing for any other address, which then needs
// ExtractDomain's full reading.
std::optional<QStringView> PlainWebHost(const QString &url);

// The one form in which domains are compared: one trailing "." dropped, the
// letters A to Z lowered and an international name in its ASCII (punycode)
// form, as the lists hold them.
QString DomainKey(const QString &host);

// Text as it is shown when a page or a file chose it (a bookmark name, a
// page title, a user name): without the bidirectional control characters
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) that would
// make it read as another text.
QString StripBidiControls(const QString &text);
