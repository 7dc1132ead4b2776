/*
 * Turns the JSON messages that page scripts post into typed messages, and builds the scripts the
 * window runs in pages to fill, save and generate passwords. ReadPageMessage is the way in. It
 * caps the length, parses the text to an object, lets PageMessageAccepted check that the sending
 * address may send that type, and then lets TypedPageMessage read the fields under per-field
 * limits. Any failure along the way gives nullopt. Passwords cross the page boundary masked in
 * both directions: MaskedSecret on the way in, TFieldReader::Secret on the way out. The file also
 * chooses context menu items and writes a sharing e-mail to a temporary file.
 */
#include "browser/tv_pagemessages.h"

#include "browser/tv_credentials.h"
#include "browser/tv_pagescripts.h"
#include "platform/folders.h"
#include "store/tv_adblock.h"
#include "store/tv_utils.h"
#include "vault/tv_securemem.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QStringList>

#include <stdexcept>

namespace {

// Wraps the text as a double-quoted script string literal; EscapeJSString does the escaping inside
// the quotes.
QString Quoted(const QString &text) {
  return QLatin1Char('"') + EscapeJSString(text) + QLatin1Char('"');
}

// A script expression whose value is ASecret, written without the secret's
// text: each UTF-16 unit masked with a random one, mask beside it. The
// engine keeps copies of every script it is handed, out of reach of any
// wipe; those copies then never hold the password itself. Nothing built on
// the way holds it either.
QString MaskedSecret(const QString &ASecret) {
  QString data, mask;
  // Each unit takes at most five digits plus a comma. For a 3-unit secret this reserves 20
  // characters for each list.
  data.reserve(ASecret.size() * 6 + 2);
  mask.reserve(ASecret.size() * 6 + 2);
  for (qsizetype i = 0; i < ASecret.size(); ++i) {
    // Draws a fresh mask for every unit from the system generator; the cast keeps the low 16 bits
    // of the 32-bit value.
    const quint16 k = static_cast<quint16>(QRandomGenerator::system()->generate());
    if (i > 0) {
      data += QLatin1Char(',');
      mask += QLatin1Char(',');
    }
    // Example: unit 65 (0x41) with mask 255 (0xFF) writes 190 into data and 255 into mask. The
    // page XORs them back to 65.
    data += QString::number(static_cast<quint16>(ASecret[i].unicode() ^ k));
    mask += QString::number(k);
  }
  // An immediately called function rebuilds the string in the page. An empty secret gives two
  // empty arrays, and so the empty string.
  return QStringLiteral(
             "(function(d,k){var s='';for(var i=0;i<d.length;i++)s+=String.fromCharCode(d[i]^k[i]);"
             "return s;})([") +
         data + QStringLiteral("],[") + mask + QStringLiteral("])");
}

} // namespace

// Only a well-formed JSON object counts. An array, a scalar or any parse error returns false and
// leaves AMessage untouched.
bool ParsePageMessage(const QString &AText, QJsonObject &AMessage) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(AText.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
  AMessage = doc.object();
  return true;
}

QString MessageText(const QJsonObject &AMessage, const QString &AField) {
  const QJsonValue v = AMessage.value(AField);
  switch (v.type()) {
  case QJsonValue::String:
    return v.toString();
  case QJsonValue::Bool:
    return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  case QJsonValue::Double: {
    const double d = v.toDouble();
    const qint64 i = v.toInteger();
    return double(i) == d ? QString::number(i) : QString::number(d, 'g', 17);
  }
  case QJsonValue::Array:
    return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
  case QJsonValue::Object:
    return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
  default:
    return {};
  }
}

// Only a JSON true counts. The string "true" or the number 1 reads as false.
bool MessageBool(const QJsonObject &AMessage, const QString &AField) {
  return AMessage.value(AField).toBool(false);
}

// Matched by text: the address must start with file: and contain help.html anywhere.
bool IsHelpPageAddress(const QString &AURL) {
  return AURL.startsWith(QLatin1String("file:")) && AURL.contains(QLatin1String("help.html"));
}

