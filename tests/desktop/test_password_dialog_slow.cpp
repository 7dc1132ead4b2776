// The passphrase dialog at the vault's real key-derivation cost: the window
// keeps running its progress text while the derivation works, and can't be
// closed meanwhile.
#include "desktop/frm_password.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "support/platform_doubles.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(PasswordDialogSlow, StaysResponsiveDuringRealDerivation) {
  QDir(tvplatform::AppDataDir()).removeRecursively();
  tvtest::TRecordingBoxes messages;
  messages.OnShow = [](const tvtest::TRecordingBoxes::TBox &b) {
    ADD_FAILURE() << "unexpected message: " << b.Text.toStdString();
  };
  tvplatform::SetMessageBoxes(&messages);

  TPasswordForm dlg;
  dlg.show();
  ASSERT_TRUE(dlg.IsNewVault());
  dlg.edtPassword->insert("lange passphrase");
  dlg.edtPasswordConfirm->insert("lange passphrase");

  // Sampled by the user-interface thread while the attempt runs.
  QSet<QString> texts;
  bool closeRefused = true, controlsDisabled = true;
  int samples = 0;
  QTimer sampler;
  sampler.setInterval(50);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    ++samples;
    texts.insert(dlg.lblAttempts->text());
    controlsDisabled = controlsDisabled && !dlg.btnOK->isEnabled() && !dlg.btnCancel->isEnabled() &&
                       !dlg.edtPassword->isEnabled();
    if (samples == 3) {
      dlg.close();
      dlg.reject();
      closeRefused = dlg.isVisible() && dlg.result() == 0;
    }
  });
  sampler.start();
  dlg.btnOK->click();
  sampler.stop();

  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  ASSERT_NE(dlg.Vault(), nullptr);
  EXPECT_EQ(dlg.Vault()->MemoryKB(), 524288u);
  EXPECT_GE(samples, 3);
  EXPECT_TRUE(closeRefused);
  EXPECT_TRUE(controlsDisabled);
  // The progress text changed at least once during the derivation.
  QSet<QString> progress;
  for (const QString &t : texts)
    if (t.startsWith(QString::fromUtf8("\u231B Unlocking vault"))) progress.insert(t);
  EXPECT_GE(progress.size(), 2) << QStringList(texts.values()).join('|').toStdString();
  tvplatform::SetMessageBoxes(nullptr);
}

} // namespace
