// The page scripts on the engine: each script's messages for the page events
// it watches, the parts that hide page content, the page-world relay of the
// submit capture, and the window's injection after each navigation.
#include "browser/frm_fullbrowser.h"
#include "browser/tv_pagescripts.h"
#include "platform/webview/web_test_support.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEngineView>
#include <gmock/gmock.h>

#include <memory>
#include <vector>

using tvtest::Pump;
using tvtest::RunScript;
using tvtest::WaitFor;
using World = tvplatform::WebView::ScriptWorld;

namespace {

struct Posted {
  QString source;
  QJsonObject message;
  QString text; // as posted
};

// The password of a credential message, read as the window reads it.
QString PasswordIn(const QJsonObject &AMessage) {
  const auto typed = TypedPageMessage("formsubmit", AMessage);
  return typed ? std::get<TFormCredentialMessage>(*typed).Password : QStringLiteral("<no message>");
}

// One main browser window whose web view has started, with every message
// its pages post recorded.
class PageScriptsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    form = std::make_unique<TFullBrowserForm>();
    FullBrowserForm = form.get();
    RecordMessages();
    ASSERT_TRUE(WaitFor([this] { return form->EdgeBrowser1->WebViewCreated(); }));
    form->show();
    // Focus events need a focused page.
    form->activateWindow();
    form->EdgeBrowser1->FocusPage();
  }
  void TearDown() override { form.reset(); }

  // Records every message the page posts. The recorder's own context object
  // keeps it apart from the window's handler, which a test may disconnect.
  void RecordMessages() {
    QObject::connect(form->EdgeBrowser1, &tvplatform::WebView::WebMessageReceived, &recorder,
                     [this](const tvplatform::WebMessage &m) {
                       QString text;
                       if (m.TryGetWebMessageAsString(text))
                         posted.push_back({m.Source, QJsonDocument::fromJson(text.toUtf8()).object(), text});
                     });
  }

  // Serves Html at Path on Host, loads it in the window and waits until the
  // page scripts are in (their guards are set).
  void Open(const QString &host, const QByteArray &path, const QByteArray &html) {
    server.Route(path, html);
    Load(server.Url(host, QString::fromLatin1(path)));
    posted.clear();
  }
  void Load(const QString &url) {
    form->Navigate(url);
    ASSERT_TRUE(WaitFor([&] {
      return Isolated("location.href + ' ' + String(!!window._fbExtLinkReady) + ' ' + document.readyState") ==
             url + " true complete";
    })) << url.toStdString();
  }
  QString Isolated(const QString &script) { return RunScript(*form->EdgeBrowser1, script).toString(); }
  QString InPage(const QString &script) {
    return RunScript(*form->EdgeBrowser1, script, World::Page).toString();
  }
  // The messages of Type posted so far.
  std::vector<QJsonObject> Of(const QString &type) const {
    std::vector<QJsonObject> out;
    for (const Posted &p : posted)
      if (p.message.value("type").toString() == type) out.push_back(p.message);
    return out;
  }
  // Whether any message posted so far holds Text as it stands.
  bool AnyPostHolds(const QString &text) const {
    for (const Posted &p : posted)
      if (p.text.contains(text)) return true;
    return false;
  }
  // Real input from the user, sent to the view (see web_test_support.h).
  void Click(const QString &selector, Qt::MouseButton button = Qt::LeftButton, bool dbl = false) {
    ASSERT_TRUE(tvtest::ClickElement(*form->EdgeBrowser1, selector, button, dbl)) << selector.toStdString();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = QString()) {
    tvtest::PressKey(*form->EdgeBrowser1, key, mods, text);
  }
  // The user types Text over what the field holds: a password counts only
  // when typed into its field.
  void TypeOver(const QString &selector, const QString &text) {
    Click(selector);
    Key(Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) Key(Qt::Key_Backspace);
    tvtest::TypeText(*form->EdgeBrowser1, text);
  }
  // Waits a little so that messages of events just raised have arrived.
  void Settle(int ms = 150) {
    RunScript(*form->EdgeBrowser1, "0");
    Pump(ms);
  }

  tvtest::TestHttpServer server;
  QObject recorder;
  std::unique_ptr<TFullBrowserForm> form;
  std::vector<Posted> posted;
};

TEST_F(PageScriptsTest, FocusOnTextLikeInputsPostsFocuscred) {
  Open(
      "site-a.test", "/form",
      "<html><body><p id=away>elders</p><input id=text><input id=email type=email><input id=pw type=password>"
      "<input id=upper type=CHECKBOX><input id=radio type=radio><input id=range type=range>"
      "<textarea id=area></textarea></body></html>");
  const struct {
    const char *id;
    size_t messages; // the focus and the click each count
  } cases[] = {
      {"text", 2}, {"email", 2}, {"pw", 2}, {"upper", 0}, {"radio", 0}, {"range", 0}, {"area", 0},
  };
  for (const auto &tc : cases) {
    Click("#away");
    Settle();
    posted.clear();
    Click(QStringLiteral("#%1").arg(tc.id));
    if (tc.messages) WaitFor([&] { return Of("focuscred").size() >= tc.messages; }, 5000);
    Settle();
    EXPECT_EQ(Of("focuscred").size(), tc.messages) << tc.id;
  }
  // The page's own focus and click calls are no user input.
  posted.clear();
  InPage("var e=document.getElementById('text');e.blur();e.focus();e.click();"
         "e.dispatchEvent(new FocusEvent('focusin',{bubbles:true}));0");
  Settle(300);
  EXPECT_TRUE(Of("focuscred").empty());
}

