// The request filter of a browser window: the warning page, and the handler
// that applies the request rule and that page to the requests of the
// window's web view. User-interface thread only.
#pragma once

#include "browser/tv_requestrule.h"
#include "platform/webview/web_view.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

// The warning page for a page load of a dangerous domain. Every value is
// escaped for where it goes (page text or script string).
QString BuildBlockedPageHTML(const QString &ADomain, const QString &ACategory, const QString &AURL);

// Asks the user, through the message boxes with "Nee" as the default, whether
// ADomain, which the ad blocker calls ACategory, is to be trusted; true for
// "Ja".
bool ConfirmTrustDomain(QWidget *AParent, const QString &ADomain, const QString &ACategory);

// The request filter of one browser window: every resource request of its web
// view passes Invoke before it goes out, with DecideRequest's decision; each
// answered request is counted through the callback (the window's caption).
class TWebResourceRequestedHandler {
public:
  using TCountFn = std::function<void()>;
  // Keeps both; the page domain starts empty.
  TWebResourceRequestedHandler(tvplatform::WebView *AEnvironment, TCountFn AOnBlocked);
  TWebResourceRequestedHandler(const TWebResourceRequestedHandler &) = delete;
  TWebResourceRequestedHandler &operator=(const TWebResourceRequestedHandler &) = delete;

  // The domain of the page shown in the window, given to the ad blocker
  // with each request.
  void UpdatePageDomain(const QString &ADomain);
  const QString &PageDomain() const { return FPageDomain; }
  // One request. Any failure leaves the request untouched and uncounted.
  // Always returns 0.
  int32_t Invoke(tvplatform::WebView *Sender, tvplatform::WebResourceRequest &Args);

private:
  QPointer<tvplatform::WebView> FEnvironment; // makes the answers; gone with the view
  QString FPageDomain;
  TCountFn FOnBlocked;
};

// The same decision for a request that belongs to no window (a service or
// shared worker): refused when the filter would refuse it, judged for the site
// it runs for. Nothing is counted.
void FilterRequestWithoutWindow(tvplatform::WebResourceRequest &ARequest);