// Types not named here are accepted from any source. TypedPageMessage then drops any type it does
// not know.
bool PageMessageAccepted(const QString &AType, const QJsonObject &AMessage, const QString &ASource,
                         const QString &ACredentialDomain, const TAdBlocker *AAdBlocker) {
  if (AType == QLatin1String("trustdomain")) {
    // Only the warning page: it stands at the address it blocked, and that
    // address's domain is still one the ad blocker calls dangerous.
    const QString url = MessageText(AMessage, QStringLiteral("url"));
    const QString domain = MessageText(AMessage, QStringLiteral("domain"));
    // The url field must be exactly the source address, and the domain field must be that url's
    // extracted domain. A page therefore cannot vouch for a domain other than the one it stands
    // at.
    if (ASource != url || ExtractDomain(url) != domain || !AAdBlocker) return false;
    // The blocker fills in a category here, but only its yes or no is used.
    QString category;
    return AAdBlocker->IsMalwareOrPhishing(domain, category);
  }
  if (AType == QLatin1String("closehelp") || AType == QLatin1String("helpstartup") ||
      AType == QLatin1String("sharebyemail"))
    return IsHelpPageAddress(ASource);
  if (AType == QLatin1String("formsubmit") || AType == QLatin1String("formdata") ||
      AType == QLatin1String("spaNav")) {
    // The posting page's own site: scheme, host and port.
    const TCredentialSite site = CredentialSiteOf(ASource);
    // An invalid source refuses the message outright. Without this, two invalid sites could
    // compare equal and pass.
    return site.IsValid() && CredentialSiteOf(MessageText(AMessage, QStringLiteral("url"))) == site;
  }
  if (AType == QLatin1String("learnfield"))
    return !ACredentialDomain.isEmpty() && ACredentialDomain == CredentialSiteOf(ASource).Key();
  return true;
}

TFormCredentialMessage::~TFormCredentialMessage() {
  // Secret leaves the password here in the clear, so it is wiped before the memory is given up.
  WipeSecret(Password);
}

namespace {

// Reads the text fields of one message against their limits; the first
// field out of bounds marks the whole message bad.
class TFieldReader {
public:
  // Holds a reference, so the message object must outlive the reader. TypedPageMessage uses a
  // reader only within one call.
  explicit TFieldReader(const QJsonObject &AMessage) : FMessage(AMessage) {}
  QString Text(const char *AField, qsizetype AMax = kMaxMessageTextLength) {
    QString v = MessageText(FMessage, QLatin1String(AField));
    // An over-long value is wiped before it is returned. FBad then makes done() discard the whole
    // message, not just this field.
    if (v.size() > AMax) {
      WipeSecret(v);
      FBad = true;
    }
    return v;
  }
  QString Address(const char *AField) { return Text(AField, kMaxMessageAddressLength); }
  // Titles are only shown: a long one is cut short instead.
  QString Title(const char *AField) {
    QString v = MessageText(FMessage, QLatin1String(AField));
    if (v.size() > kMaxMessageTitleLength) v.truncate(kMaxMessageTitleLength);
    return v;
  }
  // A secret the page sent masked (see masksecret.js): the masked UTF-16
  // units in AField, the mask in AMaskField, both arrays of the same length
  // of whole numbers 0 to 65535, or both missing or null for an empty
  // secret. The text is only ever whole here, in the result.
  QString Secret(const char *AField, const char *AMaskField) {
    const QJsonValue data = FMessage.value(QLatin1String(AField));
    const QJsonValue mask = FMessage.value(QLatin1String(AMaskField));
    // Both missing or both null means an empty secret. Only one missing marks the message bad.
    const bool noData = data.isUndefined() || data.isNull(), noMask = mask.isUndefined() || mask.isNull();
    if (noData || noMask) {
      if (noData != noMask) FBad = true;
      return {};
    }
    const QJsonArray d = data.toArray(), k = mask.toArray();
    // The isArray checks matter because toArray gives an empty array for any other type, which
    // would otherwise pass the length test.
    if (!data.isArray() || !mask.isArray() || d.size() != k.size() || d.size() > kMaxMessageTextLength) {
      FBad = true;
      return {};
    }
    // Filled unit by unit. If any unit is bad, the part already built is wiped before returning.
    QString out(d.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < d.size(); ++i) {
      const std::optional<quint16> a = Unit(d.at(i)), b = Unit(k.at(i));
      if (!a || !b) {
        WipeSecret(out);
        FBad = true;
        return {};
      }
      // Example: data 190 with mask 255 gives unit 65.
      out[i] = QChar(static_cast<char16_t>(*a ^ *b));
    }
    return out;
  }
  bool Flag(const char *AField) const { return MessageBool(FMessage, QLatin1String(AField)); }
  bool Bad() const { return FBad; }

private:
  static std::optional<quint16> Unit(const QJsonValue &AValue) {
    if (!AValue.isDouble()) return std::nullopt;
    const double v = AValue.toDouble();
    // Accepts only whole JSON numbers from 0 to 65535. 1.5, -1 and 65536 fail, and NaN fails
    // because every comparison with it is false.
    if (!(v >= 0 && v <= 65535) || v != double(qint64(v))) return std::nullopt;
    return static_cast<quint16>(v);
  }