TEST_F(PageScriptsTest, ContextMenuReportsTheTargetAndSuppressesThePageMenu) {
  // The frames have wide borders: a right-click there is on the frame
  // element of this page.
  Open("site-a.test", "/ctx",
       "<html><body><p id=para>Gewone tekst</p><input id=user><input id=pw type=password>"
       "<textarea id=area></textarea><br>"
       "<iframe id=video style='border:30px solid #ccc;width:200px;height:60px' "
       "src='/frame?v=YouTu.Be/abc'></iframe>"
       "<iframe id=plain style='border:30px solid #ccc;width:200px;height:60px' src='/frame'></iframe>"
       "<script>window.pageSaw=0;document.addEventListener('contextmenu',function(){window.pageSaw++;});"
       "</script></body></html>");
  // The page's own made-up right-click gets nothing.
  InPage("document.getElementById('user').dispatchEvent(new "
         "MouseEvent('contextmenu',{bubbles:true,cancelable:true}));0");
  Settle();
  EXPECT_TRUE(Of("contextmenu").empty());
  InPage("window.pageSaw=0;0");
  const QString frameBase = server.Url("site-a.test", "/frame");
  const struct {
    const char *id;
    bool select;
    bool isInput, isPassword, hasSelection;
    QString videoUrl;
  } cases[] = {
      {"para", false, false, false, false, ""},
      {"para", true, false, false, true, ""},
      {"user", false, true, false, false, ""},
      {"pw", false, true, true, false, ""},
      {"area", false, true, false, false, ""},
      {"video", false, false, false, false, frameBase + "?v=YouTu.Be/abc"},
      {"plain", false, false, false, false, ""},
  };
  for (const auto &tc : cases) {
    posted.clear();
    InPage(QStringLiteral("(function(){var el=document.getElementById('%1');var s=window.getSelection();"
                          "s.removeAllRanges();if(%2){var r=document.createRange();r.selectNodeContents(el);"
                          "s.addRange(r);}})()")
               .arg(tc.id, tc.select ? "true" : "false"));
    const QString selector = QStringLiteral("#%1").arg(tc.id);
    if (QString(tc.id) == "video" || QString(tc.id) == "plain") {
      const QPoint centre = tvtest::ElementCenter(*form->EdgeBrowser1, selector);
      tvtest::ClickAt(*form->EdgeBrowser1, centre - QPoint(0, 45), Qt::RightButton);
    } else {
      Click(selector, Qt::RightButton);
    }
    ASSERT_TRUE(WaitFor([&] { return !Of("contextmenu").empty(); }, 5000)) << tc.id;
    Settle();
    const auto m = Of("contextmenu");
    ASSERT_EQ(m.size(), 1u) << tc.id;
    EXPECT_EQ(m[0].value("isInput").toBool(), tc.isInput) << tc.id;
    EXPECT_EQ(m[0].value("isPassword").toBool(), tc.isPassword) << tc.id;
    EXPECT_EQ(m[0].value("hasSelection").toBool(), tc.hasSelection) << tc.id;
    EXPECT_EQ(m[0].value("videoUrl").toString(), tc.videoUrl) << tc.id;
    EXPECT_EQ(
        Isolated(QStringLiteral("String(window._fbCtxEl === document.getElementById('%1'))").arg(tc.id)),
        tc.isInput ? "true" : "false")
        << tc.id;
    form->popBrowser->hide();
    if (form->NavPopup()) form->NavPopup()->close();
  }
  EXPECT_EQ(InPage("String(window.pageSaw)"), "0") << "the page's own handlers never see the right-click";
}

TEST_F(PageScriptsTest, ShortcutKeysAndDoubleClicks) {
  Open("site-a.test", "/keys",
       "<html><body><p id=para style='font-size:30px'>Dubbelklik hier</p><input id=field value=abc>"
       "<div id=edit contenteditable=true>bewerk</div>"
       "<script>window.addEventListener('keydown',function(e){window.prevented=String(e.defaultPrevented);});"
       "</script></body></html>");
  // Only what the page posts is checked here: the window acting on "back",
  // "refresh" or "fullscreen" would navigate away from the page under test.
  // (F11 is the window's own key, before the page: see the attack tests.)
  QObject::disconnect(form->EdgeBrowser1, &tvplatform::WebView::WebMessageReceived, form.get(), nullptr);
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char *text;
    const char *posted; // empty: none, and the key passes
  } cases[] = {
      {Qt::Key_Escape, Qt::NoModifier, "", "escape"},
      {Qt::Key_F5, Qt::NoModifier, "", "refresh"},
      {Qt::Key_Left, Qt::AltModifier, "", "back"},
      {Qt::Key_Right, Qt::AltModifier, "", "forward"},
      {Qt::Key_Left, Qt::NoModifier, "", ""},
      {Qt::Key_Plus, Qt::ControlModifier, "+", "zoomin"},
      {Qt::Key_Equal, Qt::ControlModifier, "=", "zoomin"},
      {Qt::Key_Minus, Qt::ControlModifier, "-", "zoomout"},
      {Qt::Key_L, Qt::ControlModifier, "l", "focusurl"},
      {Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier, "L", ""},
      {Qt::Key_A, Qt::ControlModifier, "a", ""},
  };
  Click("#para");
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.posted);
    posted.clear();
    InPage("window.prevented='';0");
    Key(tc.key, tc.mods, tc.text);
    // A message that is due may take a while under load; one that isn't
    // gets the same short grace.
    if (*tc.posted)
      WaitFor([&] { return !Of("key").empty(); }, 5000);
    else
      Settle(100);
    const auto m = Of("key");
    if (*tc.posted) {
      ASSERT_EQ(m.size(), 1u) << tc.key;
      EXPECT_EQ(m[0].value("key").toString(), tc.posted);
      EXPECT_EQ(InPage("window.prevented"), "true");
    } else {
      EXPECT_TRUE(m.empty()) << tc.key;
      EXPECT_EQ(InPage("window.prevented"), "false");
    }
  }
  // The page's own key events are no keys of the user.
  posted.clear();
  InPage("document.body.dispatchEvent(new KeyboardEvent('keydown',{key:'l',ctrlKey:true,bubbles:true}));0");
  Settle(300);
  EXPECT_TRUE(Of("key").empty());

  // A double click on page text toggles full screen and clears the selection;
  // in fields and editable content it is left to the page.
  for (const char *id : {"para", "field", "edit"}) {
    posted.clear();
    Click(QStringLiteral("#%1").arg(id), Qt::LeftButton, true);
    const bool onText = QString(id) == "para";
    if (onText)
      WaitFor([&] { return !Of("key").empty(); }, 5000);
    else
      Settle(300);
    EXPECT_EQ(Of("key").size(), onText ? 1u : 0u) << id;
    if (onText) {
      EXPECT_EQ(Of("key")[0].value("key").toString(), "fullscreen");
      EXPECT_EQ(InPage("window.getSelection().toString()"), "");
    }
    InPage("window.getSelection().removeAllRanges()");
  }
}

