// The decision for one request of a browser window's page: allow it, refuse
// it, or answer a page load with the warning page. A plain rule over the ad
// blocker; the request filter applies it.
#pragma once

#include "platform/web_resource_context.h"

#include <QString>

class TAdBlocker;

// What happens to one request.
enum class TRequestVerdict {
  Allow,       // goes out unchanged
  Block,       // refused
  WarningPage, // a page load answered with the warning page
};

struct TRequestDecision {
  TRequestVerdict Verdict = TRequestVerdict::Allow;
  QString Domain;   // with WarningPage: the dangerous domain
  QString Category; // with WarningPage: the ad blocker's text for it
};

// The decision for a request of AContext to AURI while the window shows a
// page of APageDomain. A top-frame page load of a malware, phishing or hosts
// domain gets the warning page; a frame of such a domain is refused outright
// (its warning page could not reach the window); other documents are never
// refused, so an advertising frame loads and meets the filter with its own
// requests; every other request is refused when the ad blocker says so.
// Without an ad blocker everything is allowed.
TRequestDecision DecideRequest(const TAdBlocker *AAdBlocker, tvplatform::WebResourceContext AContext,
                               bool AMainFrame, const QString &AURI, const QString &APageDomain);
