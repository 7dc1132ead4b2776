// The credential entry editor: a dialog to check and edit a credential before
// it is saved, with a password generator.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TEntryForm : public QDialog {
  Q_OBJECT
public:
  explicit TEntryForm(QWidget *AOwner = nullptr);
  // Wipes the password edit, so a freed editor leaves no password behind.
  ~TEntryForm() override;

  // Fills the four edits.
  void SetEntryData(const QString &AName, const QString &AURL, const QString &AUsername,
                    const QString &APassword);
  // The edits' texts, untrimmed. The password is the caller's to wipe.
  QString GetName() const;
  QString GetURL() const;
  QString GetUsername() const;
  QString GetPassword() const;

public slots:
  void btnTogglePasswordClick();
  void btnGenerateClick();
  void btnSaveClick();
  void btnCancelClick();

private:
  void FormCreate();

public:
  // The dialog's controls, children of the dialog; public so the tests can
  // drive them as the user does.
  QLabel *lblName = nullptr;
  QLineEdit *edtName = nullptr;
  QLabel *lblURL = nullptr;
  QLineEdit *edtURL = nullptr;
  QLabel *lblUsername = nullptr;
  QLineEdit *edtUsername = nullptr;
  QLabel *lblPassword = nullptr;
  QLineEdit *edtPassword = nullptr;
  QPushButton *btnTogglePassword = nullptr;
  QPushButton *btnGenerate = nullptr;
  QLabel *lblLength = nullptr;
  QSpinBox *spinLength = nullptr;
  QCheckBox *chkUppercase = nullptr;
  QCheckBox *chkLowercase = nullptr;
  QCheckBox *chkDigits = nullptr;
  QCheckBox *chkSymbols = nullptr;
  QPushButton *btnSave = nullptr;
  QPushButton *btnCancel = nullptr;
};