TEST_F(PageScriptsTest, RealKeystrokesReachTheKeyScript) {
  Open("site-a.test", "/real", "<html><body><p>toetsen</p></body></html>");
  QWidget *target = form->EdgeBrowser1->EngineView()->focusProxy();
  ASSERT_NE(target, nullptr);
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char *posted;
  } cases[] = {
      {Qt::Key_L, Qt::ControlModifier, "focusurl"},
      {Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier, ""},
      {Qt::Key_F5, Qt::NoModifier, "refresh"},
  };
  for (const auto &tc : cases) {
    posted.clear();
    const QString text = (tc.key == Qt::Key_L) ? ((tc.mods & Qt::ShiftModifier) ? "L" : "l") : "";
    QKeyEvent press(QEvent::KeyPress, tc.key, tc.mods, text);
    QKeyEvent release(QEvent::KeyRelease, tc.key, tc.mods, text);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
    if (*tc.posted) {
      ASSERT_TRUE(WaitFor([&] { return !Of("key").empty(); }, 5000)) << tc.posted;
      EXPECT_EQ(Of("key")[0].value("key").toString(), tc.posted);
    } else {
      Settle(300);
      EXPECT_TRUE(Of("key").empty());
    }
  }
}

TEST_F(PageScriptsTest, SubmittedLoginsArePostedOncePerPair) {
  Open("site-a.test", "/login",
       "<html><head><title>Inloggen</title></head><body>"
       "<form id=f><input type=text id=uid name=username><input type=password id=pw>"
       "<button id=go type=submit>Inloggen</button></form>"
       "<script>document.getElementById('f').addEventListener('submit',function(e){e.preventDefault();});"
       "</script></body></html>");
  auto fill = [&](const QString &user, const QString &pass) {
    InPage(QStringLiteral("document.getElementById('uid').value='%1';").arg(EscapeJSString(user)));
    TypeOver("#pw", pass);
  };

  fill("anna", "");
  Click("#go");
  Settle(300);
  EXPECT_TRUE(Of("formsubmit").empty()) << "no password filled";

  fill("anna", "geheim\"'\\");
  Click("#go"); // the submit event, then the button's click 100 ms later
  ASSERT_TRUE(WaitFor([&] { return !Of("formsubmit").empty(); }, 5000));
  Settle(300);
  auto m = Of("formsubmit");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].value("url").toString(), QStringLiteral("http://site-a.test:%1").arg(server.Port()));
  EXPECT_EQ(m[0].value("title").toString(), "Inloggen");
  EXPECT_EQ(m[0].value("username").toString(), "anna");
  EXPECT_EQ(PasswordIn(m[0]), "geheim\"'\\");
  EXPECT_FALSE(AnyPostHolds("geheim")) << "the password is posted only masked";
  EXPECT_EQ(m[0].value("userfield").toString(), "uid");

  fill("anna", "anders");
  Click("#pw");
  Key(Qt::Key_Return, Qt::NoModifier, "\r");
  ASSERT_TRUE(WaitFor([&] { return Of("formsubmit").size() >= 2; }, 5000));
  Settle(300);
  m = Of("formsubmit");
  ASSERT_EQ(m.size(), 2u) << "a new password is a new pair";
  EXPECT_EQ(PasswordIn(m[1]), "anders");
  EXPECT_FALSE(AnyPostHolds("anders"));

  // The page's own submit, button click and Enter are no login of the user.
  posted.clear();
  Pump(1600);
  InPage("document.getElementById('pw').value='nep';0");
  InPage("var f=document.getElementById('f');f.requestSubmit();document.getElementById('go').click();"
         "document.getElementById('pw').dispatchEvent(new "
         "KeyboardEvent('keydown',{key:'Enter',bubbles:true}));0");
  Settle(400);
  EXPECT_TRUE(Of("formsubmit").empty());
}

