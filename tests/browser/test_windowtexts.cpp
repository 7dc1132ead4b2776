// The browser window's own texts without the window: the caption, the error
// status texts and the load-error page, and the start-failure message.
#include "browser/tv_windowtexts.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(WindowTexts, Caption) {
  const QString hint = QString::fromUtf8("[Nieuw wachtwoord? Rechtermuisklik → Genereer]");
  const QString longTitle(5000, QLatin1Char('x'));
  const struct {
    QString title;
    int blocked;
    bool hint;
    QString caption;
  } cases[] = {
      {"Pagina", 0, false, "Pagina — Tavik"},
      {"Pagina", 3, false, "Pagina — Tavik [3 geblokkeerd]"},
      {"Pagina", 2, true, "Pagina — Tavik [2 geblokkeerd] " + hint},
      {"Pagina", 0, true, "Pagina — Tavik " + hint},
      {"", 1, false, "Tavik Browser [1 geblokkeerd]"},
      {"", 0, true, "Tavik Browser " + hint},
      {"", 0, false, "Tavik Browser"},
      // A negative count (never expected) shows no count.
      {"Pagina", -1, false, "Pagina — Tavik"},
      // The page's title is shown as it is, placeholders and length included.
      {"%1 %2 [9 geblokkeerd]", 1, false, "%1 %2 [9 geblokkeerd] — Tavik [1 geblokkeerd]"},
      {longTitle, 0, false, longTitle + " — Tavik"},
      // Bidi controls would make the title read as another one: they go, and
      // a title of nothing else counts as none.
      {QString::fromUtf8("\u202Ekcab\u202C Bank"), 0, false, "kcab Bank — Tavik"},
      {QString::fromUtf8("\u200Fa\u061Cb\u2066c\u2069\u200E"), 0, false, "abc — Tavik"},
      {QString::fromUtf8("\u2067\u2069"), 1, false, "Tavik Browser [1 geblokkeerd]"},
      {QString::fromUtf8("\u202A\u202B\u202D"), 0, false, "Tavik Browser"},
  };
  for (const auto &tc : cases)
    EXPECT_EQ(FormatBrowserCaption(tc.title, tc.blocked, tc.hint), tc.caption)
        << tc.caption.left(80).toStdString();
}

TEST(WindowTexts, ErrorStatusTexts) {
  const struct {
    int status;
    const char *text;
  } cases[] = {
      {0, "Onbekende fout"},
      {1, "Certificaatnaam komt niet overeen"},
      {5, "Certificaat is ongeldig"},
      {12, "Kan niet verbinden met server"},
      {13, "Host niet gevonden (DNS-fout)"},
      {14, "Bewerking geannuleerd"},
      {18, "Proxy-authenticatie vereist"},
      {19, "Foutcode 19"},
      {-1, "Foutcode -1"},
      {INT_MAX, "Foutcode 2147483647"},
      {INT_MIN, "Foutcode -2147483648"},
  };
  for (const auto &tc : cases)
    EXPECT_EQ(WebErrorStatusText(tc.status), QString::fromUtf8(tc.text)) << tc.status;
}

// The page shows the status as text: markup in it is escaped, never
// interpreted, and placeholders in it stay as they are.
TEST(WindowTexts, ErrorPageShowsTheStatusAsText) {
  const struct {
    QString status;
    QString shown;
  } cases[] = {
      {"Kan niet verbinden met server", "<h1>Kan niet verbinden met server</h1>"},
      {"A <b>&</b>", "<h1>A &lt;b&gt;&amp;&lt;/b&gt;</h1>"},
      {"</h1><script>alert(1)</script>", "<h1>&lt;/h1&gt;&lt;script&gt;alert(1)&lt;/script&gt;</h1>"},
      {"\"x\" onload='y'", "<h1>&quot;x&quot; onload='y'</h1>"},
      {"%1 %2", "<h1>%1 %2</h1>"},
      {"", "<h1></h1>"},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.status.toStdString());
    const QString html = BuildErrorPageHTML(tc.status);
    EXPECT_TRUE(html.contains(tc.shown));
    EXPECT_EQ(html.count("<h1>"), 1);
    EXPECT_EQ(html.count("<script"), 0);
    EXPECT_TRUE(
        html.contains("De pagina kon niet worden geladen. Controleer je internetverbinding en probeer het "
                      "opnieuw."));
    EXPECT_TRUE(html.contains(">Opnieuw proberen</button>"));
    EXPECT_TRUE(html.contains(">Ga terug</button>"));
  }
}

TEST(WindowTexts, StartFailureNamesTheResultAsEightHexDigits) {
  const struct {
    int32_t result;
    const char *code;
  } cases[] = {
      {static_cast<int32_t>(0x80004005u), "80004005"},
      {static_cast<int32_t>(0x8007007Eu), "8007007E"},
      {1, "00000001"},
      {0xABC, "00000ABC"},
      {-1, "FFFFFFFF"},
      {0, "00000000"},
  };
  for (const auto &tc : cases)
    EXPECT_EQ(
        WebViewStartFailureText(tc.result),
        QStringLiteral("WebView2 kon niet worden gestart (fout $%1).\r\nDe browser is niet beschikbaar.")
            .arg(QLatin1String(tc.code)))
        << tc.code;
}

} // namespace