  const QJsonObject &FMessage;
  bool FBad = false;
};

// Exact, case-sensitive name match. An unknown name gives nullopt, which drops the key message.
std::optional<TPageKey> PageKeyOf(const QString &AKey) {
  static const struct {
    const char *Name;
    TPageKey Key;
  } kKeys[] = {
      {"escape", TPageKey::Escape},         {"refresh", TPageKey::Refresh},   {"back", TPageKey::Back},
      {"forward", TPageKey::Forward},       {"zoomin", TPageKey::ZoomIn},     {"zoomout", TPageKey::ZoomOut},
      {"fullscreen", TPageKey::FullScreen}, {"focusurl", TPageKey::FocusURL},
  };
  for (const auto &k : kKeys)
    if (AKey == QLatin1String(k.Name)) return k.Key;
  return std::nullopt;
}

} // namespace

// Builds the typed message for a type PageMessageAccepted already let through. done() turns any
// field that broke its limit into nullopt. Types with no field reads, or only flags, return
// directly.
std::optional<TPageMessage> TypedPageMessage(const QString &AType, const QJsonObject &AMessage) {
  TFieldReader r(AMessage);
  const auto done = [&r](TPageMessage AValue) -> std::optional<TPageMessage> {
    if (r.Bad()) return std::nullopt;
    return AValue;
  };
  if (AType == QLatin1String("contextmenu")) {
    TContextMenuMessage m;
    m.IsInput = r.Flag("isInput");
    m.HasSelection = r.Flag("hasSelection");
    m.IsPassword = r.Flag("isPassword");
    m.VideoURL = r.Address("videoUrl");
    return done(std::move(m));
  }
  if (AType == QLatin1String("formdata") || AType == QLatin1String("formsubmit")) {
    TFormCredentialMessage m;
    m.URL = r.Address("url");
    m.Title = r.Title("title");
    m.Username = r.Text("username");
    m.Password = r.Secret("password", "passwordmask");
    m.UserField = r.Text("userfield");
    return done(std::move(m));
  }
  if (AType == QLatin1String("learnfield")) return done(TLearnFieldMessage{r.Text("userfield")});
  if (AType == QLatin1String("focuscred")) return TFocusCredMessage{};
  if (AType == QLatin1String("spaNav")) return done(TSpaNavMessage{r.Address("url")});
  if (AType == QLatin1String("key")) {
    const std::optional<TPageKey> key = PageKeyOf(r.Text("key"));
    // Over-long or unknown key text matches no entry and drops the message.
    if (!key) return std::nullopt;
    return TKeyMessage{*key};
  }
  if (AType == QLatin1String("newpassword")) return TNewPasswordMessage{};
  if (AType == QLatin1String("trustdomain")) {
    TTrustDomainMessage m{r.Text("domain"), r.Address("url")};
    // Both fields are required: an empty domain or url drops the message even when it is within
    // the limits.
    if (m.Domain.isEmpty() || m.URL.isEmpty()) return std::nullopt;
    return done(std::move(m));
  }
  if (AType == QLatin1String("addbookmark")) {
    TAddBookmarkMessage m;
    m.Title = r.Title("title");
    m.URL = r.Address("url");
    m.Icon = r.Address("icon");
    return done(std::move(m));
  }
  if (AType == QLatin1String("closehelp")) return TCloseHelpMessage{};
  // A missing hide field reads as false.
  if (AType == QLatin1String("helpstartup")) return THelpStartupMessage{r.Flag("hide")};
  if (AType == QLatin1String("sharebyemail")) return TShareByEmailMessage{};
  if (AType == QLatin1String("retry")) return TRetryMessage{};
  if (AType == QLatin1String("externlink")) return done(TExternLinkMessage{r.Text("domain")});
  // Any type not listed above gives nullopt, even when PageMessageAccepted allowed it.
  return std::nullopt;
}

