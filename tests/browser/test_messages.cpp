// The browser window acting on page messages: who may send what, the
// warning page's trust button, the help page's messages, the page context
// menu and the navigation popup, credential filling, choosing, learning and
// saving, generated passwords, the external-link label, bookmarks from a page
// and the page's keys.
#include "browser/browser_test_util.h"
#include "masked_secret_util.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "support/platform_doubles.h"
#include "support/test_support.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QUrl>
#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <vector>

using tvtest::RunScript;
using tvtest::WaitFor;
using World = tvplatform::WebView::ScriptWorld;

namespace {

// Receives the documents the window opens with the desktop.
class OpenedFiles : public QObject {
  Q_OBJECT
public:
  QList<QUrl> urls;
public slots:
  void open(const QUrl &url) { urls << url; }
};

// A main window with a cheap vault, a menu model, the store and an ad blocker
// that calls "evil.test" malware. The credential picker is replaced: it
// records the names it was shown and answers from a queue (row, deleted row).
class MessagesTest : public tvtest::BrowserWindowTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    QFile::remove(tvplatform::JoinPath(tvplatform::AppDataDir(), "tavik.ini"));
    PrepareStore();
    blocker->UpdateListFromData(1, "0.0.0.0 evil.test\n");
    blocker->SetListEnabled(1, true);
    OpenWindow([this](const QStringList &names, int &deleted) {
      shown.push_back(names);
      if (whilePicking) whilePicking();
      deleted = -1;
      if (answers.empty()) return -1;
      const auto a = answers.front();
      answers.erase(answers.begin());
      deleted = a.second;
      return a.first;
    });
  }

  // Loads Path of Host and waits until the page scripts are in place.
  QString Load(const QString &host, const QByteArray &path, const QByteArray &html) {
    server.Route(path, html);
    const QString url = server.Url(host, QString::fromLatin1(path));
    form->Navigate(url);
    EXPECT_TRUE(WaitFor([&] {
      return form->CurrentURL() == url && form->EdgeBrowser1->LocationURL() == url &&
             Isolated("document.readyState + !!window._fbExtLinkReady") == "completetrue";
    })) << url.toStdString();
    return url;
  }
  // A message as the channel hands it over.
  void Post(const QString &source, const QString &text, bool isString = true) {
    tvplatform::WebMessage m;
    m.Source = source;
    m.IsString = isString;
    m.Text = isString ? text : QString();
    m.Json = text;
    form->EdgeBrowser1WebMessageReceived(m);
    // What a message asks (a save, a question) follows from the event loop.
    QCoreApplication::processEvents();
  }
  // The user's right-click on the element that Selector finds.
  void RightClick(const QString &selector) {
    ASSERT_TRUE(tvtest::ClickElement(*form->EdgeBrowser1, selector, Qt::RightButton))
        << selector.toStdString();
  }
  // The user's click.
  void Click(const QString &selector) {
    ASSERT_TRUE(tvtest::ClickElement(*form->EdgeBrowser1, selector)) << selector.toStdString();
  }
  void Seed(const QString &url, const QString &user, const QString &password, const QString &field = {}) {
    vault->AddEntry("Seed", url, user, password, "", field);
  }
  QStringList VisibleItems() {
    QStringList out;
    for (QAction *a : form->popBrowser->actions())
      if (a->isVisible()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
  }

  tvtest::TestHttpServer server;
  std::vector<std::pair<int, int>> answers;
  std::vector<QStringList> shown;
  // Runs while the picker is open, before it answers.
  std::function<void()> whilePicking;
};

const QByteArray kLoginPage =
    "<html><head><title>Inloggen</title></head><body><form>"
    "<input type=text name=user id=user><input type=password id=pw></form></body></html>";

