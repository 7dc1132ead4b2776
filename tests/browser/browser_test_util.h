// Shared set-up of the tests that drive the browser window on the engine: an
// emptied store with an ad blocker, a cheap new vault, and the window shown
// with its page focused, so that the user's clicks reach the page.
#pragma once

#include "browser/frm_fullbrowser.h"
#include "platform/webview/web_test_support.h"
#include "store/tv_adblock.h"
#include "store/tv_database.h"
#include "store/tv_menuconfig.h"
#include "support/adblock_lists.h"
#include "vault/vault_test_util.h"

#include <QPoint>
#include <QString>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include <memory>

namespace tvtest {

// The user's click on the warning page's trust button, the way the button
// takes one: once it is ready (in view long enough), with the pointer moved
// over it first. False when the button never got ready.
inline bool ClickTrustButton(tvplatform::WebView &AView) {
  if (!WaitFor([&] {
        return RunScript(AView, "String(!!document.querySelector('.trust[data-ready]'))").toString() ==
               "true";
      }))
    return false;
  const QPoint at = ElementCenter(AView, ".trust");
  if (at.isNull()) return false;
  MoveMouse(AView, at - QPoint(20, 0));
  ClickAt(AView, at);
  return true;
}

// Whether Text shows anywhere in the view's page, frames included, as the
// engine's own search finds it; false when the search gives no answer.
inline bool PageShows(tvplatform::WebView &AView, const QString &AText) {
  int matches = -1;
  AView.Page()->findText(AText, {},
                         [&](const QWebEngineFindTextResult &r) { matches = r.numberOfMatches(); });
  WaitFor([&] { return matches >= 0; }, 5000);
  AView.Page()->findText(QString());
  return matches > 0;
}

class BrowserWindowTest : public ::testing::Test {
protected:
  // Empties the store's tables and makes the ad blocker the window will use;
  // the test lists its domains before OpenWindow.
  void PrepareStore() {
    ClearAdBlockTables(db);
    db.ExecSQL(QStringLiteral("DELETE FROM menu_nodes"));
    AppDatabase = &db;
    blocker = std::make_unique<TAdBlocker>(db);
  }
  // A new vault, then the window with the menu model and APick as its
  // credential picker, shown once its view and request filter are in place.
  void OpenWindow(TPickCredentialFn APick) {
    AdBlocker = blocker.get();
    vault = CheapVault();
    vault->NewVault("geheim", vaultDir.Path());

    form = std::make_unique<TFullBrowserForm>();
    FullBrowserForm = form.get();
    form->InitVault(vault.get());
    form->SetMenuConfig(&config);
    form->SetCredentialPicker(std::move(APick));
    ASSERT_TRUE(WaitFor([this] { return form->EdgeBrowser1->WebViewCreated() && form->RequestFilter(); }));
    form->resize(900, 700);
    form->show();
    form->activateWindow();
    form->EdgeBrowser1->FocusPage();
  }
  void TearDown() override {
    form.reset();
    if (vault) vault->WaitForSave();
    AdBlocker = nullptr;
    AppDatabase = nullptr;
  }

  // Runs Script in the page scripts' world and gives its value as text.
  QString Isolated(const QString &script) { return RunScript(*form->EdgeBrowser1, script).toString(); }
  // The decrypted password of the vault's entry I.
  QString PasswordOf(int i) { return vault->DecryptSessionPw(vault->GetEntry(i).Password); }

  TTavikDB db;
  std::unique_ptr<TAdBlocker> blocker;
  TVaultDir vaultDir;
  std::unique_ptr<TVault> vault;
  TMenuConfig config;
  std::unique_ptr<TFullBrowserForm> form;
};

} // namespace tvtest