std::optional<TPageMessage> ReadPageMessage(const QString &AText, const QString &ASource,
                                            const QString &ACredentialDomain, const TAdBlocker *AAdBlocker) {
  // Checked on the raw text before parsing, so an oversized message costs no JSON work.
  if (AText.size() > kMaxPageMessageLength) return std::nullopt;
  QJsonObject message;
  if (!ParsePageMessage(AText, message)) return std::nullopt;
  // A non-string type is turned into text; for example, the number 5 becomes "5", which no rule or
  // builder matches.
  const QString type = MessageText(message, QStringLiteral("type"));
  if (!PageMessageAccepted(type, message, ASource, ACredentialDomain, AAdBlocker)) return std::nullopt;
  return TypedPageMessage(type, message);
}

// Cut, paste, the first separator and saving credentials need an input field. Copy also appears
// for a selection. The second separator needs an input field together with a password field or a
// video address.
TContextMenuItems ContextMenuItems(bool AIsInput, bool AHasSelection, bool AIsPassword,
                                   const QString &AVideoURL) {
  const bool video = !AVideoURL.isEmpty();
  TContextMenuItems m;
  m.Cut = m.Paste = m.Sep1 = m.SaveCredential = AIsInput;
  m.Copy = AIsInput || AHasSelection;
  m.GeneratePassword = AIsPassword;
  m.Sep2 = AIsInput && (AIsPassword || video);
  m.OpenVideo = video;
  m.SepVideo = false;
  return m;
}

// No menu is shown unless the spot is an input, has a selection or carries a video address.
bool ContextMenuWanted(bool AIsInput, bool AHasSelection, const QString &AVideoURL) {
  return AIsInput || AHasSelection || !AVideoURL.isEmpty();
}

QString ExternLinkText(const QString &ADomain) {
  // Padded with a space on each side.
  return QStringLiteral(" Bevat link naar ") + ADomain + QLatin1Char(' ');
}

// The text after /embed/, up to the first ? or &, is taken as the id. For example,
// .../embed/abc?x=1 gives the watch address with v=abc. An address without /embed/ comes back
// unchanged.
QString VideoWatchURL(const QString &AFrameURL) {
  const QLatin1String embed("/embed/");
  const qsizetype at = AFrameURL.indexOf(embed);
  if (at < 0) return AFrameURL;
  QString id = AFrameURL.mid(at + embed.size());
  const qsizetype q = id.indexOf(QLatin1Char('?'));
  if (q >= 0) id.truncate(q);
  const qsizetype amp = id.indexOf(QLatin1Char('&'));
  if (amp >= 0) id.truncate(amp);
  return QStringLiteral("https://www.%1/watch?v=%2").arg(QLatin1String(kVideoSiteDomain), id);
}

