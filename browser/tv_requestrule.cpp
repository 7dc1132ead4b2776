/*
 * Turns one request into a verdict with the ad blocker: page loads are checked only against its
 * malware and phishing lists, and every other request only against its block rules.
 */
#include "browser/tv_requestrule.h"

#include "store/tv_adblock.h"
#include "store/tv_utils.h"

TRequestDecision DecideRequest(const TAdBlocker *AAdBlocker, tvplatform::WebResourceContext AContext,
                               bool AMainFrame, const QString &AURI, const QString &APageDomain) {
  TRequestDecision d;
  // The default decision is Allow, with an empty domain and category.
  if (!AAdBlocker) return d;
  if (AContext == tvplatform::WebResourceContext::Document) {
    const QString domain = ExtractDomain(AURI);
    QString category;
    if (AAdBlocker->IsMalwareOrPhishing(domain, category)) {
      d.Verdict = AMainFrame ? TRequestVerdict::WarningPage : TRequestVerdict::Block;
      d.Domain = domain;
      d.Category = category;
    }
    // A document that is not dangerous returns Allow here and never reaches ShouldBlock.
    return d;
  }
  if (AAdBlocker->ShouldBlock(AURI, APageDomain)) d.Verdict = TRequestVerdict::Block;
  return d;
}