TEST_F(MessagesTest, MalformedAndForgedMessagesChangeNothing) {
  const QString page = "http://site-a.test/";
  for (const char *text : {"[{\"type\":\"newpassword\"}]", "42", "{\"type\":\"newpassword\"", "null",
                           "{\"type\":\"NewPassword\"}", "{\"type\":\"nonsense\"}"})
    Post(page, text);
  Post(page, R"({"type":"newpassword"})", false);
  EXPECT_FALSE(form->NewPasswordHint());

  // Forged posters: an ordinary page can't trust a domain, play the help
  // page or save and learn credentials for another site.
  Post(page, R"({"type":"trustdomain","domain":"evil.test","url":"http://evil.test/"})");
  Post(page, R"({"type":"helpstartup","hide":true})");
  Post("http://evil.test/", R"({"type":"formsubmit","url":"http://bank.test","title":"t","username":"u",)" +
                                QString::fromStdString(tvtest::MaskedPasswordFields("p")) + "}");
  Seed("bank.test", "u", "p");
  form->NavigateWithCredentials("http://bank.test/", "u", "p");
  Post("http://evil.test/", R"({"type":"learnfield","userfield":"stolen"})");
  QString category;
  EXPECT_TRUE(AdBlocker->IsMalwareOrPhishing("evil.test", category));
  EXPECT_TRUE(form->ShowHelpAtStartup());
  EXPECT_FALSE(tvplatform::IniFile(tvplatform::JoinPath(tvplatform::AppDataDir(), "tavik.ini"))
                   .ValueExists("Browser", "ShowHelpAtStartup"));
  EXPECT_EQ(vault->EntryCount(), 1);
  EXPECT_EQ(form->UserField(), "");
  EXPECT_EQ(vault->GetEntry(0).UserField, "");

  // The genuine message still works.
  Post(page, R"({"type":"newpassword"})");
  EXPECT_TRUE(form->NewPasswordHint());
  EXPECT_THAT(form->windowTitle().toStdString(), ::testing::HasSubstr("Nieuw wachtwoord?"));
}

TEST_F(MessagesTest, WarningPageTrustButtonTrustsAndLoads) {
  tvtest::TRecordingBoxes yes;
  yes.Reply = tvplatform::IMessageBox::Answer::Yes;
  tvplatform::SetMessageBoxes(&yes);
  const auto restore = qScopeGuard([] { tvplatform::SetMessageBoxes(nullptr); });
  server.Route("/x", "<html><head><title>Echt</title></head><body>echte pagina</body></html>");
  const QString url = server.Url("evil.test", "/x");
  form->Navigate(url);
  ASSERT_TRUE(tvtest::ClickTrustButton(*form->EdgeBrowser1));
  ASSERT_TRUE(
      WaitFor([&] { return Isolated("document.body ? document.body.textContent : ''") == "echte pagina"; }));
  QString category;
  EXPECT_FALSE(AdBlocker->IsMalwareOrPhishing("evil.test", category));
  EXPECT_THAT(server.Requests(), ::testing::Contains("/x"));
}

TEST_F(MessagesTest, HelpPageMessages) {
  const QString help = "file:///opt/tavik/help.html";
  const QString iniPath = tvplatform::JoinPath(tvplatform::AppDataDir(), "tavik.ini");
  for (bool hide : {true, false}) {
    Post(help, QStringLiteral(R"({"type":"helpstartup","hide":%1})").arg(hide ? "true" : "false"));
    EXPECT_EQ(form->ShowHelpAtStartup(), !hide);
    EXPECT_EQ(tvplatform::IniFile(iniPath).ReadString("Browser", "ShowHelpAtStartup", "?"), hide ? "0" : "1");
  }

  OpenedFiles opened;
  QDesktopServices::setUrlHandler("file", &opened, "open");
  Post(help, R"({"type":"sharebyemail"})");
  QDesktopServices::unsetUrlHandler("file");
  const QString eml = tvplatform::JoinPath(tvplatform::TempDir(), "tavik-share.eml");
  ASSERT_EQ(opened.urls.size(), 1);
  EXPECT_EQ(opened.urls[0].toLocalFile(), eml);
  QFile file(eml);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("Subject: Probeer Tavik eens\r\n"));

  // Closing the help page without history: an empty page and the toolbar.
  form->pnlToolbar->hide();
  config.CreateNewNode(config.BookmarkRoot(), TMenuItemType::mitBookmark);
  Post(help, R"({"type":"closehelp"})");
  EXPECT_TRUE(form->pnlToolbar->isVisible());
  EXPECT_TRUE(form->pnlBookmarks->isVisible());
  EXPECT_TRUE(WaitFor([&] { return form->EdgeBrowser1->LocationURL() == "about:blank"; }));
}

