/*
 * Builds the Dutch texts the browser window shows itself: the name of a web error status, the HTML
 * of the load-error page, the window caption and the message for an engine that would not start.
 * Each result depends only on its arguments.
 */
#include "browser/tv_windowtexts.h"

#include "store/tv_utils.h"

#include <iterator>

QString WebErrorStatusText(int Status) {
  static const char *const kTexts[] = {
      "Onbekende fout",
      "Certificaatnaam komt niet overeen",
      "Certificaat is verlopen",
      "Clientcertificaat bevat fouten",
      "Certificaat is ingetrokken",
      "Certificaat is ongeldig",
      "Server is onbereikbaar",
      "Verbinding verlopen (time-out)",
      "Ongeldig serverantwoord",
      "Verbinding afgebroken",
      "Verbinding gereset door server",
      "Verbinding verbroken",
      "Kan niet verbinden met server",
      "Host niet gevonden (DNS-fout)",
      "Bewerking geannuleerd",
      "Omleiding is mislukt",
      "Onverwachte fout",
      "Authenticatie vereist",
      "Proxy-authenticatie vereist",
  };
  // The status indexes the table directly; a negative or too large one, such as 19, gives
  // "Foutcode 19".
  if (Status >= 0 && Status < static_cast<int>(std::size(kTexts))) return QString::fromUtf8(kTexts[Status]);
  return QStringLiteral("Foutcode %1").arg(Status);
}

QString BuildErrorPageHTML(const QString &StatusText) {
  // Retry posts a JSON message of type 'retry' through window.chrome.webview to the host, and Back
  // uses the page history; the status text is HTML-escaped, so < or & in it shows literally.
  return QStringLiteral(
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
             "html,body{height:100%;margin:0;}"
             "body{background:#f5f5f5;display:flex;align-items:center;justify-content:center;"
             "font-family:'Segoe UI',sans-serif;}"
             ".box{max-width:480px;padding:40px;text-align:center;}"
             "h1{font-size:22px;color:#333;margin:0 0 16px 0;}"
             "p{color:#555;line-height:1.5;margin:0 0 24px 0;}"
             "button{border:none;border-radius:4px;color:#fff;font-size:14px;padding:10px 20px;"
             "margin:0 6px;cursor:pointer;}"
             "#retry{background:#4a7c59;}#retry:hover{background:#3a6347;}"
             "#back{background:#888;}"
             "</style></head><body><div class=\"box\">"
             "<h1>%1</h1>"
             "<p>De pagina kon niet worden geladen. Controleer je internetverbinding en probeer het "
             "opnieuw.</p>"
             "<div><button id=\"retry\" onclick=\"window.chrome.webview.postMessage("
             "JSON.stringify({type:'retry'}))\">Opnieuw proberen</button>"
             "<button id=\"back\" onclick=\"history.back()\">Ga terug</button></div>"
             "</div></body></html>")
      .arg(StatusText.toHtmlEscaped());
}

QString FormatBrowserCaption(const QString &Title, int BlockedCount, bool NewPasswordHint) {
  QString extra;
  // A zero or negative count adds nothing.
  if (BlockedCount > 0) extra = QStringLiteral("[%1 geblokkeerd]").arg(BlockedCount);
  if (NewPasswordHint) {
    if (!extra.isEmpty()) extra += QLatin1Char(' ');
    extra += QStringLiteral("[Nieuw wachtwoord? Rechtermuisklik → Genereer]");
  }
  // The page chose its title; it reads in the caption as the text it is.
  const QString title = StripBidiControls(Title);
  // Title "Nieuws" with 3 blocked and no hint gives "Nieuws — Tavik [3 geblokkeerd]".
  if (!title.isEmpty() && !extra.isEmpty()) return QStringLiteral("%1 — Tavik %2").arg(title, extra);
  if (!title.isEmpty()) return title + QStringLiteral(" — Tavik");
  // Without a usable title the full product name leads; a title of only bidi controls counts as
  // empty.
  if (!extra.isEmpty()) return QStringLiteral("Tavik Browser ") + extra;
  return QStringLiteral("Tavik Browser");
}

QString WebViewStartFailureText(int32_t AResult) {
  // The code is shown as the eight upper-case hex digits of its unsigned bits: -2147024894 becomes
  // 80070002, and 5 is padded to 00000005.
  const QString code =
      QString::number(static_cast<uint32_t>(AResult), 16).toUpper().rightJustified(8, QLatin1Char('0'));
  return QStringLiteral("WebView2 kon niet worden gestart (fout $%1).\r\nDe browser is niet beschikbaar.")
      .arg(code);
}
