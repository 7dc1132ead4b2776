// The entry editor on its own, and as the credential operations show it for a
// credential that the vault does not hold yet.
#include "desktop/credential_test_util.h"
#include "desktop/frm_entry.h"
#include "platform/message_box.h"
#include "support/platform_doubles.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QDir>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <gtest/gtest.h>

#include <vector>

namespace {

using tvtest::CredentialVault;
using tvtest::PlainEntries;
using tvtest::TModalHand;
using tvtest::TPlainEntry;

// Fixture for the editor on its own: it registers a recording message-box double for the length of
// each test, so a test can read every text shown and set expectations on each box as it appears.
class EntryEditor : public ::testing::Test {
protected:
  // The font is set before any dialog is built, so each test measures the editor under the same
  // font. The OnShow check below then runs for every message that any test of this fixture causes.
  void SetUp() override {
    QApplication::setFont(QFont("DejaVu Sans", 9));
    // The editor only ever reports errors.
    messages.OnShow = [](const tvtest::TRecordingBoxes::TBox &b) {
      EXPECT_EQ(b.Caption, "Fout");
      EXPECT_EQ(b.Kind, tvplatform::IMessageBox::Icon::Error);
    };
    tvplatform::SetMessageBoxes(&messages);
  }
  // The double is a member and is destroyed after TearDown, so the global pointer is cleared here
  // to keep it from outliving the object.
  void TearDown() override { tvplatform::SetMessageBoxes(nullptr); }
  tvtest::TRecordingBoxes messages;
};

// Shows the dialog and checks its title, its size and each control's place and text, then the spin
// range, the defaults and the masking. It saves a screenshot and ends by toggling the password's
// echo mode.
TEST_F(EntryEditor, LayoutAsDesigned) {
  TEntryForm dlg;
  dlg.SetEntryData("Mijn bank", "https://www.bank.nl/inloggen", "anna@voorbeeld.nl", "geheim123");
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Entry bewerken");
  EXPECT_EQ(dlg.size(), QSize(450, 380));

  const struct {
    QWidget *control;
    QRect place; // an empty size: only the position is designed
    QString text;
  } controls[] = {
      {dlg.lblName, {16, 16, 0, 0}, "Naam:"},
      {dlg.edtName, {16, 36, 418, 21}, ""},
      {dlg.lblURL, {16, 70, 0, 0}, "URL:"},
      {dlg.edtURL, {16, 90, 418, 21}, ""},
      {dlg.lblUsername, {16, 124, 0, 0}, "Gebruiker:"},
      {dlg.edtUsername, {16, 144, 418, 21}, ""},
      {dlg.lblPassword, {16, 178, 0, 0}, "Wachtwoord:"},
      {dlg.edtPassword, {16, 198, 340, 21}, ""},
      {dlg.btnTogglePassword, {364, 196, 70, 25}, "Toon"},
      {dlg.btnGenerate, {16, 236, 100, 25}, "Genereer"},
      {dlg.lblLength, {130, 240, 0, 0}, "Lengte:"},
      {dlg.spinLength, {186, 236, 70, 22}, ""},
      {dlg.chkUppercase, {16, 275, 0, 0}, "A-Z"},
      {dlg.chkLowercase, {120, 275, 0, 0}, "a-z"},
      {dlg.chkDigits, {224, 275, 0, 0}, "0-9"},
      {dlg.chkSymbols, {328, 275, 0, 0}, "Symbolen"},
      {dlg.btnSave, {270, 330, 80, 30}, "Opslaan"},
      {dlg.btnCancel, {360, 330, 80, 30}, "Annuleren"},
  };
  for (const auto &c : controls) {
    SCOPED_TRACE(c.control->metaObject()->className() + (" " + c.text.toStdString()));
    // A zero-size rect compares only the position. For example, lblName {16,16,0,0} checks pos()
    // == (16,16), while edtName compares the whole 418x21 geometry.
    if (c.place.isEmpty())
      EXPECT_EQ(c.control->pos(), c.place.topLeft());
    else
      EXPECT_EQ(c.control->geometry(), c.place);
    // Line edits and the spin box are neither a label nor a button, so their empty text column is
    // never compared. Check boxes count as buttons, so their texts are checked.
    if (auto *label = qobject_cast<QLabel *>(c.control)) {
      EXPECT_EQ(label->text(), c.text);
    }
    if (auto *button = qobject_cast<QAbstractButton *>(c.control)) {
      EXPECT_EQ(button->text(), c.text);
    }
  }
  EXPECT_EQ(dlg.spinLength->minimum(), 8);
  EXPECT_EQ(dlg.spinLength->maximum(), 64);
  EXPECT_EQ(dlg.spinLength->value(), 16);
  for (QCheckBox *box : {dlg.chkUppercase, dlg.chkLowercase, dlg.chkDigits, dlg.chkSymbols})
    EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(dlg.btnSave->isDefault());
  EXPECT_EQ(dlg.edtPassword->echoMode(), QLineEdit::Password);
  // The mask character is read from the style's hint for this very widget, so it must come out as
  // '*'.
  EXPECT_EQ(
      dlg.edtPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, dlg.edtPassword),
      '*');
  // The artifacts folder is created first, since save() fails when its folder is missing.
  QDir().mkpath(tvtest::ArtifactsDir());
  EXPECT_TRUE(dlg.grab().save(QDir(tvtest::ArtifactsDir()).filePath("entry_editor.png")));

