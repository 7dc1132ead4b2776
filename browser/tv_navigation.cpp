/*
 * Decides which addresses the browser window may open by parsing each address, not by matching its
 * raw text. It covers the window's own navigations, the user's own requests, pages asking for new
 * windows, and video frames. Every check parses in tolerant mode and needs a valid URL. The web
 * checks also need an http or https scheme and a non-empty host, so "https:foo", which has no
 * host, is refused.
 */
#include "browser/tv_navigation.h"

#include "browser/tv_pagescripts.h"
#include "platform/folders.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <iterator>

namespace {

bool IsWebScheme(const QUrl &url) {
  const QString scheme = url.scheme();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

// Returns the asset's absolute path as a file: URL, so the exact text comparison in
// IsNavigableAddress meets one fixed form. A missing asset gives an empty string, which
// IsNavigableAddress reads as "no help page".
QString HelpPageFileAddress() {
  const QString path = tvplatform::AssetPath(QStringLiteral("help.html"));
  if (path.isEmpty() || !QFileInfo::exists(path)) return {};
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
}

bool IsNavigableAddress(const QString &AAddress, const QString &AHelpPage) {
  if (AAddress == QLatin1String("about:blank")) return true;
  // Matched by exact text only. With an empty AHelpPage the check is skipped, so an empty address
  // can never pass as the help page.
  if (!AHelpPage.isEmpty() && AAddress == AHelpPage) return true;
  const QUrl url(AAddress, QUrl::TolerantMode);
  return url.isValid() && IsWebScheme(url) && !url.host().isEmpty();
}

// Looks up the help page again on every call, which includes a file existence check.
bool IsNavigableAddress(const QString &AAddress) {
  return IsNavigableAddress(AAddress, HelpPageFileAddress());
}

bool IsUserRequestAddress(const QString &AAddress) {
  if (IsNavigableAddress(AAddress)) return true;
  const QUrl url(AAddress, QUrl::TolerantMode);
  const QString host = url.host();
  return url.isValid() && url.isLocalFile() && !url.path().isEmpty() &&
         (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0);
}

bool IsNewWindowRequestAllowed(const QString &AAddress, bool AUserInitiated) {
  // A request the page's script made on its own is refused, whatever the address.
  if (!AUserInitiated) return false;
  const QUrl url(AAddress, QUrl::TolerantMode);
  return url.isValid() && IsWebScheme(url) && !url.host().isEmpty();
}

bool IsVideoFrameAddress(const QString &AFrameAddress) {
  const QUrl url(AFrameAddress, QUrl::TolerantMode);
  if (!url.isValid() || !IsWebScheme(url)) return false;
  // The host itself, not a domain guessed from the whole text: a fragment or
  // user information can't make another host the video site.
  const QString host = url.host().toLower();
  // Six exact hosts are compared against the lower-cased host, so any other subdomain of the site
  // does not match.
  const QString site = QString::fromLatin1(kVideoSiteDomain);
  const QString noCookie = QString::fromLatin1(kVideoSiteNoCookieDomain);
  const QString hosts[] = {
      site,     QStringLiteral("www.") + site,     QStringLiteral("m.") + site,
      noCookie, QStringLiteral("www.") + noCookie, QString::fromLatin1(kVideoSiteShortHost)};
  return std::find(std::begin(hosts), std::end(hosts), host) != std::end(hosts);
}
