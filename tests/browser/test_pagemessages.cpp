// Page messages without the window: reading messages and fields, which
// poster may send what, the context-menu items, the label and video texts and
// the share message.
#include "browser/tv_pagemessages.h"
#include "browser/tv_pagescripts.h"
#include "masked_secret_util.h"
#include "platform/folders.h"
#include "store/tv_adblock.h"
#include "store/tv_database.h"

#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <variant>

namespace {

QJsonObject Obj(const char *json) {
  return QJsonDocument::fromJson(json).object();
}

TEST(PageMessages, OnlyJsonObjectsAreMessages) {
  const struct {
    const char *text;
    bool ok;
  } cases[] = {
      {R"({"type":"retry"})", true}, {"{}", true}, {"[1,2]", false},          {"42", false},
      {"\"retry\"", false},          {"{", false}, {"{\"type\":1} x", false}, {"", false},
  };
  for (const auto &c : cases) {
    QJsonObject m;
    EXPECT_EQ(ParsePageMessage(QString::fromUtf8(c.text), m), c.ok) << c.text;
  }
}

TEST(PageMessages, FieldsReadAsTextOrSwitch) {
  const QJsonObject m = Obj(R"({"s":"a\"b","n":null,"i":12,"d":1.5,"t":true,"f":false,"a":[1],"o":{"x":1}})");
  EXPECT_EQ(MessageText(m, "s"), "a\"b");
  EXPECT_EQ(MessageText(m, "n"), "");
  EXPECT_EQ(MessageText(m, "missing"), "");
  EXPECT_EQ(MessageText(m, "i"), "12");
  EXPECT_EQ(MessageText(m, "d"), "1.5");
  EXPECT_EQ(MessageText(m, "t"), "true");
  EXPECT_EQ(MessageText(m, "a"), "[1]");
  EXPECT_EQ(MessageText(m, "o"), "{\"x\":1}");
  EXPECT_TRUE(MessageBool(m, "t"));
  for (const char *f : {"f", "n", "missing", "s", "i"})
    EXPECT_FALSE(MessageBool(m, f)) << f;
}