  // Each click flips the echo mode, so two clicks bring the field back to Password.
  dlg.btnTogglePassword->click();
  EXPECT_EQ(dlg.edtPassword->echoMode(), QLineEdit::Normal);
  dlg.btnTogglePassword->click();
  EXPECT_EQ(dlg.edtPassword->echoMode(), QLineEdit::Password);
}

// Each case builds a fresh dialog whose password is "oud". A length of 100 is clamped to 64 and a
// length of 3 is raised to 8, which the patterns' counts reflect. With no set checked the click is
// refused with one message and the old password stays masked. A generated password is shown in
// plain text.
TEST_F(EntryEditor, GenerateFollowsTheChosenSetsAndLength) {
  const struct {
    bool upper, lower, digits, symbols;
    int length;      // as typed; the spin edit keeps it within 8 .. 64
    QString pattern; // empty: refused
  } cases[] = {
      {false, false, false, false, 16, ""},
      {false, false, true, false, 8, "^[0-9]{8}$"},
      {true, false, false, false, 100, "^[A-Z]{64}$"},
      {false, true, false, true, 3, "^[a-z!@#$%^&*()\\-_=+\\[\\]{}|;:,.<>?]{8}$"},
      {true, true, true, true, 16, "^[A-Za-z0-9!@#$%^&*()\\-_=+\\[\\]{}|;:,.<>?]{16}$"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pattern.toStdString());
    TEntryForm dlg;
    dlg.SetEntryData("n", "u", "g", "oud");
    dlg.chkUppercase->setChecked(c.upper);
    dlg.chkLowercase->setChecked(c.lower);
    dlg.chkDigits->setChecked(c.digits);
    dlg.chkSymbols->setChecked(c.symbols);
    dlg.spinLength->setValue(c.length);
    // Cleared so that Texts() holds only what this click showed.
    messages.Shown.clear();
    dlg.btnGenerate->click();
    if (c.pattern.isEmpty()) {
      EXPECT_EQ(messages.Texts(), QStringList{"Selecteer minstens een tekenset."});
      EXPECT_EQ(dlg.GetPassword(), "oud");
      EXPECT_EQ(dlg.edtPassword->echoMode(), QLineEdit::Password);
    } else {
      EXPECT_TRUE(messages.Texts().isEmpty());
      EXPECT_TRUE(QRegularExpression(c.pattern).match(dlg.GetPassword()).hasMatch())
          << dlg.GetPassword().toStdString();
      EXPECT_EQ(dlg.edtPassword->echoMode(), QLineEdit::Normal);
    }
  }
}

