/*
 * Builds the credential editor in code at fixed pixel positions; the caller fills it with
 * SetEntryData and reads the edits back through the getters once exec returns. The password edit
 * is drawn through a masking style owned by the dialog and is wiped before each new text is put
 * in, after generation and in the destructor. Generate turns the four character-set boxes into a
 * bit mask for GeneratePassword, and Save closes the dialog as accepted only when the name has a
 * visible character.
 */
#include "desktop/frm_entry.h"

#include "desktop/tv_secretedit.h"
#include "platform/message_box.h"
#include "vault/tv_passgen.h"
#include "vault/tv_securemem.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

#include <cstdint>

namespace {

// The name test: blanks and control characters at both ends don't count.
bool IsBlank(const QString &AText) {
  // Any code unit above the space makes the text non-blank, so "" and "\t\n" count as blank while
  // " x " and a lone non-breaking space (U+00A0) do not.
  for (const QChar c : AText)
    if (c.unicode() > u' ') return false;
  return true;
}

QLabel *MakeLabel(const QString &AText, int AX, int AY, QWidget *AParent) {
  auto *label = new QLabel(AText, AParent);
  label->move(AX, AY);
  label->resize(label->sizeHint());
  return label;
}

QLineEdit *MakeEdit(int AX, int AY, int AW, QWidget *AParent) {
  auto *edit = new QLineEdit(AParent);
  edit->setGeometry(AX, AY, AW, 21);
  return edit;
}

QCheckBox *MakeCheck(const QString &AText, int AX, int AY, QWidget *AParent) {
  auto *check = new QCheckBox(AText, AParent);
  check->move(AX, AY);
  check->resize(check->sizeHint());
  // Every set box starts checked, so Generate works before the user touches them.
  check->setChecked(true);
  return check;
}

QPushButton *MakeButton(const QString &AText, int AX, int AY, int AW, int AH, QWidget *AParent) {
  auto *button = new QPushButton(AText, AParent);
  button->setGeometry(AX, AY, AW, AH);
  // With auto-default off, a focused button does not become the default, so Enter in an edit
  // always triggers btnSave.
  button->setAutoDefault(false);
  return button;
}

void ShowError(QWidget *AParent, const QString &AText) {
  tvplatform::MessageBoxes().Show(AParent, QStringLiteral("Fout"), AText,
                                  tvplatform::IMessageBox::Icon::Error);
}

} // namespace

TEntryForm::TEntryForm(QWidget *AOwner) : QDialog(AOwner) {
  setWindowTitle(QStringLiteral("Entry bewerken"));

  lblName = MakeLabel(QStringLiteral("Naam:"), 16, 16, this);
  edtName = MakeEdit(16, 36, 418, this);
  lblURL = MakeLabel(QStringLiteral("URL:"), 16, 70, this);
  edtURL = MakeEdit(16, 90, 418, this);
  lblUsername = MakeLabel(QStringLiteral("Gebruiker:"), 16, 124, this);
  edtUsername = MakeEdit(16, 144, 418, this);
  lblPassword = MakeLabel(QStringLiteral("Wachtwoord:"), 16, 178, this);
  edtPassword = MakeEdit(16, 198, 340, this);
  btnTogglePassword = MakeButton(QStringLiteral("Toon"), 364, 196, 70, 25, this);

  btnGenerate = MakeButton(QStringLiteral("Genereer"), 16, 236, 100, 25, this);
  lblLength = MakeLabel(QStringLiteral("Lengte:"), 130, 240, this);
  spinLength = new QSpinBox(this);
  spinLength->setGeometry(186, 236, 70, 22);
  // The generator is only ever asked for 8 to 64 characters; the spin box clamps anything typed
  // outside that range.
  spinLength->setRange(8, 64);
  spinLength->setValue(16);

  chkUppercase = MakeCheck(QStringLiteral("A-Z"), 16, 275, this);
  chkLowercase = MakeCheck(QStringLiteral("a-z"), 120, 275, this);
  chkDigits = MakeCheck(QStringLiteral("0-9"), 224, 275, this);
  chkSymbols = MakeCheck(QStringLiteral("Symbolen"), 328, 275, this);

  btnSave = MakeButton(QStringLiteral("Opslaan"), 270, 330, 80, 30, this);
  btnSave->setDefault(true);
  btnCancel = MakeButton(QStringLiteral("Annuleren"), 360, 330, 80, 30, this);

  // A child created after the password edit, so it is deleted after it.
  auto *mask = new TStarMaskStyle;
  mask->setParent(this);
  edtPassword->setStyle(mask);

  connect(btnTogglePassword, &QPushButton::clicked, this, &TEntryForm::btnTogglePasswordClick);
  connect(btnGenerate, &QPushButton::clicked, this, &TEntryForm::btnGenerateClick);
  connect(btnSave, &QPushButton::clicked, this, &TEntryForm::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &TEntryForm::btnCancelClick);

  setFixedSize(450, 380);
  // Runs after all the controls exist, so the password edit starts out masked.
  FormCreate();
  // Centred on the screen, also when the menu window owns it.
  if (QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

TEntryForm::~TEntryForm() {
  WipeLineEdit(edtPassword);
}

void TEntryForm::FormCreate() {
  edtPassword->setEchoMode(QLineEdit::Password);
}

void TEntryForm::SetEntryData(const QString &AName, const QString &AURL, const QString &AUsername,
                              const QString &APassword) {
  edtName->setText(AName);
  edtURL->setText(AURL);
  edtUsername->setText(AUsername);
  // The old password's text is wiped before the new one replaces it.
  WipeLineEdit(edtPassword);
  edtPassword->setText(APassword);
}

QString TEntryForm::GetName() const {
  return edtName->text();
}
QString TEntryForm::GetURL() const {
  return edtURL->text();
}
QString TEntryForm::GetUsername() const {
  return edtUsername->text();
}
QString TEntryForm::GetPassword() const {
  return edtPassword->text();
}

void TEntryForm::btnTogglePasswordClick() {
  edtPassword->setEchoMode(edtPassword->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                          : QLineEdit::Password);
}

void TEntryForm::btnGenerateClick() {
  // Each checked box adds its bit; for example, A-Z plus 0-9 gives csUpper | csDigits.
  uint8_t sets = 0;
  if (chkUppercase->isChecked()) sets |= csUpper;
  if (chkLowercase->isChecked()) sets |= csLower;
  if (chkDigits->isChecked()) sets |= csDigits;
  if (chkSymbols->isChecked()) sets |= csSymbols;
  // When no set is chosen, the current password stays as it was and nothing is generated.
  if (sets == 0) {
    ShowError(this, QStringLiteral("Selecteer minstens een tekenset."));
    return;
  }
  QString password = GeneratePassword(spinLength->value(), sets);
  WipeLineEdit(edtPassword);
  edtPassword->setText(password);
  // The local copy is wiped once the edit holds the text, and the echo is switched to Normal so
  // the user sees what was generated.
  WipeSecret(password);
  edtPassword->setEchoMode(QLineEdit::Normal);
}

void TEntryForm::btnSaveClick() {
  // The raw text is tested, so " Mail " passes and is returned untrimmed. A blank name keeps the
  // dialog open with the focus on the name edit.
  if (IsBlank(edtName->text())) {
    ShowError(this, QStringLiteral("Naam is verplicht."));
    edtName->setFocus();
    return;
  }
  done(QDialog::Accepted);
}

void TEntryForm::btnCancelClick() {
  done(QDialog::Rejected);
}