QString BuildAutofillScript(const QString &AUserField, const QString &AUsername, const QString &APassword) {
  // Everything runs inside one function. The three helper files are placed first, so the code
  // after them can use what they define.
  QString s = QStringLiteral("(function(){");
  s += PageScriptFile(QStringLiteral("valuesetter.js"));
  s += PageScriptFile(QStringLiteral("ownvalues.js"));
  s += PageScriptFile(QStringLiteral("shownfield.js"));
  // Only the form of the field the user is in (or, for a field outside any
  // form, the fields outside forms), only fields the user can see, and only
  // empty ones or ones that still hold what we filled.
  s += QStringLiteral("var at=window._fbFocusEl;if(!shown(at))return;var scope=at.form||null;"
                      "function mine(el){return !!el&&(el.form||null)===scope&&shown(el);}"
                      "function free(el){return "
                      "mine(el)&&!el.disabled&&!el.readOnly&&(el.value===''||filled.get(el)===el.value);}"
                      "function put(el,v){setVal(el,v);filled.set(el,String(el.value));}"
                      "var ins=(scope||document).querySelectorAll('input');");
  // A learned field name picks the user field by id or name, within scope. If nothing matches, the
  // first field in scope that fits the user-field selector is used.
  s += QStringLiteral("var uf=") + Quoted(AUserField) + QStringLiteral(";var f=null;");
  s += QStringLiteral(
      "if(uf){for(var "
      "i=0;i<ins.length&&!f;i++){if((ins[i].id===uf||ins[i].getAttribute('name')===uf)&&mine(ins[i]))"
      "f=ins[i];}}"
      "if(!f){var us=(scope||document).querySelectorAll(\"");
  // Inserted raw between double quotes in the script, so the selector must hold no double quote.
  s += QLatin1String(kUserFieldSelector);
  // window._fbUser gets the user name even when the user field was not free to fill.
  s += QStringLiteral("\");for(var u=0;u<us.length&&!f;u++)if(mine(us[u]))f=us[u];}"
                      "var done=[];if(free(f)){put(f,") +
       Quoted(AUsername) + QStringLiteral(");done.push(f);}window._fbUser=") + Quoted(AUsername) +
       QStringLiteral(";var ps=(scope||document).querySelectorAll('input[type=password]');var pw=") +
       MaskedSecret(APassword) +
       QStringLiteral(
           ";for(var j=0;j<ps.length;j++){if(!free(ps[j]))continue;put(ps[j],pw);"
           "pwOk.set(ps[j],String(ps[j].value));done.push(ps[j]);}"
           "for(var k=0;k<done.length;k++)fire(done[k]);"
           "if(!uf&&f){var n=f.id||f.getAttribute('name');"
           "if(n)window.chrome.webview.postMessage(JSON.stringify({type:'learnfield',userfield:String(n)}));}"
           "})();");
  return s;
}

// Reads the form around the right-clicked element and posts a formdata message. The password goes
// out masked by maskSecret and is unmasked by TFieldReader::Secret. If no user field is found, the
// first fallback field is used that is shown, more than 20 pixels wide and holds a value.
QString BuildSaveCredentialScript() {
  return QStringLiteral("(function(){") + PageScriptFile(QStringLiteral("masksecret.js")) +
         QStringLiteral("var el=window._fbCtxEl;"
                        "var scope=(el&&el.closest&&el.closest('form'))||document;"
                        "var f=scope.querySelector(\"") +
         QLatin1String(kUserFieldSelector) + QStringLiteral("\");if(!f){var c=scope.querySelectorAll(\"") +
         QLatin1String(kFallbackFieldSelector) +
         QStringLiteral(
             "\");for(var i=0;i<c.length;i++){var x=c[i];"
             "if(x.offsetParent!==null&&x.offsetWidth>20&&x.value){f=x;break;}}}"
             "var p=scope.querySelector('input[type=password]');var pw=maskSecret(p?p.value:'');"
             "window.chrome.webview.postMessage(JSON.stringify({type:'formdata',url:String(location.href),"
             "title:String(document.title||''),username:f?String(f.value||''):'',"
             "password:pw[0],passwordmask:pw[1],userfield:f?String(f.id||f.getAttribute('name')||''):''}));"
             "})();");
}

