// The menu window and the browser window together on the engine: an address
// handed over from a second start (as the start-up address is) opens, also
// the user's own local file, and a change in the browser's bookmark bar is
// saved and rebuilds the menu window's tree.
#include "browser/frm_bookmarkbar.h"
#include "browser/frm_fullbrowser.h"
#include "desktop/frm_main.h"
#include "desktop/tv_windowlinks.h"
#include "platform/folders.h"
#include "platform/handover.h"
#include "platform/message_box.h"
#include "platform/webview/web_test_support.h"
#include "store/tv_database.h"
#include "store/tv_menuconfig.h"
#include "support/platform_doubles.h"
#include "vault/tv_vault.h"
#include "vault/vault_test_util.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

using tvtest::RunScript;
using tvtest::WaitFor;

namespace {

class BrowserLinks : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(qEnvironmentVariable("XDG_CONFIG_HOME").contains("/testhome/")) << "run through ctest";
    QDir(tvplatform::AppDataDir()).removeRecursively();
    tvplatform::AppDataDir();
    AppDatabase = new TTavikDB();
    boxes.Reply = tvplatform::IMessageBox::Answer::Yes;
    tvplatform::SetMessageBoxes(&boxes);
    MainForm = new TMainForm();
    FullBrowserForm = new TFullBrowserForm();
    LinkProgramWindows();
    ASSERT_TRUE(WaitFor([] { return FullBrowserForm->EdgeBrowser1->WebViewCreated(); }));
  }
  void TearDown() override {
    delete FullBrowserForm;
    delete MainForm;
    MainForm = nullptr;
    tvplatform::SetMessageBoxes(nullptr);
    delete AppDatabase;
    AppDatabase = nullptr;
  }
  void Unlock() {
    auto vault = tvtest::CheapVault();
    vault->NewVault("juist", tvplatform::JoinPath(tvplatform::AppDataDir(), "tavik.vault"));
    MainForm->InitVault(std::move(vault));
  }
  int HandOver(const QString &url) {
    const QByteArray data = tvplatform::EncodeCopyDataText(url);
    return tvplatform::DispatchCopyData(*MainForm, tvplatform::kTagOpenURL,
                                        reinterpret_cast<const uint8_t *>(data.constData()),
                                        uint32_t(data.size()));
  }
  QString Title() { return RunScript(*FullBrowserForm->EdgeBrowser1, "document.title").toString(); }
  QStringList TreeRows() const {
    QStringList out;
    for (QTreeWidgetItemIterator it(MainForm->TreeView); *it; ++it)
      out << (*it)->text(0);
    return out;
  }

  tvtest::TRecordingBoxes boxes;
};

TEST_F(BrowserLinks, HandedOverAddressesOpenTheUsersOwnFilesToo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile f(dir.filePath("eigen.html"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<html><head><title>Eigen bestand</title></head><body>e</body></html>");
  f.close();
  const QString file = QUrl::fromLocalFile(f.fileName()).toString();
  tvtest::TestHttpServer server;
  ASSERT_TRUE(server.Listen());
  server.Route("/web", "<html><head><title>Web</title></head><body>w</body></html>");
  const QString web = server.Url("site.test", "/web");

  // Kept while locked, opened at the unlock.
  EXPECT_EQ(HandOver(file), 1);
  Unlock();
  ASSERT_TRUE(WaitFor([&] { return Title() == "Eigen bestand"; }));
  EXPECT_EQ(FullBrowserForm->CurrentURL(), file);
  EXPECT_TRUE(FullBrowserForm->isVisible());
  // Unlocked: at once; the start-up address takes this same way.
  for (const QString &url : {web, file}) {
    SCOPED_TRACE(url.toStdString());
    EXPECT_EQ(HandOver(url), 1);
    ASSERT_TRUE(WaitFor([&] { return Title() == (url == web ? "Web" : "Eigen bestand"); }));
    EXPECT_EQ(FullBrowserForm->CurrentURL(), url);
  }
}

TEST_F(BrowserLinks, ABookmarkBarChangeIsSavedAndRebuildsTheMenuTree) {
  Unlock();
  TMenuConfig *config = MainForm->MenuConfig();
  for (const char *name : {"Alfa", "Beta"}) {
    TMenuNode *n = config->CreateNewNode(config->BookmarkRoot(), TMenuItemType::mitBookmark);
    n->SetName(name);
    n->SetPath(QStringLiteral("https://%1.test/").arg(QString::fromLatin1(name).toLower()));
  }
  MainForm->BuildTree();
  FullBrowserForm->RefreshBookmarkBar();
  // The menu's own part of the model changed meanwhile (the tree shows the
  // menu, not the bookmarks): the next rebuild of the tree shows it.
  config->CreateNewNode(config->Root(), TMenuItemType::mitFolder)->SetName("Nieuwe map");
  ASSERT_FALSE(TreeRows().contains("Nieuwe map"));

  FullBrowserForm->show();
  FullBrowserForm->ShowToolbar();
  auto *bar = FullBrowserForm->pnlBookmarks->findChild<TBookmarkBar *>();
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->ToolbarLabels().size(), 2u);
  QWidget *label = bar->ToolbarLabels()[1];
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(5, 5), QPointF(label->mapToGlobal(QPoint(5, 5))), Qt::RightButton,
                  type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(label, &e);
  }
  QAction *remove = bar->ToolbarPopup()->actions()[3];
  ASSERT_EQ(remove->text(), "Verwijderen");
  remove->trigger();
  bar->ToolbarPopup()->hide();
  EXPECT_TRUE(TreeRows().contains("Nieuwe map")) << TreeRows().join(",").toStdString();
  TMenuConfig stored;
  stored.LoadFromDB();
  ASSERT_EQ(stored.BookmarkRoot()->Children().Count(), 1);
  EXPECT_EQ(stored.BookmarkRoot()->Children()[0]->Name(), "Alfa");
}

} // namespace