TEST_F(PageScriptsTest, TwoStepLoginUsesTheRememberedUser) {
  // The user name is asked first; the page then replaces its field by the
  // password field and sends the login with fetch when the user clicks.
  Open("site-a.test", "/steps",
       "<html><head><title>Stap</title></head><body><div id=box>"
       "<input id=login name=login type=text><button id=next>Volgende</button></div></body></html>");
  InPage("document.getElementById('login').value='bert'");
  Click("#next");
  Settle(300);
  EXPECT_TRUE(Of("formsubmit").empty());
  EXPECT_EQ(Isolated("String(window._fbUser) + '|' + String(window._fbUserField)"), "bert|login");

  InPage("document.getElementById('box').innerHTML='<input type=password id=secret>"
         "<span id=send>Verstuur</span>';"
         "document.getElementById('send').onclick=function(){fetch('/"
         "api',{method:'POST'}).catch(function(){});};0");
  TypeOver("#secret", "s3cret");
  Click("#send");
  ASSERT_TRUE(WaitFor([&] { return !Of("formsubmit").empty(); }, 5000));
  Settle(250);
  const auto m = Of("formsubmit");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].value("username").toString(), "bert");
  EXPECT_EQ(PasswordIn(m[0]), "s3cret");
  EXPECT_FALSE(AnyPostHolds("s3cret"));
  EXPECT_EQ(m[0].value("userfield").toString(), "login");
}

TEST_F(PageScriptsTest, XhrPostsAndHistoryChangesAreRelayedFromThePageWorld) {
  // Spans, not buttons: only the relay may send here.
  Open("site-a.test", "/app",
       "<html><head><title>App</title></head><body><input type=email id=mail>"
       "<input type=password id=pw><span id=get>get</span> <span id=post>post</span> "
       "<span id=nav>nav</span><script>"
       "function x(m){var r=new XMLHttpRequest();r.open(m,'/api');r.send(m==='post'?'a=b':null);}"
       "document.getElementById('get').onclick=function(){x('get');};"
       "document.getElementById('post').onclick=function(){x('post');};"
       "document.getElementById('nav').onclick=function(){history.pushState({},'','/app/inbox');"
       "history.replaceState({},'','/app/inbox?x=1');};</script></body></html>");
  // The page's own world has no way to post.
  EXPECT_EQ(InPage("typeof (window.chrome && window.chrome.webview)"), "undefined");
  EXPECT_EQ(InPage("String(window._fbSubmitReady)"), "undefined") << "the relay keeps no state the page sees";

  InPage("document.getElementById('mail').value='c@d.test';0");
  TypeOver("#pw", "one");
  Click("#get");
  Settle(300);
  EXPECT_TRUE(Of("formsubmit").empty()) << "a GET sends no login";
  Click("#post");
  ASSERT_TRUE(WaitFor([&] { return !Of("formsubmit").empty(); }, 5000));
  ASSERT_EQ(Of("formsubmit").size(), 1u);
  EXPECT_EQ(Of("formsubmit")[0].value("username").toString(), "c@d.test");
  EXPECT_EQ(Of("formsubmit")[0].value("userfield").toString(), "mail");

  const QString base = server.Url("site-a.test", "");
  Click("#nav");
  ASSERT_TRUE(WaitFor([&] { return Of("spaNav").size() >= 2; }, 5000));
  auto nav = Of("spaNav");
  ASSERT_EQ(nav.size(), 2u);
  EXPECT_EQ(nav[0].value("url").toString(), base + "/app/inbox");
  EXPECT_EQ(nav[1].value("url").toString(), base + "/app/inbox?x=1");

  // The page wakes the relay itself, or moves on its own, with no user
  // input: nothing is sent.
  Pump(1600);
  posted.clear();
  InPage("document.getElementById('pw').value='two';"
         "document.dispatchEvent(new CustomEvent('tavik-nav-relay',{detail:{url:'http://elders.test/'}}));"
         "document.dispatchEvent(new CustomEvent('tavik-submit-relay',{detail:{username:'mallory'}}));"
         "history.pushState({},'','/app/elders');x('post');0");
  Settle(300);
  EXPECT_TRUE(Of("spaNav").empty());
  EXPECT_TRUE(Of("formsubmit").empty());

  posted.clear();
  InPage("history.back()");
  ASSERT_TRUE(WaitFor([&] { return !Of("spaNav").empty(); }, 5000));
  EXPECT_EQ(Of("spaNav")[0].value("url").toString(), base + "/app/inbox?x=1");
}

TEST_F(PageScriptsTest, EscapedValuesAreEmbeddedIntact) {
  Open("site-a.test", "/esc", "<html><body></body></html>");
  const QString values[] = {
      QStringLiteral("plain"),
      QStringLiteral("quotes \" and ' and \\ backslash"),
      QStringLiteral("lines\nand\r\nbreaks\tand tab"),
      QString::fromUtf8("sep\u2028par\u2029end"),
      QString(QChar(0)) + QStringLiteral("nul and \\x00 text"),
      QStringLiteral("</script><b>"),
  };
  for (const QString &v : values) {
    for (const char *quote : {"\"", "'"}) {
      const QString script = QStringLiteral("(function(){var s=%1%2%1;return JSON.stringify(s);})()")
                                 .arg(QLatin1String(quote), EscapeJSString(v));
      const QString back =
          QJsonDocument::fromJson(("[" + Isolated(script) + "]").toUtf8()).array().at(0).toString();
      EXPECT_EQ(back, v) << v.toStdString();
    }
  }
}