TEST_F(MessagesTest, RightClicksOpenTheMenuOrTheNavigationPopup) {
  Load("site-a.test", "/ctx",
       "<html><body><p id=t>Hallo wereld</p><input id=i type=text><input id=p type=password></body></html>");
  // Selected text: only copying.
  Isolated("var r=document.createRange();r.selectNodeContents(document.getElementById('t'));"
           "getSelection().removeAllRanges();getSelection().addRange(r);1");
  RightClick("#t");
  ASSERT_TRUE(WaitFor([&] { return form->popBrowser->isVisible(); }));
  EXPECT_EQ(VisibleItems(), QStringList{QString::fromUtf8("Kopiëren")});
  form->popBrowser->hide();

  // Plain text without a selection: the navigation popup, once.
  Isolated("getSelection().removeAllRanges();1");
  RightClick("#t");
  ASSERT_TRUE(WaitFor([&] { return form->NavPopup() && form->NavPopup()->isVisible(); }));
  EXPECT_FALSE(form->popBrowser->isVisible());
  QPointer<QWidget> first = form->NavPopup();
  RightClick("#t");
  ASSERT_TRUE(WaitFor([&] { return first.isNull() && form->NavPopup(); }));
  form->NavPopupButtonClick(0);
  EXPECT_EQ(form->NavPopup(), nullptr);

  // A password field: the edit items, the generator and saving.
  RightClick("#p");
  ASSERT_TRUE(WaitFor([&] { return form->popBrowser->isVisible(); }));
  EXPECT_TRUE(form->LastCtxIsPassword());
  EXPECT_EQ(VisibleItems(), (QStringList{"Knippen", QString::fromUtf8("Kopiëren"), "Plakken", "-",
                                         "Wachtwoord genereren", "Credential opslaan...", "-"}));
  form->popBrowser->hide();

  // Copy and paste through the menu items, into the right-clicked field.
  Isolated("var i=document.getElementById('i');i.value='knipsel';i.focus();i.select();1");
  RightClick("#i");
  ASSERT_TRUE(WaitFor([&] { return form->popBrowser->isVisible(); }));
  form->popBrowser->hide();
  QGuiApplication::clipboard()->clear();
  form->mnuCopyClick();
  ASSERT_TRUE(WaitFor([] { return QGuiApplication::clipboard()->text() == "knipsel"; }, 5000));
  Isolated("var i=document.getElementById('i');i.value='';document.getElementById('t').focus();1");
  form->mnuPasteClick();
  EXPECT_TRUE(WaitFor([&] { return Isolated("document.getElementById('i').value") == "knipsel"; }, 5000));
}

TEST_F(MessagesTest, FocusFillsTheCredentialAndLearnsItsField) {
  Seed(server.Url("site-a.test", ""), "anna", "pw-anna");
  Load("site-a.test", "/login", kLoginPage);
  // The completed navigation selected it.
  EXPECT_EQ(form->Username(), "anna");
  EXPECT_EQ(form->CredentialDomain(), server.Url("site-a.test", ""));
  Click("#user");
  ASSERT_TRUE(WaitFor([&] {
    return Isolated("document.getElementById('user').value + '/' + document.getElementById('pw').value") ==
           "anna/pw-anna";
  }));
  // The fill script reported the field it used, which the vault keeps.
  ASSERT_TRUE(WaitFor([&] { return vault->GetEntry(0).UserField == "user"; }));
  EXPECT_EQ(form->UserField(), "user");
  EXPECT_EQ(PasswordOf(0), "pw-anna");
  EXPECT_TRUE(shown.empty());
}