// Blank names of spaces or tabs count as missing. Each refused save keeps the dialog open and puts
// focus on the name field.
TEST_F(EntryEditor, SaveNeedsANameCancelDoesNot) {
  TEntryForm dlg;
  dlg.show();
  for (const QString &blank : {QString(), QString("   "), QString(" \t ")}) {
    dlg.edtName->setText(blank);
    // Focus goes elsewhere first, so the check below proves that Save moved it to the name field.
    dlg.edtURL->setFocus();
    messages.Shown.clear();
    dlg.btnSave->click();
    EXPECT_EQ(messages.Texts(), QStringList{"Naam is verplicht."});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.focusWidget(), dlg.edtName);
  }

  // The texts come back as typed.
  dlg.SetEntryData("  Bank ", " bank.nl", "anna ", " pw ");
  dlg.btnSave->click();
  // The last blank name's message was never cleared, so a count of one means the valid save added
  // no message.
  EXPECT_TRUE(messages.Texts().size() == 1);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.GetName(), "  Bank ");
  EXPECT_EQ(dlg.GetURL(), " bank.nl");
  EXPECT_EQ(dlg.GetUsername(), "anna ");
  EXPECT_EQ(dlg.GetPassword(), " pw ");

  // Shown again after the save: Cancel closes it with an empty name and sets the result to
  // Rejected.
  dlg.show();
  dlg.edtName->clear();
  dlg.btnCancel->click();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// A credential the vault does not hold: the editor decides.
class NewCredential : public CredentialVault {
protected:
  // Registers the recording boxes after the base set-up and seeds the vault with the one stored
  // entry.
  void SetUp() override {
    CredentialVault::SetUp();
    tvplatform::SetMessageBoxes(&messages);
    Seed({stored});
  }
  void TearDown() override { tvplatform::SetMessageBoxes(nullptr); }

  const TPlainEntry stored{"Bank", "https://www.bank.nl/", "anna", "pw-a", "Geld", ""};
  tvtest::TRecordingBoxes messages;
  QWidget owner;
};

// The hand acts on the modal editor when it opens and counts how often that happens. It checks the
// prefilled values, edits the name and URL, and saves. The vault in memory and on disk must then
// both hold the stored entry plus the edited one, and no editor may remain as a child of the
// owner.
TEST_F(NewCredential, SavedAsEditedInTheEditor) {
  TModalHand hand([](QDialog &d) {
    auto &dlg = dynamic_cast<TEntryForm &>(d);
    EXPECT_EQ(dlg.windowTitle(), "Credential opslaan");
    EXPECT_EQ(dlg.GetName(), "Inloggen - Bank");
    EXPECT_EQ(dlg.GetURL(), "https://www.bank.nl/login");
    EXPECT_EQ(dlg.GetUsername(), "Anna");
    EXPECT_EQ(dlg.GetPassword(), "pw-a");
    dlg.edtName->setText("Bank (zakelijk)");
    dlg.edtURL->setText("www.bank.nl");
    dlg.btnSave->click();
  });
  // Only the letter case of the user name differs: another credential.
  SaveNewCredential(Open(), &owner, "Inloggen - Bank", "https://www.bank.nl/login", "Anna", "pw-a", "login");
  EXPECT_EQ(hand.Shown, 1);
  const std::vector<TPlainEntry> expected{stored,
                                          {"Bank (zakelijk)", "www.bank.nl", "Anna", "pw-a", "", "login"}};
  EXPECT_EQ(PlainEntries(*vault), expected);
  EXPECT_EQ(OnDisk(), expected);
  EXPECT_TRUE(owner.findChildren<TEntryForm *>().isEmpty());
}

// Each way of ending the editor, whether Cancel, Esc or Save after the lock, must leave the
// entries exactly as they were taken before the first case.
TEST_F(NewCredential, NothingAddedWhenCancelledOrLockedMeanwhile) {
  const auto before = PlainEntries(*vault);
  const struct {
    const char *what;
    std::function<void(QDialog &)> act;
  } cases[] = {
      {"Annuleren", [](QDialog &d) { dynamic_cast<TEntryForm &>(d).btnCancel->click(); }},
      {"Esc", [](QDialog &d) { d.reject(); }},
      {"locked while open",
       [this](QDialog &d) {
         // The lock is taken while the editor is open, just before Save is clicked, so the save
         // must add nothing.
         unlocked = false;
         dynamic_cast<TEntryForm &>(d).btnSave->click();
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Unlocked is reset for each case, because the third case clears it.
    unlocked = true;
    TModalHand hand(c.act);
    SaveNewCredential(Open(), &owner, "Nieuw", "nieuw.nl", "bert", "pw-b", "");
    EXPECT_EQ(hand.Shown, 1);
    ExpectUntouched(before);
    EXPECT_TRUE(owner.findChildren<TEntryForm *>().isEmpty());
  }
}

} // namespace