// Fills the right-clicked password field and every password field after it in document order, so a
// confirmation field gets the same password. Deleting each field from filled means free() no
// longer treats it as autofill's own, so a later autofill leaves the generated password in place.
QString BuildGeneratePasswordScript(const QString &APassword) {
  return QStringLiteral("(function(){") + PageScriptFile(QStringLiteral("valuesetter.js")) +
         PageScriptFile(QStringLiteral("ownvalues.js")) + QStringLiteral("var pw=") +
         MaskedSecret(APassword) +
         QStringLiteral(
             ";var t=window._fbCtxEl;var ps=document.querySelectorAll('input[type=password]');var on=false;"
             "for(var i=0;i<ps.length;i++){if(ps[i]===t)on=true;if(on){setVal(ps[i],pw);"
             "pwOk.set(ps[i],String(ps[i].value));filled.delete(ps[i]);fire(ps[i]);}}"
             "})();");
}

QString BuildRefocusScript() {
  // Gives focus back to the element last right-clicked, if there is one.
  return QStringLiteral("(function(){if(window._fbCtxEl)window._fbCtxEl.focus();})()");
}

QByteArray BuildShareMessage() {
  // Headers, a blank line, then the HTML body. X-Unsent asks mail programs that honour it to open
  // the message as an unsent draft.
  static const char *const kLines[] = {
      "MIME-Version: 1.0",
      "Subject: Probeer Tavik eens",
      "Content-Type: text/html; charset=UTF-8",
      "X-Unsent: 1",
      "",
      "<!DOCTYPE html>",
      "<html><head><meta charset=\"UTF-8\"></head>",
      "<body style=\"background:#f4f5f7;font-family:'Segoe UI',system-ui,sans-serif;margin:0;\">",
      "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\"><tr><td align=\"center\">",
      "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" style=\"max-width:600px;\">",
      "<tr><td align=\"center\" style=\"padding:30px 0 20px 0;\">",
      "<span style=\"font-size:2.4em;color:#1a1a2e;font-weight:300;letter-spacing:6px;\">TAVIK</span>",
      "<span style=\"color:#6b7280;font-size:1.05em;letter-spacing:1px;margin-left:8px;\">"
      "Rust op je bureaublad</span>",
      "</td></tr>",
      "<tr><td style=\"background:#ffffff;border-radius:10px;padding:32px;border:1px solid #e0e2e8;\">",
      "<p style=\"color:#2c2c2c;font-size:1.05em;line-height:1.6;\">"
      "Iemand die je kent denkt dat je Tavik moet proberen.</p>",
      "<p style=\"color:#444;line-height:1.6;\">",
      "Tavik is een compacte bureaublad-widget met een minimalistische browser en een startmenu. ",
      "Blokkeert advertenties en dataverzameling. Beschermt tegen malware en phishing. ",
      "Bewaart je wachtwoorden in een drielaags versleutelde kluis.</p>",
      "<p style=\"color:#444;\">Alles draait lokaal op je eigen computer. "
      "Er worden geen gegevens naar een cloud gestuurd.</p>",
      "</td></tr>",
      "<tr><td align=\"center\" style=\"padding:28px 0 10px 0;\">",
      "<a href=\"https://tavik.example/\" style=\"background:#505050;color:#ffffff;text-decoration:none;"
      "border-radius:6px;padding:12px 40px;font-size:1.05em;display:inline-block;\">Bezoek de website</a>",
      "</td></tr>",
      "<tr><td align=\"center\" style=\"padding:20px 0 0 0;color:#6b7280;font-size:0.9em;\">",
      "Tavik is gratis en werkt zonder account.",
      "</td></tr>",
      "</table>",
      "</td></tr></table>",
      "</body></html>",
  };
  // Starts with the UTF-8 byte order mark, and ends every line, the last one included, with CRLF.
  QByteArray out("\xEF\xBB\xBF");
  for (const char *line : kLines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

QString WriteShareMessage() {
  // The file name is fixed, so each call overwrites the file the previous call wrote.
  const QString path = tvplatform::JoinPath(tvplatform::TempDir(), QStringLiteral("tavik-share.eml"));
  const QByteArray data = BuildShareMessage();
  QFile file(path);
  // A failed open, a short write or a failed flush throws with the path and the file's error text.
  // On success the path is returned.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() ||
      !file.flush())
    throw std::runtime_error(
        ("Kan bestand niet schrijven: " + path + QStringLiteral(": ") + file.errorString()).toStdString());
  file.close();
  return path;
}