TEST_F(MessagesTest, SeveralCredentialsAskOncePerWindowNavigation) {
  Seed(server.Url("site-a.test", ""), "anna", "pw-anna");
  Seed(server.Url("site-a.test", "/other"), "bert", "pw-bert");
  answers = {{1, -1}};
  Load("site-a.test", "/login", kLoginPage);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (QStringList{"anna", "bert"}));
  EXPECT_EQ(form->Username(), "bert");
  // Focus events and in-page navigation within the domain keep the choice.
  Click("#user");
  ASSERT_TRUE(WaitFor([&] {
    return Isolated("document.getElementById('user').value + '/' + document.getElementById('pw').value") ==
           "bert/pw-bert";
  }));
  Post(form->CurrentURL(),
       QStringLiteral(R"({"type":"spaNav","url":"%1"})").arg(server.Url("site-a.test", "/next")));
  EXPECT_EQ(form->edtURL->text(), server.Url("site-a.test", "/next"));
  EXPECT_EQ(form->Username(), "bert");
  EXPECT_EQ(shown.size(), 1u);

  // A navigation the window starts asks again; deleting one row leaves one,
  // which is taken without asking.
  answers = {{-1, 0}};
  Load("site-a.test", "/login2", kLoginPage);
  EXPECT_EQ(shown.size(), 2u);
  ASSERT_EQ(vault->EntryCount(), 1);
  EXPECT_EQ(vault->GetEntry(0).Username, "bert");
  EXPECT_EQ(form->Username(), "bert");
  EXPECT_EQ(form->Password(), "pw-bert");
}

// A lock while the picker is open drops the vault, and the unlock lends
// another: the picker's answer (delete the first row) is dropped then, so
// neither vault loses an entry and no credential is taken.
TEST_F(MessagesTest, PickerAnswerAfterALockIsDropped) {
  Seed(server.Url("site-a.test", ""), "anna", "pw-anna");
  Seed(server.Url("site-a.test", "/other"), "bert", "pw-bert");
  tvtest::TVaultDir nextDir;
  auto next = tvtest::CheapVault();
  next->NewVault("geheim", nextDir.Path());
  next->AddEntry("Seed", server.Url("site-a.test", ""), "anna", "pw-anna", "", "");
  next->AddEntry("Seed", server.Url("site-a.test", "/other"), "bert", "pw-bert", "", "");
  whilePicking = [&] {
    form->InitVault(nullptr);
    form->InitVault(next.get());
  };
  answers = {{-1, 0}};
  Load("site-a.test", "/login", kLoginPage);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(vault->EntryCount(), 2);
  EXPECT_EQ(next->EntryCount(), 2);
  EXPECT_TRUE(form->Username().isEmpty());
  EXPECT_TRUE(form->Password().isEmpty());
  whilePicking = nullptr;
  form->InitVault(vault.get());
  next->WaitForSave();
}