TEST_F(PageScriptsTest, CollapseHidesOnlyWideTallEmptyBlocks) {
  server.Route("/pic.png", {QByteArray(), "image/png", 200});
  Open("site-a.test", "/collapse",
       "<html><body style='margin:0'>"
       "<div id=empty style='height:120px'></div>"
       "<section id=kids style='height:80px'><span></span><span></span><span></span></section>"
       "<div id=many style='height:80px'><i></i><i></i><i></i><i></i></div>"
       "<div id=low style='height:40px'></div>"
       "<div id=narrow style='height:120px;width:50%'></div>"
       "<div id=text style='height:120px'>tekst</div>"
       "<aside id=image style='height:120px'><img src='/pic.png'></aside>"
       "</body></html>");
  EXPECT_EQ(InPage("document.getElementById('empty').style.display"), "") << "waits 2 s";
  const QString hidden = "Array.prototype.map.call(document.querySelectorAll('[data-tavik-coll=\"1\"]'),"
                         "function(e){return e.id;}).join(',')";
  ASSERT_TRUE(WaitFor([&] { return !InPage(hidden).isEmpty(); }, 4000));
  EXPECT_EQ(InPage(hidden), "empty,kids");
  EXPECT_EQ(InPage("document.getElementById('empty').style.display"), "none");
}

TEST_F(PageScriptsTest, ExternalLinksReportTheirBaseDomainOnce) {
  Open("site-a.test", "/links",
       "<html><body><p id=plain>tekst</p>"
       "<a id=other1 href='http://www.Other.test/a'>een <span id=inner>binnen</span></a>"
       "<a id=other2 href='https://shop.other.test/b'>twee</a>"
       "<a id=own href='http://www.site-a.test/c'>eigen</a>"
       "<a id=uk href='//news.example.co.uk/'>uk</a>"
       "<a id=mail href='mailto:x@elders.test'>mail</a>"
       "</body></html>");
  // The pointer moves from one element to the next.
  auto over = [&](const char *id, const char *) {
    tvtest::MoveMouse(*form->EdgeBrowser1,
                      tvtest::ElementCenter(*form->EdgeBrowser1, QStringLiteral("#%1").arg(id)));
    Settle(20);
  };
  auto domains = [&] {
    QStringList out;
    for (const QJsonObject &m : Of("externlink"))
      out << m.value("domain").toString();
    return out;
  };
  over("other1", "plain");
  over("inner", "other1"); // inside the same link: nothing new
  over("other2", "inner"); // another link of the same site: still nothing new
  EXPECT_EQ(domains(), QStringList({"other.test"}));
  over("plain", "other2");
  Pump(350);
  EXPECT_EQ(domains(), QStringList({"other.test", ""}));

  posted.clear();
  over("uk", "plain");
  over("own", "uk");
  over("mail", "own");
  over("uk", "mail");
  EXPECT_EQ(domains(), QStringList({"example.co.uk", "", "example.co.uk"}));
}

TEST_F(PageScriptsTest, NewPasswordForms) {
  const struct {
    const char *html;
    bool posts;
  } cases[] = {
      {"<input type=password><input type=password>", true},
      {"<input type=password autocomplete=new-password>", true},
      {"<input type=password>", false},
  };
  int n = 0;
  for (const auto &tc : cases) {
    server.Route(QStringLiteral("/np%1").arg(n).toLatin1(),
                 QByteArray("<html><body>") + tc.html + "</body></html>");
    const QString url = server.Url("site-a.test", QStringLiteral("/np%1").arg(n++));
    posted.clear();
    Load(url);
    Settle();
    EXPECT_EQ(Of("newpassword").size(), tc.posts ? 1u : 0u) << tc.html;
  }
}

TEST_F(PageScriptsTest, VideoAdsAreSkipped) {
  // From memory, so that the player can seek in it.
  const QByteArray tone = "data:audio/wav;base64," + tvtest::ToneWav(3).toBase64();
  Open("site-a.test", "/video",
       "<html><body><div id=host></div><div class=ytp-ad-overlay-container id=overlay>ad</div>"
       "<script>window.skips=0;window.closes=0;</script></body></html>");
  form->EdgeBrowser1->ExecuteScript(BuildVideoAdScript());
  EXPECT_EQ(InPage("getComputedStyle(document.getElementById('overlay')).display"), "none");

  // The player comes later, as on the real site.
  InPage("document.getElementById('host').innerHTML="
         "'<div class=html5-video-player id=player><video id=v src=\"" +
         QString::fromLatin1(tone) +
         "\" preload=auto></video>"
         "<button class=ytp-ad-skip-button onclick=\"window.skips++\">skip</button>"
         "<button class=ytp-ad-overlay-close-button onclick=\"window.closes++\">x</button></div>';0");
  ASSERT_TRUE(
      WaitFor([&] { return InPage("String(isFinite(document.getElementById('v').duration))") == "true"; }));
  Pump(700);
  EXPECT_EQ(InPage("String(window.skips)"), "0") << "no ad, no skip";

  InPage("document.getElementById('player').className='html5-video-player ad-showing'");
  ASSERT_TRUE(WaitFor([&] { return InPage("String(window.skips > 0)") == "true"; }, 3000));
  EXPECT_EQ(InPage("String(window.closes > 0)"), "true");
  EXPECT_EQ(InPage("String(document.getElementById('v').playbackRate)"), "16");
  EXPECT_EQ(InPage("String(Math.abs(document.getElementById('v').currentTime - "
                   "document.getElementById('v').duration) < 0.5)"),
            "true");
}

// The hidden elements' ids, in document order.
const char kHiddenIds[] =
    "Array.prototype.map.call(document.querySelectorAll('[data-tavik-hidden=\"sponsored\"]'),"
    "function(e){return e.id;}).join(',')";

