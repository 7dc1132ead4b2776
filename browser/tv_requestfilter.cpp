#include "browser/tv_requestfilter.h"

#include "browser/tv_pagescripts.h"
#include "platform/message_box.h"
#include "store/tv_adblock.h"
#include "store/tv_utils.h"

#include <QByteArray>

namespace {

// A value for a double-quoted string inside an inline script of an HTML
// page: script-string escapes, and no "<" either, so that the value can
// neither end the string nor the script element.
QString InlineScriptString(const QString &value) {
  return EscapeJSString(value).replace(QLatin1Char('<'), QLatin1String("\\x3C"));
}

} // namespace

QString BuildBlockedPageHTML(const QString &ADomain, const QString &ACategory, const QString &AURL) {
  return QStringLiteral(
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Geblokkeerde website</title><style>"
             "body{margin:0;font-family:'Segoe UI',sans-serif;background:#1a1a2e;color:#eee;"
             "display:flex;align-items:center;justify-content:center;min-height:100vh;}"
             ".card{background:#16213e;border:2px solid #e74c3c;border-radius:16px;padding:48px;"
             "max-width:600px;text-align:center;box-shadow:0 8px 32px rgba(0,0,0,0.5);}"
             ".icon{font-size:64px;}"
             "h1{color:#e74c3c;font-size:24px;}"
             ".domain{background:#0f3460;font-family:monospace;font-size:16px;color:#e94560;"
             "padding:8px 16px;border-radius:6px;word-break:break-all;margin:16px 0;}"
             ".reason{color:#a0a0a0;font-size:14px;line-height:1.5;}"
             "button{font-family:inherit;border-radius:6px;font-size:14px;padding:10px 24px;"
             "margin:16px 6px 0 6px;cursor:pointer;}"
             ".back{background:#e74c3c;color:#fff;border:none;}"
             ".back:hover{background:#c0392b;}"
             ".trust{background:transparent;color:#888;border:1px solid #444;}"
             "</style></head><body><div class=\"card\">"
             "<div class=\"icon\">\u26A0\uFE0F</div>"
             "<h1>Geblokkeerde website</h1>"
             "<div class=\"domain\">") +
         ADomain.toHtmlEscaped() +
         QStringLiteral("</div><p class=\"reason\">Deze site is gemarkeerd als: <b>") +
         ACategory.toHtmlEscaped() +
         QStringLiteral(
             "</b><br>Tavik heeft de toegang geblokkeerd om u te beschermen.</p>"
             "<button class=\"back\" onclick=\"history.back()\">Ga terug</button>"
             "<button class=\"trust\" onclick=\"trustSite(event)\">Ik vertrouw deze site</button>"
             "</div><script>"
             // A page that had the user click fast on this spot and then
             // sent the window here must not get the next click: the button
             // takes a click only after it has been in view for 1.5 s and the
             // pointer has since moved over it (the engine's own pointer
             // events after a layout change come at the same place).
             "var trustBtn=document.querySelector('.trust'),armed=0,ready=false,moved=false,lastAt='';"
             "function arm(inView){var n=++armed;ready=moved=false;trustBtn.removeAttribute('data-ready');"
             "if(inView)setTimeout(function(){if(n===armed){ready=true;trustBtn.setAttribute('data-ready','1'"
             ");}},1500);}"
             "if(window.IntersectionObserver)new IntersectionObserver(function(es){"
             "arm(es[es.length-1].isIntersecting&&document.visibilityState==='visible');}).observe(trustBtn);"
             "else arm(true);"
             "document.addEventListener('visibilitychange',function(){arm(document.visibilityState==='"
             "visible');});"
             "document.addEventListener('pointermove',function(e){if(!e.isTrusted)return;var "
             "at=e.screenX+','+e.screenY;"
             "if(ready&&lastAt&&at!==lastAt&&trustBtn.contains(e.target))moved=true;lastAt=at;},true);"
             "function trustSite(e){if(!e||!e.isTrusted||!ready||!moved)return;"
             "window.chrome.webview.postMessage(JSON.stringify("
             "{type:'trustdomain',domain:\"") +
         InlineScriptString(ADomain) + QStringLiteral("\",url:\"") + InlineScriptString(AURL) +
         QStringLiteral("\"}));}</script></body></html>");
}

bool ConfirmTrustDomain(QWidget *AParent, const QString &ADomain, const QString &ACategory) {
  const QString text =
      QStringLiteral("Tavik heeft %1 geblokkeerd als: %2.\n\nWilt u deze site echt vertrouwen? "
                     "Hij wordt daarna niet meer geblokkeerd.")
          .arg(ADomain, ACategory);
  return tvplatform::MessageBoxes().AskYesNoDefaultNo(AParent, QStringLiteral("Site vertrouwen"), text,
                                                      tvplatform::IMessageBox::Icon::Warning) ==
         tvplatform::IMessageBox::Answer::Yes;
}

TWebResourceRequestedHandler::TWebResourceRequestedHandler(tvplatform::WebView *AEnvironment,
                                                           TCountFn AOnBlocked)
    : FEnvironment(AEnvironment), FOnBlocked(std::move(AOnBlocked)) {}

void TWebResourceRequestedHandler::UpdatePageDomain(const QString &ADomain) {
  FPageDomain = ADomain;
}

int32_t TWebResourceRequestedHandler::Invoke(tvplatform::WebView *, tvplatform::WebResourceRequest &Args) {
  if (!FEnvironment) return 0;
  try {
    const TRequestDecision d =
        DecideRequest(AdBlocker, Args.ResourceContext(), Args.IsMainFrame(), Args.Uri(), FPageDomain);
    switch (d.Verdict) {
    case TRequestVerdict::Allow:
      return 0;
    case TRequestVerdict::WarningPage: {
      const QByteArray page = BuildBlockedPageHTML(d.Domain, d.Category, Args.Uri()).toUtf8();
      Args.PutResponse(tvplatform::CreateWebResourceResponse(
          &page, 200, QStringLiteral("OK"), QStringLiteral("Content-Type: text/html; charset=utf-8")));
      break;
    }
    case TRequestVerdict::Block:
      Args.PutResponse(
          tvplatform::CreateWebResourceResponse(nullptr, 204, QStringLiteral("Blocked"), QString()));
      break;
    }
    if (FOnBlocked) FOnBlocked();
  } catch (...) {
    // The request goes out unchanged.
  }
  return 0;
}

void FilterRequestWithoutWindow(tvplatform::WebResourceRequest &ARequest) {
  try {
    const TRequestDecision d = DecideRequest(AdBlocker, ARequest.ResourceContext(), false, ARequest.Uri(),
                                             ExtractDomain(ARequest.FirstPartyUri()));
    if (d.Verdict != TRequestVerdict::Allow)
      ARequest.PutResponse(
          tvplatform::CreateWebResourceResponse(nullptr, 204, QStringLiteral("Blocked"), QString()));
  } catch (...) {
    // The request goes out unchanged.
  }
}