TEST_F(MessagesTest, SubmittedLoginsUpdateOrAddEntries) {
  // Replacing the saved password asks first; the user says yes.
  tvtest::TRecordingBoxes yes;
  yes.Reply = tvplatform::IMessageBox::Answer::Yes;
  tvplatform::SetMessageBoxes(&yes);
  const auto restore = qScopeGuard([] { tvplatform::SetMessageBoxes(nullptr); });
  Seed("https://www.site-a.test/login", "Anna", "old", "email");
  const QString src = "https://www.site-a.test/in";
  const auto msg = [](const QString &title, const QString &user, const QString &password,
                      const QString &field) {
    return QString(
               R"({"type":"formsubmit","url":"https://www.site-a.test","title":"%1","username":"%2",%3,"userfield":"%4"})")
        .arg(title, user, QString::fromStdString(tvtest::MaskedPasswordFields(password)), field);
  };
  Post(src, msg("Mijn site", "anna", "new", ""));
  ASSERT_EQ(vault->EntryCount(), 1);
  EXPECT_EQ(vault->GetEntry(0).Name, "Seed");
  EXPECT_EQ(vault->GetEntry(0).URL, "www.site-a.test");
  EXPECT_EQ(vault->GetEntry(0).UserField, "email");
  EXPECT_EQ(PasswordOf(0), "new");
  EXPECT_EQ(yes.AskedTexts(),
            QStringList{"Het opgeslagen wachtwoord van Anna voor www.site-a.test vervangen?"});
  Post(src, msg("Mijn site", "bert", "pw-b", "login"));
  Post(src, msg("Mijn site", "", "pw-x", ""));
  Post(src, msg("Mijn site", "carl", "", ""));
  ASSERT_EQ(vault->EntryCount(), 2);
  EXPECT_EQ(vault->GetEntry(1).Username, "bert");
  EXPECT_EQ(vault->GetEntry(1).Group, "");
  EXPECT_EQ(PasswordOf(1), "pw-b");
  EXPECT_EQ(yes.Asked.size(), 1u) << "a new entry is saved without asking";
  vault->WaitForSave();
  EXPECT_FALSE(vault->Modified());
}

// The chosen credential stays for the pages of its site (a login over two
// pages), is wiped when a page of another site starts, and goes with the
// vault when that is locked.
TEST_F(MessagesTest, CredentialGoesAtAnotherSiteAndWithTheVault) {
  const QString next = server.Url("site-a.test", "/stap2");
  const QString other = server.Url("site-b.test", "/elders");
  const auto page = [](const char *id, const QString &link) {
    return (QString("<html><body><a id=%1 href='%2' style='font-size:40px'>verder</a></body></html>")
                .arg(id, link))
        .toUtf8();
  };
  server.Route("/stap2", page("go2", other));
  server.Route("/elders", "<html><body>elders</body></html>");
  Seed(server.Url("site-a.test", "/"), "anna", "pw-anna");
  Load("site-a.test", "/login", page("go1", next));
  EXPECT_EQ(form->Password(), "pw-anna");
  // The page moves on by itself: what counts is whose page comes next, not
  // how the move was asked for.
  const auto follow = [&](const QString &selector, const QString &url) {
    form->EdgeBrowser1->ExecuteScript(QString("document.querySelector('%1').click()").arg(selector));
    return WaitFor([&] { return form->CurrentURL() == url && form->EdgeBrowser1->LocationURL() == url; });
  };
  ASSERT_TRUE(follow("#go1", next));
  EXPECT_EQ(form->Password(), "pw-anna");
  ASSERT_TRUE(follow("#go2", other));
  EXPECT_EQ(form->Username(), "");
  EXPECT_EQ(form->Password(), "");

  Load("site-a.test", "/login", page("go1", next));
  EXPECT_EQ(form->Password(), "pw-anna");
  form->InitVault(nullptr);
  EXPECT_EQ(form->Username(), "");
  EXPECT_EQ(form->Password(), "");
  form->InitVault(vault.get());
}

TEST_F(MessagesTest, SaveCredentialItemTakesTheRightClickedForm) {
  const QString url = Load("site-b.test", "/form",
                           "<html><head><title>Forum</title></head><body>"
                           "<form id=other><input type=password value='niet-deze'></form>"
                           "<form><input name=leeg type=text><input name=nick type=text value='karel'>"
                           "<input id=p type=password value='pw-k'></form></body></html>");
  RightClick("form:not(#other) #p");
  ASSERT_TRUE(WaitFor([&] { return form->popBrowser->isVisible(); }));
  form->popBrowser->hide();
  form->mnuSaveCredentialClick();
  ASSERT_TRUE(WaitFor([&] { return vault->EntryCount() == 1; }));
  const TCredentialEntry e = vault->GetEntry(0);
  EXPECT_EQ(e.Name, "Forum");
  EXPECT_EQ(e.URL, server.Url("site-b.test", ""));
  EXPECT_EQ(e.Username, "karel");
  EXPECT_EQ(e.UserField, "nick");
  EXPECT_EQ(PasswordOf(0), "pw-k");
}

TEST_F(MessagesTest, GeneratedPasswordFillsFromTheRightClickedField) {
  Load("site-c.test", "/new",
       "<html><body><input type=password id=a value='oud'><input type=password id=b>"
       "<input type=password id=c></body></html>");
  ASSERT_TRUE(WaitFor([&] { return form->NewPasswordHint(); }));
  RightClick("#b");
  ASSERT_TRUE(WaitFor([&] { return form->popBrowser->isVisible(); }));
  form->popBrowser->hide();
  form->mnuGeneratePasswordClick();
  ASSERT_TRUE(WaitFor([&] {
    return Isolated("var g=function(i){return document.getElementById(i).value;};"
                    "g('b').length + ':' + (g('b') === g('c')) + ':' + g('a')") == "20:true:oud";
  }));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Isolated("document.getElementById('b').value"));
  EXPECT_FALSE(form->NewPasswordHint());
  EXPECT_THAT(form->windowTitle().toStdString(), ::testing::Not(::testing::HasSubstr("Nieuw wachtwoord?")));
}