TEST_F(PageScriptsTest, SponsoredResultsOnTheSearchEngine) {
  // A host under .test that the page classifies as the search engine.
  Open("www.google.test", "/search",
       "<html><head></head><body>"
       "<div id=tads><div>Advertentie</div></div>"
       "<div id=results>"
       "<div id=card1 data-text-ad=1><div><span>Gesponsord</span></div><div>tekst</div></div>"
       "<div id=card2 style='height:150px'><div><small>Sponsored</small></div><img src='/x.png'></div>"
       "<div id=card3 style='height:90px'><div><span>Ad</span></div></div>"
       "<div id=organic style='height:900px'><div><span>Gewoon resultaat</span></div><img src='/y.png'></div>"
       "</div></body></html>");
  const QString css = "#x{content:\"a\\\"b\"}\n.y{display:none}";
  form->EdgeBrowser1->ExecuteScript(BuildSponsoredFilterScript(css));
  ASSERT_TRUE(WaitFor([&] { return !InPage(kHiddenIds).isEmpty(); }));
  EXPECT_EQ(InPage(kHiddenIds), "tads,card1,card2,card3");
  EXPECT_EQ(InPage("document.getElementById('tavik-sponsored-filter').textContent"), css);
  EXPECT_EQ(InPage("document.getElementById('tavik-sponsored-filter').parentNode.tagName"), "HEAD");

  // Results that arrive later are hidden after the page settles.
  InPage("var d=document.createElement('div');d.id='late';d.setAttribute('data-is-ad','1');"
         "d.innerHTML='<span>gesponsord</span>';document.getElementById('results').appendChild(d);0");
  ASSERT_TRUE(WaitFor([&] { return InPage(kHiddenIds).endsWith(",late"); }, 3000));
}

TEST_F(PageScriptsTest, SponsoredResultsOnTheShops) {
  // Dutch shop: the disclaimer icon and the label both find the product card.
  Open("www.bol.com.test", "/s",
       "<html><body><ul id=list>"
       "<li id=p1 style='height:300px'><a href='/p/1'>Product</a><span "
       "data-testid=advertisement-disclaimer-icon></span></li>"
       "<li id=p2 style='height:300px'><a href='/p/2'>Product</a><div><span>Gesponsord</span></div></li>"
       "<li id=p3 style='height:300px'><a href='/p/3'>Product</a><div><span>Sponsored</span></div></li>"
       "<li id=p4 style='height:300px'><a href='/p/4'>Product</a></li>"
       "</ul></body></html>");
  form->EdgeBrowser1->ExecuteScript(BuildSponsoredFilterScript(QString()));
  ASSERT_TRUE(WaitFor([&] { return !InPage(kHiddenIds).isEmpty(); }));
  EXPECT_EQ(InPage(kHiddenIds), "p1,p2") << "the Dutch shop's only label is \"gesponsord\"";
  EXPECT_EQ(InPage("String(!!document.getElementById('tavik-sponsored-filter'))"), "false")
      << "no style element for empty CSS";

  // The large shop: an unsupported card selector is skipped, the others work.
  Open("www.amazon.test", "/s",
       "<html><body><div id=grid>"
       "<div id=a1 class=AdHolder><div><span>Sponsored</span></div></div>"
       "<div id=a2 data-component-type=sp-sponsored-result><span>Gesponsord</span></div>"
       "<div id=a3 style='height:200px'><span>Ad</span><img src='/z.png'></div>"
       "</div></body></html>");
  form->EdgeBrowser1->ExecuteScript(BuildSponsoredFilterScript(".s{display:none}"));
  ASSERT_TRUE(WaitFor([&] { return !InPage(kHiddenIds).isEmpty(); }));
  EXPECT_EQ(InPage(kHiddenIds), "a1,a2");
  EXPECT_EQ(InPage("String(!!document.getElementById('tavik-sponsored-filter'))"), "true");

  // The light search engine: its sponsored rows only.
  Open("lite.duckduckgo.com.test", "/lite",
       "<html><body><table><tr id=r1 class=result-sponsored><td>ad</td></tr>"
       "<tr id=r2><td><span>Sponsored</span></td></tr></table></body></html>");
  form->EdgeBrowser1->ExecuteScript(BuildSponsoredFilterScript(".s{display:none}"));
  ASSERT_TRUE(WaitFor([&] { return InPage("document.getElementById('r1').style.display") == "none"; }));
  EXPECT_EQ(InPage("document.getElementById('r2').style.display"), "");
  EXPECT_EQ(InPage("String(!!document.getElementById('tavik-sponsored-filter'))"), "false");
}

TEST_F(PageScriptsTest, InjectionAfterEachNavigation) {
  Open("site-a.test", "/one", "<html><body><p id=away>elders</p><input id=t></body></html>");
  auto refocus = [&] {
    Click("#away");
    Settle();
    posted.clear();
    Click("#t");
    WaitFor([&] { return Of("focuscred").size() >= 2; }, 5000);
    Settle();
  };
  // Every guard is set in the isolated world, none in the page's.
  const QString guards =
      "['_tavikFocusReady','_tavikCollapse','_fbCtxReady','_fbSubmitReady','_fbExtLinkReady',"
      "'_fbNewPwChecked'].map(function(g){return String(!!window[g]);}).join(',')";
  EXPECT_EQ(Isolated(guards), "true,true,true,true,true,true");
  EXPECT_EQ(InPage("String(!!window._fbCtxReady)"), "false");
  EXPECT_EQ(Isolated("String(!!window._fbYTAdBlock || !!window._fbSponsorFilter)"), "false")
      << "not on the video site or a filtered site";

  // A fragment change keeps the document; whatever the engine reports for it,
  // one focus still gives one message.
  InPage("location.hash='#deel'");
  Pump(300);
  refocus();
  EXPECT_EQ(Of("focuscred").size(), 2u);

  // Scripts that a navigation would inject in a document where they ran install
  // themselves again: the guard reset comes first.
  form->EdgeBrowser1->ExecuteScript(BuildGuardResetScript());
  EXPECT_EQ(Isolated(guards), "false,false,false,false,false,false");
  form->InjectPageScripts();
  EXPECT_EQ(Isolated(guards), "true,true,true,true,true,true");

  // A new document starts clean.
  Open("site-b.test", "/two", "<html><body><p id=away>elders</p><input id=t></body></html>");
  refocus();
  EXPECT_EQ(Of("focuscred").size(), 2u);
}

