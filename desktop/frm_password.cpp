#include "desktop/frm_password.h"
#include "platform/nested_loops.h"

#include "desktop/tv_dialogs.h"
#include "desktop/tv_secretedit.h"

#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/wait_cursor.h"
#include "vault/primitives/tv_argon2.h"
#include "vault/tv_crypto.h"
#include "vault/tv_securemem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <thread>

namespace {

const QString kProgressText = QStringLiteral("\u231B Unlocking vault");

TPasswordForm::TVaultFactory &VaultFactory() {
  static TPasswordForm::TVaultFactory factory;
  return factory;
}

// A label's height for its text, no less than designed.
int LabelHeight(QLabel *label, int designed) {
  return std::max(designed, label->sizeHint().height());
}

} // namespace

void TPasswordForm::SetVaultFactoryForTests(TVaultFactory AFactory) {
  VaultFactory() = std::move(AFactory);
}

TPasswordForm::TPasswordForm(QWidget *AParent) : QDialog(AParent) {
  lblPassword = new QLabel(QStringLiteral("PassPhrase:"), this);
  lblPassword->move(16, 20);
  lblPassword->resize(lblPassword->sizeHint());

  edtPassword = new QLineEdit(this);
  edtPassword->setGeometry(16, 42, 340, 21);

  btnTogglePassword = new QPushButton(QStringLiteral("Toon"), this);
  btnTogglePassword->setGeometry(364, 40, 70, 25);
  btnTogglePassword->setAutoDefault(false);

  lblPasswordConfirm = new QLabel(QStringLiteral("Herhaal PassPhrase:"), this);
  lblPasswordConfirm->move(16, 70);
  lblPasswordConfirm->resize(lblPasswordConfirm->sizeHint());

  edtPasswordConfirm = new QLineEdit(this);
  edtPasswordConfirm->setGeometry(16, 88, 340, 21);

  lblVaultPath = new QLabel(QStringLiteral("Vault-bestand:"), this);
  lblVaultPath->move(16, 80);
  lblVaultPath->resize(lblVaultPath->sizeHint());

  edtVaultPath = new QLineEdit(this);
  edtVaultPath->setGeometry(16, 102, 418, 21);
  edtVaultPath->setReadOnly(true);
  edtVaultPath->setFocusPolicy(Qt::NoFocus);
  edtVaultPath->setBackgroundRole(QPalette::Button);
  {
    QPalette pal = edtVaultPath->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    edtVaultPath->setPalette(pal);
  }

  lblAttempts = new QLabel(QStringLiteral("Pogingen resterend: 3"), this);
  lblAttempts->setGeometry(16, 140, 200, LabelHeight(lblAttempts, 13));

  btnOK = new QPushButton(QStringLiteral("Openen"), this);
  btnOK->setGeometry(260, 155, 80, 30);
  btnOK->setDefault(true);

  btnCancel = new QPushButton(QStringLiteral("Annuleren"), this);
  btnCancel->setGeometry(350, 155, 80, 30);
  btnCancel->setAutoDefault(false);

  // Created after the edits, so that it outlives them when the dialog's
  // children are deleted in order.
  auto *mask = new TStarMaskStyle;
  mask->setParent(this);
  edtPassword->setStyle(mask);
  edtPasswordConfirm->setStyle(mask);
  edtPasswordConfirm->setEchoMode(QLineEdit::Password);

  setTabOrder(edtPassword, btnTogglePassword);
  setTabOrder(btnTogglePassword, edtPasswordConfirm);
  setTabOrder(edtPasswordConfirm, btnOK);
  setTabOrder(btnOK, btnCancel);

  connect(btnTogglePassword, &QPushButton::clicked, this, &TPasswordForm::btnTogglePasswordClick);
  connect(btnOK, &QPushButton::clicked, this, &TPasswordForm::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &TPasswordForm::btnCancelClick);

  resize(450, 200);
  FormCreate();
  // Centred on the screen.
  if (QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

TPasswordForm::~TPasswordForm() {
  // A dialog freed without being closed still leaves no passphrase behind.
  WipePassphraseFields();
}

void TPasswordForm::FormCreate() {
  FAttemptCount = 0;
  FMaxAttempts = 3;
  FVaultPath.clear();
  FIsNewVault = false;
  FSettingsFile = tvplatform::SettingsFilePath();
  edtPassword->setEchoMode(QLineEdit::Password);
  LoadVaultPath();
  UpdateMode();
}

void TPasswordForm::LoadVaultPath() {
  const QString def = tvplatform::JoinPath(tvplatform::AppDataDir(), QStringLiteral("tavik.vault"));
  const tvplatform::IniFile ini(FSettingsFile);
  if (ini.FileExists())
    edtVaultPath->setText(ini.ReadString(QStringLiteral("Vault"), QStringLiteral("Path"), def));
  else
    edtVaultPath->setText(def);
}

void TPasswordForm::SaveVaultPath() {
  tvplatform::IniFile ini(FSettingsFile);
  ini.WriteString(QStringLiteral("Vault"), QStringLiteral("Path"), FVaultPath);
  ini.Save();
}

void TPasswordForm::UpdateMode() {
  const QString path = edtVaultPath->text();
  FIsNewVault = path.isEmpty() || !QFileInfo::exists(path);
  int layout;
  if (FIsNewVault) {
    setWindowTitle(QStringLiteral("Tavik - Vault maken"));
    btnOK->setText(QStringLiteral("Maken"));
    lblAttempts->setVisible(false);
    lblPasswordConfirm->setVisible(true);
    edtPasswordConfirm->setVisible(true);
    layout = 120;
  } else {
    setWindowTitle(QStringLiteral("Tavik - Vault openen"));
    btnOK->setText(QStringLiteral("Openen"));
    lblAttempts->setVisible(true);
    ShowRemainingAttempts();
    lblPasswordConfirm->setVisible(false);
    edtPasswordConfirm->setVisible(false);
    layout = 80;
  }
  lblVaultPath->setVisible(false);
  edtVaultPath->setVisible(false);
  lblAttempts->move(lblAttempts->x(), layout);
  btnOK->move(btnOK->x(), layout + 20);
  btnCancel->move(btnCancel->x(), layout + 20);
  setFixedSize(450, layout + btnOK->height() + 36);
}

void TPasswordForm::ShowRemainingAttempts() {
  lblAttempts->setText(QStringLiteral("Pogingen resterend: %1").arg(FMaxAttempts - FAttemptCount));
}

void TPasswordForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TPasswordForm::FormShow() {
  raise();
  activateWindow();
  edtPassword->setFocus();
  // While the passphrase is typed, the memory of the vault's key derivation
  // is made ready, so the unlock doesn't wait for the system to hand it out;
  // only once the window has painted, so that it never stands empty while
  // the system hands out half a gigabyte.
  FPrepareAfterPaint = true;
}

void TPasswordForm::paintEvent(QPaintEvent *event) {
  QDialog::paintEvent(event);
  if (!FPrepareAfterPaint) return;
  FPrepareAfterPaint = false;
  // Queued: this paint reaches the screen first.
  QTimer::singleShot(0, this, [] { TArgon2BlockMatrix::Prepare(kVaultArgon2MemoryKB); });
}

void TPasswordForm::btnTogglePasswordClick() {
  edtPassword->setEchoMode(edtPassword->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                          : QLineEdit::Password);
}

void TPasswordForm::ShowError(const QString &AText) {
  tvplatform::MessageBoxes().Show(this, QStringLiteral("Fout"), AText, tvplatform::IMessageBox::Icon::Error);
}

void TPasswordForm::btnOKClick() {
  if (FUnlocking) return;
  if (edtPassword->text().trimmed().isEmpty()) {
    ShowError(QStringLiteral("Voer een PassPhrase in."));
    edtPassword->setFocus();
    return;
  }
  if (FIsNewVault && edtPassword->text() != edtPasswordConfirm->text()) {
    ShowError(QStringLiteral("PassPhrases komen niet overeen."));
    edtPasswordConfirm->setFocus();
    edtPasswordConfirm->selectAll();
    return;
  }
  if (edtVaultPath->text().trimmed().isEmpty()) {
    ShowError(QStringLiteral("Geen vault-bestand geconfigureerd."));
    return;
  }

  FUnlocking = true;
  FDotCount = 0;
  lblAttempts->setText(WithDrawableSign(kProgressText, 0x231B, lblAttempts->font()));
  lblAttempts->setVisible(true);
  btnOK->setEnabled(false);
  btnCancel->setEnabled(false);
  edtPassword->setEnabled(false);
  if (!FUnlockTimer) {
    FUnlockTimer = new QTimer(this);
    FUnlockTimer->setInterval(400);
    connect(FUnlockTimer, &QTimer::timeout, this, &TPasswordForm::UnlockTimerTick);
  }
  {
    const tvplatform::WaitCursor hourglass;
    FUnlockTimer->start();
    DoUnlockInThread();
    FUnlockTimer->stop();
  }
  btnOK->setEnabled(true);
  btnCancel->setEnabled(true);
  edtPassword->setEnabled(true);
  FUnlocking = false;

  if (!FVault && FUnlockIsOutOfMemory) {
    ShowError(QStringLiteral("Kan vault niet openen: ") + FUnlockError);
    ShowRemainingAttempts();
    edtPassword->setFocus();
    return;
  }
  if (!FVault) {
    ++FAttemptCount;
    const bool atLimit = FAttemptCount >= FMaxAttempts;
    if (FUnlockIsDecryptError) {
      if (!atLimit) {
        ShowError(QStringLiteral("Verkeerde PassPhrase."));
        ShowRemainingAttempts();
      } else {
        ShowError(QStringLiteral("Te veel mislukte pogingen."));
        done(QDialog::Rejected);
      }
    } else {
      ShowError(QStringLiteral("Kan vault niet openen: ") + FUnlockError);
      if (!atLimit)
        ShowRemainingAttempts();
      else
        done(QDialog::Rejected);
    }
    edtPassword->setFocus();
    return;
  }

  FVaultPath = edtVaultPath->text();
  try {
    SaveVaultPath();
  } catch (const std::exception &e) {
    // The vault is open and its file written; a settings file that can't be
    // written must not take that away. The path is then not remembered.
    ShowError(QString::fromUtf8(e.what()));
  }
  WipePassphraseFields();
  done(QDialog::Accepted);
}

void TPasswordForm::DoUnlockInThread() {
  FUnlockDone.store(false);
  FUnlockError.clear();
  FUnlockIsDecryptError = false;
  FUnlockIsOutOfMemory = false;
  // A private copy, so wiping it can't touch (or miss) the edit's storage.
  const QString typed = edtPassword->text();
  QString Pass(typed.constData(), typed.size());
  const QString VPath = edtVaultPath->text();
  const bool IsNew = FIsNewVault;
  FVault = VaultFactory() ? VaultFactory()() : std::make_unique<TVault>();

  // The thread wakes the nested loop when it is done; the loop keeps the
  // window painting and the progress timer running meanwhile.
  QEventLoop loop;
  std::thread worker;
  try {
    worker = std::thread([&] {
      UnlockThreadProc(VPath, Pass, IsNew);
      FUnlockDone.store(true, std::memory_order_release);
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
  } catch (const std::exception &e) {
    // No thread could be started: a failed attempt like any other.
    FUnlockError = QString::fromUtf8(e.what());
    FVault.reset();
    WipeSecret(Pass);
    return;
  }
  if (!FUnlockDone.load(std::memory_order_acquire)) {
    const tvplatform::NestedLoop nested;
    loop.exec();
  }
  // Returns at once unless the loop was ended from outside (the application
  // quitting), in which case the attempt is still waited for.
  worker.join();
  WipeSecret(Pass);
}

void TPasswordForm::UnlockThreadProc(const QString &VPath, const QString &Pass, bool IsNew) {
  try {
    if (IsNew)
      FVault->NewVault(Pass, VPath);
    else
      FVault->Open(Pass, VPath);
  } catch (const EDecryptionError &e) {
    FUnlockError = QString::fromUtf8(e.what());
    FUnlockIsDecryptError = true;
    FVault.reset();
  } catch (const std::bad_alloc &e) {
    const auto *derivation = dynamic_cast<const EArgon2OutOfMemory *>(&e);
    FUnlockError = derivation ? QStringLiteral("er is niet genoeg geheugen vrij (het openen vraagt %1 MiB). "
                                               "Sluit andere programma's en probeer het opnieuw.")
                                    .arg((derivation->KiB() + 1023) / 1024)
                              : QStringLiteral("er is niet genoeg geheugen vrij. "
                                               "Sluit andere programma's en probeer het opnieuw.");
    FUnlockIsOutOfMemory = true;
    FVault.reset();
  } catch (const std::exception &e) {
    FUnlockError = QString::fromUtf8(e.what());
    FVault.reset();
  } catch (...) {
    FUnlockError = QStringLiteral("onbekende fout");
    FVault.reset();
  }
}

void TPasswordForm::UnlockTimerTick() {
  FDotCount = FDotCount % 3 + 1;
  lblAttempts->setText(WithDrawableSign(kProgressText, 0x231B, lblAttempts->font()) +
                       QString(FDotCount, QLatin1Char('.')));
}

void TPasswordForm::btnCancelClick() {
  WipePassphraseFields();
  done(QDialog::Rejected);
}

void TPasswordForm::WipePassphraseFields() {
  WipeLineEdit(edtPassword);
  WipeLineEdit(edtPasswordConfirm);
}

void TPasswordForm::done(int r) {
  if (FUnlocking) return;
  WipePassphraseFields();
  QDialog::done(r);
}

void TPasswordForm::closeEvent(QCloseEvent *event) {
  if (FUnlocking) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

bool ShowUnlockDialog(std::unique_ptr<TVault> &Vault) {
  Vault.reset();
  TPasswordForm form;
  form.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  {
    const tvplatform::NestedLoop nested;
    if (form.exec() != QDialog::Accepted) return false;
  }
  Vault = form.TakeVault();
  return Vault != nullptr;
}
