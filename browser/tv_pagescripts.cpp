#include "browser/tv_pagescripts.h"

#include "store/tv_utils.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <mutex>

namespace {

// The DOM events by which the page-world relay wakes the isolated half.
const char kRelayCredsEvent[] = "tavik-submit-relay";
const char kRelayNavEvent[] = "tavik-nav-relay";

const char kGuardReset[] =
    "window._tavikFocusReady=false;window._tavikConsent=false;window._tavikCollapse=false;"
    "window._fbCtxReady=false;window._fbSubmitReady=false;window._fbExtLinkReady=false;"
    "window._fbSponsorFilter=false;window._fbYTAdBlock=false;window._fbNewPwChecked=false;";

// A built-in script file as it is, or empty when there is none of that name.
QString ReadScriptFile(const QString &name) {
  QFile f(QStringLiteral(":/tavik/scripts/") + name);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

QString Script(const char *name) {
  return PageScriptFile(QString::fromLatin1(name));
}

QString WithRelayEvents(QString script) {
  return script.replace(QLatin1String("@RELAY_CREDS@"), QLatin1String(kRelayCredsEvent))
      .replace(QLatin1String("@RELAY_NAV@"), QLatin1String(kRelayNavEvent));
}

// The domain of an address as the site tests compare it.
QString SiteDomain(const QString &address) {
  return ExtractDomain(address).toLower();
}

bool IsOrUnder(const QString &domain, const QString &site) {
  return domain == site || domain.endsWith(QLatin1Char('.') + site);
}

} // namespace

QString EscapeJSString(const QString &Text) {
  QString out;
  out.reserve(Text.size() + 8);
  for (const QChar c : Text) {
    switch (c.unicode()) {
    case 0x0000:
      out += QLatin1String("\\x00");
      break;
    case 0x0009:
      out += QLatin1String("\\t");
      break;
    case 0x000A:
      out += QLatin1String("\\n");
      break;
    case 0x000D:
      out += QLatin1String("\\r");
      break;
    case 0x2028:
      out += QLatin1String("\\u2028");
      break;
    case 0x2029:
      out += QLatin1String("\\u2029");
      break;
    case '"':
    case '\'':
    case '\\':
      out += QLatin1Char('\\');
      out += c;
      break;
    default:
      out += c;
      break;
    }
  }
  return out;
}

QString PageScriptFile(const QString &Name) {
  // Read once: the files are part of the program and never change while it runs.
  static std::mutex lock;
  static QHash<QString, QString> texts;
  const std::lock_guard<std::mutex> hold(lock);
  if (const auto it = texts.constFind(Name); it != texts.constEnd()) return *it;
  static const QRegularExpression include(QStringLiteral("^[ \\t]*// @include ([a-z_]+\\.js)[ \\t]*$"),
                                          QRegularExpression::MultilineOption);
  QString text = ReadScriptFile(Name);
  // One level: what an included file says is not read for includes.
  qsizetype from = 0;
  for (QRegularExpressionMatch m = include.match(text); m.hasMatch(); m = include.match(text, from)) {
    const QString part = ReadScriptFile(m.captured(1)).trimmed();
    text.replace(m.capturedStart(), m.capturedLength(), part);
    from = m.capturedStart() + part.size();
  }
  text = text.trimmed();
  texts.insert(Name, text);
  return text;
}

QString BuildGuardResetScript() {
  return QString::fromLatin1(kGuardReset);
}
QString BuildFocusScript() {
  return Script("focus.js");
}
QString BuildCollapseScript() {
  return Script("collapse.js");
}

QString BuildContextMenuScript() {
  // Both names go into a regular expression; the dot must match itself.
  QString shortHost = QString::fromLatin1(kVideoSiteShortHost);
  shortHost.replace(QLatin1String("."), QLatin1String("\\."));
  return Script("contextmenu.js")
      .replace(QLatin1String("@VIDEO_NAME@"), QLatin1String(kVideoSiteName))
      .replace(QLatin1String("@VIDEO_SHORT@"), shortHost);
}

QString BuildSubmitCaptureScript() {
  return WithRelayEvents(Script("submitcapture.js"))
      .replace(QLatin1String("@USER_SEL@"), QLatin1String(kUserFieldSelector))
      .replace(QLatin1String("@FALLBACK_SEL@"), QLatin1String(kFallbackFieldSelector));
}

QString BuildSubmitCaptureRelayScript() {
  return WithRelayEvents(Script("submitcapture_relay.js"));
}

QString BuildRelayGuardScript() {
  return QStringLiteral(
      "(function(){if(window._fbRelayIn)return false;window._fbRelayIn=true;return true;})()");
}
QString BuildVideoAdScript() {
  return Script("videoad.js");
}

QString BuildSponsoredFilterScript(const QString &CosmeticCSS) {
  QString s = Script("sponsoredfilter.js")
                  .replace(QLatin1String("@SEARCH@"), QLatin1String(kSearchEngineName))
                  .replace(QLatin1String("@SHOP@"), QLatin1String(kShopName))
                  .replace(QLatin1String("@DUTCH_SHOP@"), QLatin1String(kDutchShopDomain))
                  .replace(QLatin1String("@LIGHT@"), QLatin1String(kLightSearchDomain));
  // Last, so that nothing in the CSS is taken for a placeholder.
  return s.replace(QLatin1String("@CSS@"), EscapeJSString(CosmeticCSS));
}

QString BuildExternalLinkScript() {
  return Script("externallink.js");
}
QString BuildNewPasswordCheckScript() {
  return Script("newpasswordcheck.js");
}

QString BuildHelpStartupScript(bool HideAtStartup) {
  return Script("helpstartup.js")
      .replace(QLatin1String("@CHECKED@"), HideAtStartup ? QLatin1String("true") : QLatin1String("false"));
}

QString BuildZoomInScript() {
  return QStringLiteral("document.body.style.zoom=(parseFloat(document.body.style.zoom||1)+0.1).toString()");
}

QString BuildZoomOutScript() {
  return QStringLiteral(
      "document.body.style.zoom=Math.max(0.3,parseFloat(document.body.style.zoom||1)-0.1).toString()");
}

bool IsVideoSiteURL(const QString &Address) {
  const QString domain = SiteDomain(Address);
  const QString site = QString::fromLatin1(kVideoSiteDomain);
  return domain == site || domain == QLatin1String("www.") + site || domain == QLatin1String("m.") + site ||
         domain.endsWith(QLatin1Char('.') + site);
}

bool IsSponsoredFilterSite(const QString &Address) {
  const QString domain = SiteDomain(Address);
  if (domain.isEmpty()) return false;
  static const char *const kSearchEndings[] = {"com", "nl", "de", "be", "fr", "co.uk"};
  static const char *const kShopEndings[] = {"nl", "de", "com", "co.uk", "fr", "be"};
  for (const char *ending : kSearchEndings)
    if (domain.endsWith(QStringLiteral("%1.%2").arg(QLatin1String(kSearchEngineName), QLatin1String(ending))))
      return true;
  for (const char *ending : kShopEndings)
    if (domain.endsWith(QStringLiteral("%1.%2").arg(QLatin1String(kShopName), QLatin1String(ending))))
      return true;
  return IsOrUnder(domain, QString::fromLatin1(kDutchShopDomain)) ||
         domain.endsWith(QLatin1String(kLightSearchDomain));
}