TEST_F(MessagesTest, ExternalLinkLabelAtTheLowerLeftCorner) {
  Post("http://site-a.test/", R"({"type":"externlink","domain":"ander.test"})");
  ASSERT_TRUE(form->ExternLinkForm()->isVisible());
  EXPECT_EQ(form->ExternLinkLabel()->text(), " Bevat link naar ander.test ");
  const QRect r = form->ExternLinkForm()->geometry();
  EXPECT_EQ(r.bottomLeft(), form->mapToGlobal(QPoint(0, form->height() - 1)));
  EXPECT_EQ(r.width(), QFontMetrics(form->font()).horizontalAdvance(" Bevat link naar ander.test ") + 16);
  tvtest::SaveScreenshot(*form->ExternLinkForm(), "browser_extern_link_label");
  Post("http://site-a.test/", R"({"type":"externlink","domain":null})");
  EXPECT_FALSE(form->ExternLinkForm()->isVisible());
}

TEST_F(MessagesTest, BookmarkFromThePageIsAddedAndSaved) {
  EXPECT_FALSE(form->pnlBookmarks->isVisible());
  Post("http://site-a.test/",
       R"({"type":"addbookmark","title":"Site A","url":"http://site-a.test/","icon":"iVBOR"})");
  ASSERT_EQ(config.BookmarkRoot()->Children().Count(), 1);
  EXPECT_TRUE(form->pnlBookmarks->isVisible());
  TMenuConfig stored;
  stored.LoadFromDB(db);
  ASSERT_EQ(stored.BookmarkRoot()->Children().Count(), 1);
  const TMenuNode *node = stored.BookmarkRoot()->Children()[0];
  EXPECT_EQ(node->Name(), "Site A");
  EXPECT_EQ(node->Path(), "http://site-a.test/");
  EXPECT_EQ(node->IconData(), "iVBOR");
  EXPECT_EQ(node->ItemType(), TMenuItemType::mitBookmark);
}

TEST_F(MessagesTest, PageKeys) {
  const QString page = "http://site-a.test/";
  const QRect before = form->geometry();
  Post(page, R"({"type":"key","key":"fullscreen"})");
  EXPECT_TRUE(form->FullScreen());
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form->isVisible());
  Post(page, R"({"type":"key","key":"escape"})");
  EXPECT_FALSE(form->FullScreen());
  EXPECT_FALSE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form->geometry().size(), before.size());
  Post(page, R"({"type":"key","key":"escape"})");
  EXPECT_FALSE(form->FullScreen());

  form->pnlToolbar->hide();
  form->edtURL->setText("http://site-a.test/pad");
  Post(page, R"({"type":"key","key":"focusurl"})");
  EXPECT_TRUE(form->pnlToolbar->isVisible());
  EXPECT_EQ(form->edtURL->selectedText(), "http://site-a.test/pad");
}

} // namespace

#include "test_messages.moc"