// Who may send what; evil.test is on the malware list.
TEST(PageMessages, AcceptedOnlyFromTheEntitledPoster) {
  TTavikDB db;
  for (const char *t : {"blocked_domains", "blocked_patterns", "whitelist", "meta", "cache_meta"})
    db.ExecSQL(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
  TAdBlocker blocker(db);
  blocker.UpdateListFromData(1, "0.0.0.0 evil.test\n");
  blocker.SetListEnabled(1, true);

  const QString help = "file:///usr/share/tavik/help.html";
  const struct {
    const char *type, *json, *source, *credDomain;
    bool accepted;
  } cases[] = {
      // The warning page stands at the blocked address.
      {"trustdomain", R"({"domain":"evil.test","url":"http://evil.test/x"})", "http://evil.test/x", "", true},
      {"trustdomain", R"({"domain":"evil.test","url":"http://evil.test/x"})", "http://good.test/", "", false},
      {"trustdomain", R"({"domain":"good.test","url":"http://good.test/"})", "http://good.test/", "", false},
      {"trustdomain", R"({"domain":"other.test","url":"http://evil.test/x"})", "http://evil.test/x", "",
       false},
      {"helpstartup", R"({"hide":true})", "file:///usr/share/tavik/help.html", "", true},
      {"sharebyemail", "{}", "http://help.html.test/help.html", "", false},
      {"closehelp", "{}", "file:///tmp/other.html", "", false},
      {"formsubmit", R"({"url":"https://login.test"})", "https://login.test/in?x", "", true},
      {"formsubmit", R"({"url":"https://bank.test"})", "https://login.test/in", "", false},
      // Another port or scheme of the same host is another site.
      {"formsubmit", R"({"url":"https://login.test:8443"})", "https://login.test/in", "", false},
      {"formsubmit", R"({"url":"http://login.test"})", "https://login.test/in", "", false},
      {"formdata", R"({"url":"https://WWW.login.test/a"})", "https://www.login.test/b", "", true},
      {"spaNav", R"({"url":"https://other.test/"})", "https://login.test/", "", false},
      {"spaNav", R"({"url":"https://login.test/next"})", "https://login.test/", "", true},
      {"learnfield", R"({"userfield":"u"})", "https://login.test/", "https://login.test:443", true},
      {"learnfield", R"({"userfield":"u"})", "http://login.test/", "https://login.test:443", false},
      {"learnfield", R"({"userfield":"u"})", "https://other.test/", "https://login.test:443", false},
      {"contextmenu", "{}", "https://any.test/", "", true},
      {"retry", "{}", "about:blank", "", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(PageMessageAccepted(c.type, Obj(c.json), c.source, c.credDomain, &blocker), c.accepted)
        << c.type << " from " << c.source;
  EXPECT_FALSE(PageMessageAccepted("trustdomain", Obj(R"({"domain":"evil.test","url":"http://evil.test/x"})"),
                                   "http://evil.test/x", "", nullptr));
  EXPECT_TRUE(IsHelpPageAddress(help));
  // Once trusted, the domain is no longer dangerous, so no page can ask again.
  blocker.AddToWhitelist("evil.test");
  EXPECT_FALSE(PageMessageAccepted("trustdomain", Obj(R"({"domain":"evil.test","url":"http://evil.test/x"})"),
                                   "http://evil.test/x", "", &blocker));
}

TEST(PageMessages, ContextMenuItemsPerRightClick) {
  const struct {
    bool input, selection, password;
    const char *video;
    const char *visible; // Cut Copy Paste Sep1 Generate Save Sep2 Video SepVideo
    bool menu;
  } cases[] = {
      {false, false, false, "", "000000000", false},
      {false, true, false, "", "010000000", true},
      {true, false, false, "", "111101000", true},
      {true, false, true, "", "111111100", true},
      {false, false, false, "https://v.test/embed/x", "000000010", true},
      {true, true, false, "https://v.test/embed/x", "111101110", true},
  };
  for (const auto &c : cases) {
    const TContextMenuItems m = ContextMenuItems(c.input, c.selection, c.password, c.video);
    const bool got[] = {m.Cut,  m.Copy,      m.Paste,   m.Sep1, m.GeneratePassword, m.SaveCredential,
                        m.Sep2, m.OpenVideo, m.SepVideo};
    QString bits;
    for (bool b : got)
      bits += b ? '1' : '0';
    EXPECT_EQ(bits, c.visible) << c.input << c.selection << c.password << c.video;
    EXPECT_EQ(ContextMenuWanted(c.input, c.selection, c.video), c.menu);
  }
}

TEST(PageMessages, LabelAndVideoAddresses) {
  EXPECT_EQ(ExternLinkText("voorbeeld.nl"), " Bevat link naar voorbeeld.nl ");
  const struct {
    const char *in, *out;
  } cases[] = {
      {"https://www.youtube.com/embed/abc123?autoplay=1&x=2", "https://www.youtube.com/watch?v=abc123"},
      {"https://www.youtube-nocookie.com/embed/id9&start=5", "https://www.youtube.com/watch?v=id9"},
      {"http://m.youtube.com/embed/xyz", "https://www.youtube.com/watch?v=xyz"},
      {"https://youtu.be/abc?t=4", "https://youtu.be/abc?t=4"},
      {"https://player.test/video/7", "https://player.test/video/7"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(VideoWatchURL(c.in), c.out) << c.in;
}

TEST(PageMessages, ShareMessageIsUtf8WithBomAndCrLf) {
  const QByteArray data = BuildShareMessage();
  ASSERT_TRUE(data.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(data.endsWith("</body></html>\r\n"));
  EXPECT_EQ(data.count('\n'), data.count("\r\n"));
  EXPECT_TRUE(data.mid(3).startsWith(
      "MIME-Version: 1.0\r\nSubject: Probeer Tavik eens\r\n"
      "Content-Type: text/html; charset=UTF-8\r\nX-Unsent: 1\r\n\r\n<!DOCTYPE html>\r\n"));
  const QString text = QString::fromUtf8(data);
  for (const char *t :
       {"TAVIK", "Iemand die je kent denkt dat je Tavik moet proberen.",
        "Tavik is een compacte bureaublad-widget met een minimalistische browser en een startmenu. \r\n",
        "Blokkeert advertenties en dataverzameling. Beschermt tegen malware en phishing. \r\n",
        "Bewaart je wachtwoorden in een drielaags versleutelde kluis.",
        "Alles draait lokaal op je eigen computer. Er worden geen gegevens naar een cloud gestuurd.",
        ">Bezoek de website</a>", "max-width:600px", "#f4f5f7"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t;

  // Written to the user's temporary folder, replacing an older file.
  const QString path = tvplatform::JoinPath(tvplatform::TempDir(), "tavik-share.eml");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(20000, 'x'));
  }
  EXPECT_EQ(WriteShareMessage(), path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), data);
}

TEST(PageMessages, ScriptsEmbedValuesAsSafeStrings) {
  const QString hostile = "a\"b'c\\d\n</script>\u2028";
  const QString fill = BuildAutofillScript(hostile, hostile, "pw-geheim");
  // The user field and the name (twice) as safe strings; the password only
  // masked: its text is nowhere in the script.
  EXPECT_EQ(fill.count("\"a\\\"b\\'c\\\\d\\n</script>\\u2028\""), 3) << fill.toStdString();
  // No line break but those of the built-in script files it holds.
  QString embedded = fill;
  for (const char *file : {"valuesetter.js", "ownvalues.js", "shownfield.js"}) {
    ASSERT_TRUE(embedded.contains(PageScriptFile(file))) << file;
    embedded.remove(PageScriptFile(file));
  }
  EXPECT_FALSE(embedded.contains('\n') || embedded.contains(QChar(0x2028))) << embedded.toStdString();
  EXPECT_FALSE(fill.contains("geheim"));
  const QString gen = BuildGeneratePasswordScript("pw-geheim");
  EXPECT_FALSE(gen.contains("geheim"));
  EXPECT_TRUE(gen.contains("var pw=(function(d,k)"));
}

// One line per typed message, every field in it, so that a table can say
// what each posted object becomes.
std::string Describe(const TPageMessage &AMessage) {
  const auto b = [](bool v) { return v ? "1" : "0"; };
  const auto t = [](const QString &v) { return v.toStdString(); };
  return std::visit(
      [&](const auto &m) -> std::string {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, TContextMenuMessage>)
          return std::string("contextmenu ") + b(m.IsInput) + b(m.HasSelection) + b(m.IsPassword) + " " +
                 t(m.VideoURL);
        else if constexpr (std::is_same_v<T, TFormCredentialMessage>)
          return "form " + t(m.URL) + "|" + t(m.Title) + "|" + t(m.Username) + "|" + t(m.Password) + "|" +
                 t(m.UserField);
        else if constexpr (std::is_same_v<T, TLearnFieldMessage>)
          return "learnfield " + t(m.UserField);
        else if constexpr (std::is_same_v<T, TFocusCredMessage>)
          return "focuscred";
        else if constexpr (std::is_same_v<T, TSpaNavMessage>)
          return "spaNav " + t(m.URL);
        else if constexpr (std::is_same_v<T, TKeyMessage>)
          return "key " + std::to_string(static_cast<int>(m.Key));
        else if constexpr (std::is_same_v<T, TNewPasswordMessage>)
          return "newpassword";
        else if constexpr (std::is_same_v<T, TTrustDomainMessage>)
          return "trustdomain " + t(m.Domain) + "|" + t(m.URL);
        else if constexpr (std::is_same_v<T, TAddBookmarkMessage>)
          return "addbookmark " + t(m.Title) + "|" + t(m.URL) + "|" + t(m.Icon);
        else if constexpr (std::is_same_v<T, TCloseHelpMessage>)
          return "closehelp";
        else if constexpr (std::is_same_v<T, THelpStartupMessage>)
          return std::string("helpstartup ") + b(m.Hide);
        else if constexpr (std::is_same_v<T, TShareByEmailMessage>)
          return "sharebyemail";
        else if constexpr (std::is_same_v<T, TRetryMessage>)
          return "retry";
        else
          return "externlink " + t(m.Domain);
      },
      AMessage);
}

std::string Json(const QString &AField, const QString &AValue) {
  return QString::fromUtf8(QJsonDocument(QJsonObject{{AField, AValue}}).toJson(QJsonDocument::Compact))
      .toStdString();
}

// What each type reads; "-" where the object is no message.
TEST(PageMessages, TypedOncePerType) {
  const QString longAddress = "https://a.test/" + QString(kMaxMessageAddressLength, 'a');
  const QString longText(kMaxMessageTextLength + 1, 'x');
  const QString title(kMaxMessageTitleLength, 't');
  const std::string url = R"({"url":"https://l.test/",)";
  const std::string maskedLong = url + tvtest::MaskedPasswordFields(longText) + "}";
  const std::string maskedFull =
      url + tvtest::MaskedPasswordFields(QString(kMaxMessageTextLength, QChar(0xFFFF))) + "}";
  const struct {
    std::string type, json, typed;
  } cases[] = {
      {"contextmenu",
       R"({"isInput":true,"hasSelection":false,"isPassword":true,"videoUrl":"https://v.test/embed/1"})",
       "contextmenu 101 https://v.test/embed/1"},
      // Only JSON true switches on.
      {"contextmenu", R"({"isInput":"true","hasSelection":1,"isPassword":null})", "contextmenu 000 "},
      {"contextmenu", Json("videoUrl", longAddress), "-"},
      // The password comes masked; units outside the BMP and quotes come through.
      {"formdata",
       R"({"url":"https://l.test/","title":"T","username":"u",)" +
           tvtest::MaskedPasswordFields(QString::fromUtf8("p\"w\xF0\x9F\x94\x91\xC3\xA9")) +
           R"(,"userfield":"f"})",
       "form https://l.test/|T|u|p\"w\xF0\x9F\x94\x91\xC3\xA9|f"},
      // Other JSON values read as their text; missing and null as empty.
      {"formsubmit", R"({"url":"https://l.test/","username":42,"password":null})",
       "form https://l.test/||42||"},
      {"formsubmit", url + R"("password":[],"passwordmask":[]})", "form https://l.test/||||"},
      {"formsubmit", maskedFull,
       "form https://l.test/|||" + QString(kMaxMessageTextLength, QChar(0xFFFF)).toStdString() + "|"},
      {"formsubmit", maskedLong, "-"},
      // A plain password is no longer read, nor a damaged mask.
      {"formsubmit", Json("password", "pw"), "-"},
      {"formsubmit", url + R"("password":"pw","passwordmask":"pw"})", "-"},
      {"formsubmit", url + R"("password":[112,119]})", "-"},
      {"formsubmit", url + R"("passwordmask":[112,119]})", "-"},
      {"formsubmit", url + R"("password":[112,119],"passwordmask":[0]})", "-"},
      {"formsubmit", url + R"("password":[112,65536],"passwordmask":[0,0]})", "-"},
      {"formsubmit", url + R"("password":[112,-1],"passwordmask":[0,0]})", "-"},
      {"formsubmit", url + R"("password":[112,1.5],"passwordmask":[0,0]})", "-"},
      {"formsubmit", url + R"("password":[112,"119"],"passwordmask":[0,0]})", "-"},
      {"formsubmit", url + R"("password":[112,119],"passwordmask":[0,null]})", "-"},
      {"formsubmit", url + R"("password":{"0":112},"passwordmask":{"0":0}})", "-"},
      {"formsubmit", Json("username", longText), "-"},
      {"formsubmit", Json("title", title + "overflow"), "form |" + title.toStdString() + "|||"},
      {"learnfield", R"({"userfield":"login"})", "learnfield login"},
      {"learnfield", Json("userfield", longText), "-"},
      {"focuscred", R"({"anything":[1]})", "focuscred"},
      {"spaNav", R"({"url":"https://l.test/next"})", "spaNav https://l.test/next"},
      {"spaNav", Json("url", longAddress), "-"},
      {"key", R"({"key":"escape"})", "key 0"},
      {"key", R"({"key":"focusurl"})", "key 7"},
      {"key", R"({"key":"Escape"})", "-"},
      {"key", R"({"key":"delete"})", "-"},
      {"key", "{}", "-"},
      {"newpassword", "{}", "newpassword"},
      {"trustdomain", R"({"domain":"evil.test","url":"http://evil.test/x"})",
       "trustdomain evil.test|http://evil.test/x"},
      {"trustdomain", R"({"domain":"","url":"http://evil.test/x"})", "-"},
      {"trustdomain", R"({"domain":"evil.test"})", "-"},
      {"addbookmark", R"({"title":"A","url":"http://a.test/","icon":"iVBOR"})",
       "addbookmark A|http://a.test/|iVBOR"},
      {"addbookmark", Json("icon", longAddress), "-"},
      {"closehelp", "{}", "closehelp"},
      {"helpstartup", R"({"hide":true})", "helpstartup 1"},
      {"helpstartup", R"({"hide":"yes"})", "helpstartup 0"},
      {"sharebyemail", "{}", "sharebyemail"},
      {"retry", "{}", "retry"},
      {"externlink", R"({"domain":"x.test"})", "externlink x.test"},
      {"externlink", "{}", "externlink "},
      {"externlink", Json("domain", longText), "-"},
      // Types are compared exactly.
      {"Retry", "{}", "-"},
      {"spanav", R"({"url":"https://l.test/"})", "-"},
      {"", "{}", "-"},
  };
  for (const auto &c : cases) {
    const auto typed = TypedPageMessage(QString::fromStdString(c.type), Obj(c.json.c_str()));
    EXPECT_EQ(typed ? Describe(*typed) : "-", c.typed) << c.type << " " << c.json.substr(0, 120);
  }
}

// The whole way from the posted text: parsed, accepted from the poster, typed.
TEST(PageMessages, ReadOnlyWhatThePosterMaySend) {
  const QString site = "https://login.test/in";
  const auto read = [&](const QString &text, const QString &source) {
    const auto m = ReadPageMessage(text, source, "https://login.test:443", nullptr);
    return m ? Describe(*m) : std::string("-");
  };
  const QString pw = QString::fromStdString(tvtest::MaskedPasswordFields("pw"));
  EXPECT_EQ(read(R"({"type":"formdata","url":"https://login.test/",)" + pw + "}", site),
            "form https://login.test/|||pw|");
  EXPECT_EQ(read(R"({"type":"formdata","url":"https://bank.test/",)" + pw + "}", site), "-");
  EXPECT_EQ(read(R"({"type":"learnfield","userfield":"u"})", site), "learnfield u");
  EXPECT_EQ(read(R"({"type":"learnfield","userfield":"u"})", "http://login.test/"), "-");
  EXPECT_EQ(read(R"({"type":"closehelp"})", site), "-");
  EXPECT_EQ(read(R"({"type":"closehelp"})", "file:///usr/share/tavik/help.html"), "closehelp");
  // No ad blocker: no domain can be trusted.
  EXPECT_EQ(
      read(R"({"type":"trustdomain","domain":"evil.test","url":"http://evil.test/x"})", "http://evil.test/x"),
      "-");
  EXPECT_EQ(read(R"(["retry"])", site), "-");
  EXPECT_EQ(read(R"({"type":"retry"})", site), "retry");
  // A message over the size limit is not even parsed.
  const QString padded = R"({"type":"retry","pad":")" + QString(kMaxPageMessageLength, ' ') + R"("})";
  EXPECT_EQ(read(padded, site), "-");
}

} // namespace