TEST_F(PageScriptsTest, HelpPageGetsTheStartupSwitch) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = QDir(dir.path()).filePath("help.html");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body><div class=container><h1>Help</h1></div></body></html>");
  }
  const QString url = QUrl::fromLocalFile(path).toString();
  // Straight through the view: the window itself opens only the installed
  // help page.
  form->EdgeBrowser1->Navigate(url);
  ASSERT_TRUE(
      WaitFor([&] { return Isolated("String(!!document.getElementById('tavikStartupCb'))") == "true"; }));
  EXPECT_EQ(form->edtURL->text(), "");
  EXPECT_EQ(Isolated("document.getElementById('tavikStartupCb').parentNode.parentNode.parentNode.className"),
            "container");
  EXPECT_EQ(Isolated("document.getElementById('tavikStartupCb').parentNode.textContent"),
            "Niet meer tonen bij opstarten");
  EXPECT_EQ(Isolated("String(document.getElementById('tavikStartupCb').checked)"), "false")
      << "the help page shows at start-up by default";
  // Running it again adds nothing.
  form->EdgeBrowser1->ExecuteScript(BuildHelpStartupScript(true));
  EXPECT_EQ(Isolated("String(document.querySelectorAll('#tavikStartupCb').length)"), "1");

  // No page script runs in a local document; a script's click (here from
  // the page scripts' own world) is not the user's either.
  posted.clear();
  Isolated("document.getElementById('tavikStartupCb').click()");
  Settle(300);
  EXPECT_TRUE(Of("helpstartup").empty()) << "a script's click is not the user's";
  Isolated("document.getElementById('tavikStartupCb').checked=false;0");
  Click("#tavikStartupCb");
  ASSERT_TRUE(WaitFor([&] { return !Of("helpstartup").empty(); }, 5000));
  EXPECT_TRUE(Of("helpstartup")[0].value("hide").toBool());
  EXPECT_TRUE(posted.back().source.startsWith("file:"));
  tvtest::SaveScreenshot(*form, "browser_help_startup_switch");
}

