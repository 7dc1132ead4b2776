// The passphrase dialog: the only way into the vault. It creates a new vault
// file or opens the existing one at the path that tavik.ini names, with the
// key derivation on a thread of its own so the window keeps painting.
#pragma once

#include "vault/tv_vault.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTimer;

class TPasswordForm : public QDialog {
  Q_OBJECT

public:
  // Makes the vault object of each attempt; tests use it to lower the cost of
  // the key derivation. An empty factory restores plain TVault objects.
  using TVaultFactory = std::function<std::unique_ptr<TVault>()>;
  static void SetVaultFactoryForTests(TVaultFactory AFactory);

  explicit TPasswordForm(QWidget *AParent = nullptr);
  ~TPasswordForm() override;

  QString VaultPath() const { return FVaultPath; }
  bool IsNewVault() const { return FIsNewVault; }
  // The opened vault after a successful attempt; null otherwise.
  TVault *Vault() const { return FVault.get(); }
  // Hands the opened vault to the caller, who owns it from then on.
  std::unique_ptr<TVault> TakeVault() { return std::move(FVault); }

  // Any way out (OK, Cancel, Esc, the title-bar close) wipes both passphrase
  // fields; while an attempt runs the dialog can't be closed.
  void done(int r) override;

public slots:
  void btnTogglePasswordClick();
  void btnOKClick();
  void btnCancelClick();

protected:
  void showEvent(QShowEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  void FormCreate();
  void FormShow();
  void UpdateMode();
  // Runs one attempt on a thread of its own and returns when it has finished,
  // processing events while it waits.
  void DoUnlockInThread();
  void UnlockThreadProc(const QString &VPath, const QString &Pass, bool IsNew);
  void UnlockTimerTick();
  void LoadVaultPath();
  void SaveVaultPath();
  void WipePassphraseFields();
  void ShowError(const QString &AText);
  void ShowRemainingAttempts();

public:
  // The dialog's controls, children of the dialog; public so the tests can
  // drive them as the user does.
  QLabel *lblPassword = nullptr;
  QLineEdit *edtPassword = nullptr;
  QPushButton *btnTogglePassword = nullptr;
  QLabel *lblPasswordConfirm = nullptr;
  QLineEdit *edtPasswordConfirm = nullptr;
  QLabel *lblVaultPath = nullptr;
  QLineEdit *edtVaultPath = nullptr;
  QLabel *lblAttempts = nullptr;
  QPushButton *btnOK = nullptr;
  QPushButton *btnCancel = nullptr;

private:
  int FAttemptCount = 0;
  int FMaxAttempts = 3;
  QString FVaultPath;
  bool FIsNewVault = false;
  QString FSettingsFile;
  std::unique_ptr<TVault> FVault;
  QTimer *FUnlockTimer = nullptr;
  int FDotCount = 0;
  // Written by the unlock thread; the error fields are read only after the
  // done flag has been seen set.
  std::atomic<bool> FUnlockDone{false};
  QString FUnlockError;
  bool FUnlockIsDecryptError = false;
  // The last attempt got no memory: the passphrase was never tried, so it
  // is no failed attempt.
  bool FUnlockIsOutOfMemory = false;
  // True from the start of an attempt until its controls are enabled again.
  bool FUnlocking = false;
  // The key derivation's memory is made ready once the window has painted.
  bool FPrepareAfterPaint = false;
};

// Shows the passphrase dialog modally, on top of other windows. True and the
// opened vault when it ends with OK; false and null otherwise.
bool ShowUnlockDialog(std::unique_ptr<TVault> &Vault);