// What counts as typing in a password field, decided by the page script's
// own pure functions in the engine: the user's step (keydown, paste, drop or
// composition event) x the input event after it x the field's value before
// (the value last counted) and after -> counted or not.
TEST(TypedInput, StepInputAndValuesDecideWhatCounts) {
  const struct {
    const char *step, *input; // script object literals
    const char *was, *now;
    bool counted;
    const char *held = "[]"; // the values the user's own steps made
  } cases[] = {
      // A typed character: at the caret, over a selection, in the middle.
      {"{type:'keydown',key:'a'}", "{inputType:'insertText',data:'a'}", "", "a", true},
      {"{type:'keydown',key:'a'}", "{inputType:'insertText',data:'a'}", "xy", "xay", true},
      {"{type:'keydown',key:'a'}", "{inputType:'insertText',data:'a'}", "xyz", "a", true},
      {"{type:'keydown',key:'\\u{1F600}'}", "{inputType:'insertText',data:'\\u{1F600}'}", "p", "p\U0001F600",
       true},
      // Another text than the key's, another kind of change, or the page's
      // own text beside the key's.
      {"{type:'keydown',key:'a'}", "{inputType:'insertText',data:'b'}", "", "b", false},
      {"{type:'keydown',key:'a'}", "{inputType:'insertText',data:'a'}", "", "evila", false},
      {"{type:'keydown',key:'a'}", "{inputType:'insertFromPaste',data:'a'}", "", "a", false},
      {"{type:'keydown',key:'Enter'}", "{inputType:'insertText',data:'Enter'}", "", "Enter", false},
      // A key the engine could not name: one character, not two.
      {"{type:'keydown',key:'Unidentified'}", "{inputType:'insertText',data:'\\u00e9'}", "", "\u00e9", true},
      {"{type:'keydown',key:'Unidentified'}", "{inputType:'insertText',data:'ab'}", "", "ab", false},
      // Deleting: the direction of the key, and only a deletion.
      {"{type:'keydown',key:'Backspace'}", "{inputType:'deleteContentBackward'}", "abc", "ab", true},
      {"{type:'keydown',key:'Backspace'}", "{inputType:'deleteWordBackward'}", "ab cd", "ab ", true},
      {"{type:'keydown',key:'Backspace'}", "{inputType:'deleteContentBackward'}", "abc", "abX", false},
      {"{type:'keydown',key:'Backspace'}", "{inputType:'deleteContentForward'}", "abc", "bc", false},
      {"{type:'keydown',key:'Backspace'}", "{inputType:'insertText',data:''}", "abc", "ab", false},
      {"{type:'keydown',key:'Delete'}", "{inputType:'deleteContentForward'}", "abc", "bc", true},
      // Shortcuts: cut, and no other control key types.
      {"{type:'keydown',key:'x',ctrlKey:true}", "{inputType:'deleteByCut'}", "abc", "a", true},
      {"{type:'keydown',key:'x',ctrlKey:true}", "{inputType:'deleteByCut'}", "abc", "abcd", false},
      {"{type:'keydown',key:'a',ctrlKey:true}", "{inputType:'insertText',data:'a'}", "", "a", false},
      {"{type:'keydown',key:'v',ctrlKey:true,altKey:true}", "{inputType:'insertFromPaste'}", "", "a", false},
      // Composition: its text, and the commit at its end.
      {"{type:'compositionupdate',data:'\\u00e4'}", "{inputType:'insertCompositionText',data:'\\u00e4'}", "p",
       "p\u00e4", true},
      {"{type:'compositionend',data:'\\u00e4'}", "{inputType:'insertText',data:'\\u00e4'}", "p", "p\u00e4",
       true},
      {"{type:'compositionend',data:'\\u00e4'}", "{inputType:'insertText',data:'\\u00e4'}", "p", "evil\u00e4",
       false},
      {"{type:'compositionupdate',data:'k'}", "{inputType:'insertText',data:'k'}", "", "k", false},
      {"{type:'keydown',key:'Process'}", "{inputType:'insertCompositionText',data:'k'}", "", "k", true},
      {"{type:'keydown',key:'Dead'}", "{inputType:'insertText',data:'k'}", "", "k", false},
      // A paste or a drop makes only its own kind of change.
      {"{type:'paste',text:'geheim'}", "{inputType:'insertFromPaste',data:'geheim'}", "", "geheim", true},
      {"{type:'paste',text:'geheim'}", "{inputType:'insertText',data:'geheim'}", "", "geheim", false},
      {"{type:'drop',text:'geheim'}", "{inputType:'insertFromDrop',data:'geheim'}", "", "geheim", true},
      {"{type:'drop',text:'geheim'}", "{inputType:'insertFromPaste',data:'geheim'}", "", "geheim", false},
      // Beyond the longest value that is checked.
      {"{type:'keydown',key:'a'}", "{inputType:'insertText',data:'a'}", "", "@LONG@", false},
      // A paste or a drop: its own text over one stretch, the text it
      // carried when the engine gives none (without the line breaks a field
      // of one line drops). Text the page put in before or during it is no
      // part of it, nor is a paste whose text is not known.
      {"{type:'paste',text:'geheim'}", "{inputType:'insertFromPaste',data:null}", "", "geheim", true},
      {"{type:'paste',text:'geheim'}", "{inputType:'insertFromPaste',data:null}", "abc", "ageheim", true},
      {"{type:'paste',text:'ge\\nheim\\r\\n'}", "{inputType:'insertFromPaste',data:null}", "", "geheim",
       true},
      {"{type:'paste',text:'geheim'}", "{inputType:'insertFromPaste',data:null}", "", "pw-mallorygeheim",
       false},
      {"{type:'paste',text:'geheim'}", "{inputType:'insertFromPaste',data:'geheim'}", "pw",
       "pw-mallorygeheim", false},
      {"{type:'paste',text:null}", "{inputType:'insertFromPaste',data:null}", "", "geheim", false},
      {"{type:'keydown',key:'v',ctrlKey:true}", "{inputType:'insertFromPaste',data:null}", "", "geheim",
       false},
      {"{type:'keydown',key:'v',ctrlKey:true}", "{inputType:'insertFromPaste',data:'geheim'}", "", "geheim",
       true},
      {"{type:'drop',text:'geheim'}", "{inputType:'insertFromDrop',data:null}", "", "pw-mallorygeheim",
       false},
      // Composition: each step turns the composed stretch into its text,
      // over what was counted; text the page wrote in between is not.
      {"{type:'compositionupdate'}", "{inputType:'insertCompositionText',data:'k\u00e4'}", "pk", "pk\u00e4",
       true},
      {"{type:'compositionupdate'}", "{inputType:'insertCompositionText',data:'k'}", "", "pw-malloryk",
       false},
      {"{type:'compositionstart'}", "{inputType:'insertCompositionText',data:'k'}", "pw", "pw-mallk", false},
      {"{type:'keydown',key:'Process'}", "{inputType:'insertCompositionText',data:'k'}", "", "evilk", false},
      // Undo and redo bring back only a value the user's own steps made.
      {"{type:'keydown',key:'z',ctrlKey:true}", "{inputType:'historyUndo'}", "abc", "ab", true, "['a','ab']"},
      {"{type:'keydown',key:'z',ctrlKey:true}", "{inputType:'historyUndo'}", "abc", "pw-mallory", false,
       "['a','ab']"},
      {"{type:'keydown',key:'y',ctrlKey:true}", "{inputType:'historyRedo'}", "", "pw-mallory", false, "['']"},
  };
  tvtest::TestPage page;
  ASSERT_TRUE(page.Load("<!DOCTYPE html><title>t</title>", QUrl("https://typed.test/")));
  QStringList calls;
  for (const auto &c : cases) {
    const auto quoted = [](const char *text) {
      const QString value = QString::fromUtf8(text);
      return value == "@LONG@" ? QStringLiteral("'a'.repeat(4097)")
                               : QStringLiteral("\"%1\"").arg(EscapeJSString(value));
    };
    calls << QStringLiteral("typedStep(%1,%2,%3,%4,%5)")
                 .arg(QString::fromUtf8(c.step), QString::fromUtf8(c.input), quoted(c.was), quoted(c.now),
                      QString::fromUtf8(c.held));
  }
  const QString answers =
      page.Eval(PageScriptFile("typedinput.js") + "\nJSON.stringify([" + calls.join(',') + "])").toString();
  const QJsonArray counted = QJsonDocument::fromJson(answers.toUtf8()).array();
  ASSERT_EQ(counted.size(), qsizetype(std::size(cases))) << answers.toStdString();
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(counted[qsizetype(i)].toBool(), cases[i].counted)
        << calls[qsizetype(i)].toStdString() << " " << cases[i].was << " -> " << cases[i].now;
}

} // namespace
