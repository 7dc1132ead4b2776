// The settings window: its layout and sections, the passphrase change, the
// moves of the vault and the database, the protection switches, and what the
// menu window does with the results once the dialog has closed. Text is
// measured in DejaVu Sans so sizes match everywhere.
#include "desktop/frm_main_registry.h"
#include "desktop/frm_password.h"
#include "desktop/frm_settings.h"
#include "desktop/tv_contextmenu.h"
#include "desktop/tv_setup.h"
#include "desktop/tv_startup.h"
#include "platform/file_dialogs.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "store/tv_adblock.h"
#include "store/tv_cookieconsent.h"
#include "store/tv_database.h"
#include "support/platform_doubles.h"
#include "support/test_support.h"
#include "vault/tv_vault.h"
#include "vault/vault_test_util.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

using Icon = tvplatform::IMessageBox::Icon;

namespace {

using tvtest::TRecordingBoxes;
using TShown = TRecordingBoxes::TBox;

// Answers the file dialogs from a queue (nothing: the user cancels) and
// records what each one was asked to show.
class TScriptedDialogs final : public tvplatform::IFileDialogs {
public:
  // Open and save requests share Next and differ only by the flag, so Asked records both kinds in
  // call order.
  std::optional<QString> OpenFile(QWidget *, const tvplatform::FileDialogOptions &o) override {
    return Next(false, o);
  }
  std::optional<QString> SaveFile(QWidget *, const tvplatform::FileDialogOptions &o) override {
    return Next(true, o);
  }
  // Answered front first. An empty queue or a queued nullopt both act as a cancelled dialog.
  std::deque<std::optional<QString>> Answers;
  struct TAsked {
    bool Save;
    tvplatform::FileDialogOptions Options;
  };
  // Grows on every request, cancelled ones included. Two cancels followed by two answers leave
  // four entries, with the answered ones at indices 2 and 3.
  std::vector<TAsked> Asked;

private:
  std::optional<QString> Next(bool save, const tvplatform::FileDialogOptions &o) {
    // Recorded before the queue is checked, so a cancel is still logged with its options.
    Asked.push_back({save, o});
    if (Answers.empty()) return std::nullopt;
    std::optional<QString> a = Answers.front();
    Answers.pop_front();
    return a;
  }
};

// The passphrase of the vault made in SetUp. Its inner blank lets tests tell the exact text from a
// trimmed form.
const QString kOldPass = QStringLiteral("oud geheim");

// Matches the whole button text exactly. Callers dereference the result at once, so the label must
// match.
QPushButton *FindButton(QWidget *panel, const QString &text) {
  for (QPushButton *b : panel->findChildren<QPushButton *>())
    if (b->text() == text) return b;
  return nullptr;
}

bool AllZero(const QString &s) {
  // An empty string counts as not zeroed, so a copy that lost its characters instead of having
  // them overwritten fails the check.
  return !s.isEmpty() && std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() == 0; });
}

void WriteFile(const QString &path, const QByteArray &content) {
  // Creates the parent folder first. The ASSERT only returns from this helper, so callers go on
  // after a failed open.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
}

// The fixture swaps every platform service for a double and builds the stores, the vault and, on
// request, the form. TearDown undoes the setup in reverse order.
class SettingsTest : public ::testing::Test {
public:
  void SetUp() override {
    // With a substitute family and a fixed 9-point font, the layout test can compute its expected
    // sizes from the same font's metrics.
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    ASSERT_TRUE(Home.isValid());
    // Saves the variable and points it into the temporary home, so settings files and the rules
    // file land there; TearDown restores the old value.
    FOldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home.filePath(QStringLiteral("config"))));
    tvplatform::SetRegistry(&Registry);
    tvplatform::SetMessageBoxes(&Boxes);
    tvplatform::SetFileDialogs(&Dialogs);
    // A 2000 by 2000 work area is large enough for the closed form to fit at its base width of
    // 500.
    TSettingsForm::SetWorkAreaForTests(QRect(0, 0, 2000, 2000));

    // The database comes first because the blocker and the consent store both take it by
    // reference; TearDown frees them in reverse.
    Db = std::make_unique<TTavikDB>();
    Blocker = std::make_unique<TAdBlocker>(*Db);
    MakeConsent();
    Vault = tvtest::CheapVault();
    VaultPath = Home.filePath(QStringLiteral("vaults/tavik.vault"));
    // The vaults folder must exist before NewVault writes the file into it.
    QDir().mkpath(QFileInfo(VaultPath).absolutePath());
    Vault->NewVault(kOldPass, VaultPath);
  }

  void TearDown() override {
    // The form goes first because it was handed raw pointers to the stores, which are freed next.
    Form.reset();
    Consent.reset();
    Blocker.reset();
    Db.reset();
    // An empty rectangle clears the work-area override for the next test.
    TSettingsForm::SetWorkAreaForTests(QRect());
    tvplatform::SetFileDialogs(nullptr);
    tvplatform::SetMessageBoxes(nullptr);
    tvplatform::SetRegistry(nullptr);
    qputenv("XDG_CONFIG_HOME", FOldConfig);
  }

  QString RulesPath() const { return Home.filePath(QStringLiteral("config/tavik/consent_rules.json")); }

  // Replaces the consent store, so a test can rebuild it after changing the rules file.
  void MakeConsent() { Consent = std::make_unique<TCookieConsent>(*Db, RulesPath()); }
  // Raw pointers: the fixture's unique_ptrs must outlive every form or host given these.
  TSettingsStores Stores() const { return {Blocker.get(), Consent.get(), Db.get()}; }
  TOpenVaultFn OpenVault() {
    // Reads Vault each time it is called, so a test that replaces Vault is seen by later calls.
    return [this] { return Vault.get(); };
  }

  TSettingsForm &MakeForm(bool startup = false, bool context = false, int fontSize = 9) {
    // Assigning to Form destroys any form made earlier in the same test.
    Form = std::make_unique<TSettingsForm>(nullptr, startup, context, fontSize, OpenVault(), Stores());
    return *Form;
  }

  // A click on a section header, as the user makes it.
  void ClickHeader(int index) {
    TSectionHeaderLabel *header = Form->FSectionHeaders[index];
    const QPointF at(4, 4);
    // Sends both a press and a release so the header sees a complete click. processEvents then
    // runs anything posted in response.
    QMouseEvent press(QEvent::MouseButtonPress, at, header->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, header->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(header, &press);
    QApplication::sendEvent(header, &release);
    QCoreApplication::processEvents();
  }

  void Open(int index) {
    // Clicks only when the section is not already open, because clicking the open header closes
    // it.
    if (Form->ActiveSection() != index) Form->SectionHeaderClick(Form->FSectionHeaders[index]);
  }

  void TypePassphrases(const QString &oldPass, const QString &newPass, const QString &confirm) {
    Form->FEdtOldPass->setText(oldPass);
    Form->FEdtNewPass->setText(newPass);
    Form->FEdtConfirmPass->setText(confirm);
  }

  void Screenshot(const QString &name) {
    // The form must be shown for grab to render it as it appears on screen.
    Form->show();
    QCoreApplication::processEvents();
    QDir().mkpath(tvtest::ArtifactsDir());
    EXPECT_TRUE(Form->grab().save(QDir(tvtest::ArtifactsDir()).filePath(name)));
  }

  QTemporaryDir Home;
  QByteArray FOldConfig;
  tvplatform::MemoryRegistry Registry;
  TRecordingBoxes Boxes;
  TScriptedDialogs Dialogs;
  std::unique_ptr<TTavikDB> Db;
  std::unique_ptr<TAdBlocker> Blocker;
  std::unique_ptr<TCookieConsent> Consent;
  std::unique_ptr<TVault> Vault;
  QString VaultPath;
  std::unique_ptr<TSettingsForm> Form;
};

// In section order: 2 is the passphrase, 3 and 4 are the moves, 5 the file locations and 6 the
// protection section.
const char *const kTitles[] = {
    "Bladwijzers importeren", "Wachtwoorden importeren", "PassPhrase wijzigen", "Vault verplaatsen",
    "Database verplaatsen",   "Bestandslocaties",        "Bescherming"};

// ---- layout ----------------------------------------------------------------------

TEST_F(SettingsTest, BuildsClosedWithTheMeasuresOfTheFont) {
  TSettingsForm &f = MakeForm(true, false);
  const int fh = QFontInfo(f.font()).pixelSize();
  // W is the content width, the 500-pixel form minus 24-pixel margins on both sides. Edits are the
  // font's pixel size plus 10 high and buttons plus 16; a 12-pixel font gives 22 and 28.
  const int W = 500 - 48, E = fh + 10, B = fh + 16;
  const QFontMetrics fm(f.font());
  EXPECT_EQ(f.windowTitle(), "Instellingen");
  EXPECT_EQ(f.font().pointSize(), 9);
  EXPECT_EQ(f.FormWidth(), 500);
  EXPECT_EQ(f.width(), 500);
  EXPECT_EQ(f.minimumSize(), f.maximumSize()); // not resizable
  EXPECT_EQ(f.ActiveSection(), -1);

  // The first header sits at y 12, and each later one follows the one above by that one's height
  // plus 4.
  int y = 12;
  for (int i = 0; i < TSettingsForm::kSectionCount; ++i) {
    TSectionHeaderLabel *h = f.FSectionHeaders[i];
    EXPECT_EQ(h->text(), QStringLiteral("\u25B6 ") + QString::fromUtf8(kTitles[i]));
    EXPECT_EQ(h->pos(), QPoint(24, y)) << i;
    EXPECT_EQ(h->font().pointSize(), 10);
    EXPECT_EQ(h->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(f.FSectionPanels[i]->isVisibleTo(&f));
    y += h->height() + 4;
  }
  // An extra 8 pixels separate the last header from the startup box.
  y += 8;
  EXPECT_EQ(f.FChkStartup->text(), "Tavik gelijk opstarten bij het starten van Windows");
  EXPECT_EQ(f.FChkContextMenu->text(), "Tavik aan contextmenu van Verkenner toevoegen");
  EXPECT_TRUE(f.StartupChecked());
  EXPECT_FALSE(f.ContextMenuChecked());
  EXPECT_EQ(f.FChkStartup->geometry(), QRect(24, y, W, fm.height() + 8));
  y += f.FChkStartup->height() + 4;
  EXPECT_EQ(f.FChkContextMenu->y(), y);
  y += f.FChkContextMenu->height() + 12;
  // The close button is its text advance plus 32 wide and sits 24 from the right edge. An advance
  // of 50 gives width 82 at x 394.
  const int closeWidth = fm.horizontalAdvance(QStringLiteral("Sluiten")) + 32;
  EXPECT_EQ(f.FBtnClose->text(), "Sluiten");
  EXPECT_EQ(f.FBtnClose->geometry(), QRect(500 - closeWidth - 24, y, closeWidth, B));
  EXPECT_TRUE(f.FBtnClose->isDefault());
  // The form ends 16 pixels below the close button.
  EXPECT_EQ(f.height(), y + B + 16);
  // Centred in the work area.
  EXPECT_EQ(f.pos(), QPoint((2000 - 500) / 2, (2000 - f.height()) / 2));

  // The passphrase section: three locked fields and the two buttons.
  for (QLineEdit *e : {f.FEdtOldPass, f.FEdtNewPass, f.FEdtConfirmPass}) {
    EXPECT_EQ(e->size(), QSize(W, E));
    EXPECT_EQ(e->x(), 24);
    EXPECT_TRUE(e->isReadOnly());
    EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    // The masking style reports U+2022, a bullet, as the password character.
    EXPECT_EQ(e->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, e), 0x2022);
    // While locked, the fields take the button colour; ChangePassphraseClick gives them the normal
    // base colour back.
    EXPECT_EQ(e->palette().color(QPalette::Base), f.palette().color(QPalette::Button));
  }
  EXPECT_EQ(f.FBtnPassChange->text(), "Wijzigen");
  EXPECT_TRUE(f.FBtnPassChange->isEnabled());
  EXPECT_EQ(f.FBtnPassApply->text(), "Wijziging doorvoeren");
  EXPECT_FALSE(f.FBtnPassApply->isEnabled());
  // geometry().right() is the last pixel column, hence the +1 before the 12-pixel gap to the apply
  // button.
  EXPECT_EQ(f.FBtnPassApply->geometry(),
            QRect(f.FBtnPassChange->geometry().right() + 1 + 12, f.FBtnPassChange->y(),
                  fm.horizontalAdvance(QStringLiteral("Wijziging doorvoeren")) + 32, B));

  // The two moves and the file locations.
  EXPECT_EQ(f.FEdtVaultCurrent->text(), VaultPath);
  EXPECT_EQ(f.FEdtDBCurrent->text(), Db->DBPath());
  for (QLineEdit *e : {f.FEdtVaultNew, f.FEdtDBNew}) {
    // The new-path edits leave room for the browse button: its text advance plus 40 comes off W.
    EXPECT_EQ(e->width(), W - fm.horizontalAdvance(QStringLiteral("Bladeren...")) - 40);
    EXPECT_TRUE(e->text().isEmpty());
    EXPECT_TRUE(e->isReadOnly());
  }
  QStringList locations;
  // The locations section holds exactly three read-only paths in this order: the program, the
  // database and the ini file.
  for (QLineEdit *e : f.FSectionPanels[5]->findChildren<QLineEdit *>()) {
    EXPECT_TRUE(e->isReadOnly());
    locations << e->text();
  }
  EXPECT_EQ(locations,
            (QStringList{tvplatform::ProgramExePath(), Db->DBPath(),
                         tvplatform::JoinPath(tvplatform::AppDataDir(), QStringLiteral("tavik.ini"))}));

  // The four file dialogs.
  const struct {
    // Bound by reference to options the form owns, so it stays valid only while f lives.
    const tvplatform::FileDialogOptions &Options;
    const char *Title, *Filter;
    QString Dir, File;
  } dialogs[] = {
      {f.DlgHTML(), "HTML bladwijzerbestand selecteren",
       "HTML bestanden (*.html;*.htm)|*.html;*.htm|Alle bestanden (*.*)|*.*", QDir::homePath(), QString()},
      {f.DlgCSV(), "CSV wachtwoordbestand selecteren", "CSV bestanden (*.csv)|*.csv|Alle bestanden (*.*)|*.*",
       QDir::homePath(), QString()},
      {f.DlgVaultSave(), "Nieuwe locatie voor vault-bestand", "Alle bestanden (*.*)|*.*",
       QFileInfo(VaultPath).absolutePath(), QStringLiteral("tavik.vault")},
      {f.DlgDBSave(), "Nieuwe locatie voor database", "SQLite database (*.db)|*.db|Alle bestanden (*.*)|*.*",
       QFileInfo(Db->DBPath()).absolutePath(), QStringLiteral("tavik.db")},
  };
  for (const auto &d : dialogs) {
    EXPECT_EQ(d.Options.title, d.Title);
    EXPECT_EQ(d.Options.filter, d.Filter);
    EXPECT_EQ(d.Options.initialDir, d.Dir);
    EXPECT_EQ(d.Options.fileName, d.File);
  }
}

TEST_F(SettingsTest, HeaderClicksOpenOneSectionAtATime) {
  TSettingsForm &f = MakeForm();
  // The closed height is the baseline for the growth checks below.
  const int closedHeight = f.height();
  const auto expectOpen = [&](int open) {
    EXPECT_EQ(f.ActiveSection(), open);
    for (int i = 0; i < TSettingsForm::kSectionCount; ++i) {
      const QString arrow = i == open ? QStringLiteral("\u25BC ") : QStringLiteral("\u25B6 ");
      EXPECT_EQ(f.FSectionHeaders[i]->text(), arrow + QString::fromUtf8(kTitles[i]));
      EXPECT_EQ(f.FSectionPanels[i]->isVisibleTo(&f), i == open) << i;
    }
  };
  ClickHeader(2);
  expectOpen(2);
  QWidget *panel = f.FSectionPanels[2];
  // An opened panel starts 4 below its header, and the next header moves to 8 below the panel. The
  // form grows by the panel's height plus 8.
  EXPECT_EQ(panel->y(), f.FSectionHeaders[2]->geometry().bottom() + 1 + 4);
  EXPECT_EQ(panel->width(), 500);
  EXPECT_EQ(f.FSectionHeaders[3]->y(), panel->geometry().bottom() + 1 + 8);
  EXPECT_EQ(f.height(), closedHeight + panel->height() + 8);

  // Clicking the open header closes it, leaving no section open and restoring the closed height.
  ClickHeader(2); // the open one closes: all closed
  expectOpen(-1);
  EXPECT_EQ(f.height(), closedHeight);

  ClickHeader(2);
  // Opening a second section closes the first, so at most one section is open.
  ClickHeader(4); // another one opens and closes the first
  expectOpen(4);
}

TEST_F(SettingsTest, EverySectionLaysOutBelowItsHeader) {
  TSettingsForm &f = MakeForm();
  Screenshot(QStringLiteral("settings_closed.png"));
  for (int i = 0; i < TSettingsForm::kSectionCount; ++i) {
    Open(i);
    QWidget *panel = f.FSectionPanels[i];
    ASSERT_TRUE(panel->isVisibleTo(&f));
    EXPECT_EQ(panel->y(), f.FSectionHeaders[i]->geometry().bottom() + 1 + 4);
    // Every control of the section lies inside its panel.
    for (QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
      EXPECT_TRUE(panel->rect().contains(w->geometry())) << i << " " << w->metaObject()->className();
    Screenshot(QStringLiteral("settings_section_%1.png").arg(i));
  }
}

// While the open window is taller than 80 % of the work area, its width grows by 200 at a time, up
// to 80 % of the area's width. For an 800-wide area the cap is 640.
TEST_F(SettingsTest, TooTallWindowGrowsWiderInStepsThenCentres) {
  const struct {
    QRect Area;
    int Width;
  } cases[] = {
      {QRect(0, 0, 2000, 2000), 500},    // fits at once
      {QRect(100, 50, 1600, 400), 1280}, // 700, 900, 1100, then 80 % of 1600
      {QRect(0, 0, 800, 300), 640},      // never fits: capped and centred anyway
  };
  for (const auto &c : cases) {
    TSettingsForm::SetWorkAreaForTests(c.Area);
    TSettingsForm &f = MakeForm(true, false);
    // Ticked before the protection section opens, so the rebuild that widening causes must carry
    // the box over. Startup was ticked at construction.
    f.FChkContextMenu->setChecked(true);
    Open(6);
    EXPECT_EQ(f.FormWidth(), c.Width) << c.Area.width();
    EXPECT_EQ(f.width(), c.Width);
    EXPECT_EQ(f.ActiveSection(), 6);
    EXPECT_TRUE(f.FSectionPanels[6]->isVisibleTo(&f));
    EXPECT_EQ(f.FSectionPanels[6]->width(), c.Width);
    // The height limit is checked only where the base width fit; in the capped row the window
    // stays too tall.
    if (c.Width == 500) {
      EXPECT_LE(f.height(), c.Area.height() * 80 / 100);
    }
    // Centred even when it does not fit. With the 800 by 300 area and width 640, x is (800 - 640)
    // / 2 = 80.
    EXPECT_EQ(f.pos(), QPoint(c.Area.left() + (c.Area.width() - f.width()) / 2,
                              c.Area.top() + (c.Area.height() - f.height()) / 2));
    // The rebuild keeps the two boxes as the user left them.
    EXPECT_TRUE(f.StartupChecked());
    EXPECT_TRUE(f.ContextMenuChecked());
    if (c.Width == 1280) Screenshot(QStringLiteral("settings_widened.png"));
  }
}

// ---- passphrase --------------------------------------------------------------------

TEST_F(SettingsTest, ChangeUnlocksTheFieldsAndApplyRefusesBadInput) {
  TSettingsForm &f = MakeForm();
  Open(2);
  // Shown so that focus changes are real and focusWidget can be checked.
  f.show();
  f.ChangePassphraseClick();
  for (QLineEdit *e : {f.FEdtOldPass, f.FEdtNewPass, f.FEdtConfirmPass}) {
    EXPECT_FALSE(e->isReadOnly());
    EXPECT_EQ(e->palette().color(QPalette::Base), QApplication::palette(e).color(QPalette::Base));
  }
  EXPECT_TRUE(f.FBtnPassApply->isEnabled());
  EXPECT_FALSE(f.FBtnPassChange->isEnabled());
  EXPECT_EQ(f.focusWidget(), f.FEdtOldPass);

  const struct {
    QString Old, New, Confirm;
    const char *Text;
    Icon Kind;
    QLineEdit *TSettingsForm::*Focus;
  } cases[] = {
      {"", "nieuw", "nieuw", "Vul de oude PassPhrase in.", Icon::Warning, &TSettingsForm::FEdtOldPass},
      {"   ", "nieuw", "nieuw", "Vul de oude PassPhrase in.", Icon::Warning, &TSettingsForm::FEdtOldPass},
      {"fout", "nieuw", "nieuw", "De oude PassPhrase is onjuist.", Icon::Error, &TSettingsForm::FEdtOldPass},
      // Used exactly as typed: surrounding blanks make it another passphrase.
      {" " + kOldPass, "nieuw", "nieuw", "De oude PassPhrase is onjuist.", Icon::Error,
       &TSettingsForm::FEdtOldPass},
      {kOldPass, " \t ", " \t ", "Vul een nieuwe PassPhrase in.", Icon::Warning, &TSettingsForm::FEdtNewPass},
      {kOldPass, "nieuw", "Nieuw", "De nieuwe PassPhrases komen niet overeen.", Icon::Error,
       &TSettingsForm::FEdtConfirmPass},
      {kOldPass, "nieuw", "nieuw ", "De nieuwe PassPhrases komen niet overeen.", Icon::Error,
       &TSettingsForm::FEdtConfirmPass},
  };
  // Empty or blank-only old or new fields give a warning. Wrong text gives an error, and an old
  // passphrase with a leading blank counts as wrong because only the emptiness check ignores
  // blanks.
  for (const auto &c : cases) {
    Boxes.Shown.clear();
    // Focus starts somewhere other than the expected field, so the check proves the form moved it
    // there.
    f.FEdtNewPass->setFocus();
    if (c.Focus == &TSettingsForm::FEdtNewPass) f.FEdtOldPass->setFocus();
    TypePassphrases(c.Old, c.New, c.Confirm);
    // Apply must refuse each row with one box and leave the vault on the old passphrase.
    f.ApplyPassphraseClick();
    ASSERT_EQ(Boxes.Shown.size(), 1u) << c.Text;
    EXPECT_EQ(Boxes.Shown[0].Caption, "Fout");
    EXPECT_EQ(Boxes.Shown[0].Text, c.Text);
    EXPECT_EQ(Boxes.Shown[0].Kind, c.Kind);
    EXPECT_EQ(f.focusWidget(), f.*c.Focus) << c.Text;
    EXPECT_TRUE(f.FBtnPassApply->isEnabled());
    EXPECT_TRUE(Vault->VerifyPassphrase(kOldPass));
  }
}

TEST_F(SettingsTest, ApplyChangesThePassphraseExactlyAsTyped) {
  TSettingsForm &f = MakeForm();
  // Starts with other bytes, so the check proves the callback replaced them.
  std::vector<uint8_t> kept = tvtest::Data("oud");
  // The callback gets the bytes by non-const reference and moves them out.
  f.SetOnPassphraseChanged([&](std::vector<uint8_t> &bytes) { kept = std::move(bytes); });
  Open(2);
  f.ChangePassphraseClick();
  const QString newPass = QStringLiteral("  nieuw geheim ");
  TypePassphrases(kOldPass, newPass, newPass);
  // Seen while the events are processed once before the key derivation.
  QString busyCaption;
  bool busyCursor = false;
  // A zero-delay timer fires during the event processing Apply does before deriving the key, so it
  // sees the busy caption and cursor.
  QTimer::singleShot(0, &f, [&] {
    busyCaption = f.windowTitle();
    busyCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  });
  f.ApplyPassphraseClick();

  EXPECT_EQ(busyCaption, QStringLiteral("Instellingen \u2014 \u231B Locking/Unlocking vault..."));
  EXPECT_TRUE(busyCursor);
  // Afterwards the override cursor and the plain title must both be back.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(f.windowTitle(), "Instellingen");
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Caption, "Succes");
  EXPECT_EQ(Boxes.Shown[0].Text, "PassPhrase is gewijzigd.");
  EXPECT_EQ(Boxes.Shown[0].Kind, Icon::Information);
  // The handed-over bytes are the new passphrase's UTF-8, blanks included.
  EXPECT_EQ(tvtest::Text(kept), newPass.toStdString());
  EXPECT_TRUE(Vault->VerifyPassphrase(newPass));
  // The trimmed form fails, showing no trimming takes place anywhere.
  EXPECT_FALSE(Vault->VerifyPassphrase(newPass.trimmed()));
  // Saved at once: the file opens with the new passphrase only.
  TVault reopened;
  EXPECT_THROW(reopened.Open(kOldPass, VaultPath), std::exception);
  EXPECT_NO_THROW(reopened.Open(newPass, VaultPath));
  // Locked again.
  for (QLineEdit *e : {f.FEdtOldPass, f.FEdtNewPass, f.FEdtConfirmPass}) {
    EXPECT_TRUE(e->text().isEmpty());
    EXPECT_TRUE(e->isReadOnly());
    EXPECT_EQ(e->palette().color(QPalette::Base), f.palette().color(QPalette::Button));
  }
  EXPECT_FALSE(f.FBtnPassApply->isEnabled());
  EXPECT_TRUE(f.FBtnPassChange->isEnabled());
}

TEST_F(SettingsTest, FailedChangeKeepsTheOldPassphraseAndTheTypedFields) {
  TSettingsForm &f = MakeForm();
  bool called = false;
  f.SetOnPassphraseChanged([&](std::vector<uint8_t> &) { called = true; });
  // The vault's folder can't be made: its parent is a regular file.
  WriteFile(Home.filePath(QStringLiteral("plain")), "x");
  // Pointing the vault under a regular file makes the save fail.
  Vault->SetFilePath(Home.filePath(QStringLiteral("plain/tavik.vault")));
  Open(2);
  f.ChangePassphraseClick();
  TypePassphrases(kOldPass, QStringLiteral("nieuw"), QStringLiteral("nieuw"));
  f.ApplyPassphraseClick();

  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Kind, Icon::Error);
  EXPECT_FALSE(Boxes.Shown[0].Text.isEmpty());
  EXPECT_FALSE(called);
  EXPECT_EQ(f.windowTitle(), "Instellingen");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(Vault->VerifyPassphrase(kOldPass));
  // After the failure the typed text stays and both buttons are disabled.
  EXPECT_EQ(f.FEdtNewPass->text(), "nieuw");
  EXPECT_FALSE(f.FBtnPassApply->isEnabled());
  EXPECT_FALSE(f.FBtnPassChange->isEnabled());
}

TEST_F(SettingsTest, EveryWayOutWipesThePassphraseFields) {
  const struct {
    const char *Name;
    // Each way out must zero the typed characters in the edits' shared storage, not just clear the
    // fields.
    std::function<void(SettingsTest &)> Leave;
  } ways[] = {
      {"Sluiten", [](SettingsTest &t) { t.Form->FBtnClose->click(); }},
      {"Esc", [](SettingsTest &t) { t.Form->reject(); }},
      {"title bar", [](SettingsTest &t) { t.Form->close(); }},
      {"rebuild",
       [](SettingsTest &t) {
         // A narrow, short work area makes opening the protection section widen the form and
         // rebuild it, discarding the old fields.
         TSettingsForm::SetWorkAreaForTests(QRect(0, 0, 1000, 300));
         t.Open(6);
       }},
      {"freed unshown", [](SettingsTest &t) { t.Form.reset(); }},
  };
  for (const auto &way : ways) {
    // Reset every pass, because the rebuild row changes the work area.
    TSettingsForm::SetWorkAreaForTests(QRect(0, 0, 2000, 2000));
    TSettingsForm &f = MakeForm();
    Open(2);
    f.show();
    f.ChangePassphraseClick();
    // Heap text, as typing gives (a literal's storage is read-only).
    TypePassphrases(QString::fromUtf8("een"), QString::fromUtf8("twee"), QString::fromUtf8("drie"));
    // Copies that share the edits' storage: they show whether the typed
    // characters themselves were overwritten.
    std::vector<QString> shared{f.FEdtOldPass->text(), f.FEdtNewPass->text(), f.FEdtConfirmPass->text()};
    // Leaving may destroy the form, and the shared copies still have to show zeros afterwards.
    way.Leave(*this);
    for (const QString &s : shared)
      EXPECT_TRUE(AllZero(s)) << way.Name;
    // The fields are checked only while the form and its old-passphrase field still exist.
    if (Form && Form->FEdtOldPass) {
      for (QLineEdit *e : {Form->FEdtOldPass, Form->FEdtNewPass, Form->FEdtConfirmPass})
        EXPECT_TRUE(e->text().isEmpty()) << way.Name;
    }
  }
}

// ---- imports and moves ---------------------------------------------------------------

TEST_F(SettingsTest, ImportButtonsOnlyRememberTheChosenFiles) {
  TSettingsForm &f = MakeForm();
  // Two cancelled dialogs first, so nothing is remembered.
  Dialogs.Answers = {std::nullopt, std::nullopt};
  FindButton(f.FSectionPanels[0], QStringLiteral("Importeren uit HTML..."))->click();
  FindButton(f.FSectionPanels[1], QStringLiteral("Importeren uit CSV..."))->click();
  EXPECT_FALSE(f.BookmarksImported());
  EXPECT_FALSE(f.CSVImported());

  Dialogs.Answers = {QStringLiteral("/x/bookmarks.html"), QStringLiteral("/x/passwords.csv")};
  f.ImportHTMLClick();
  f.ImportCSVClick();
  EXPECT_TRUE(f.BookmarksImported());
  EXPECT_EQ(f.HTMLPath(), "/x/bookmarks.html");
  EXPECT_TRUE(f.CSVImported());
  EXPECT_EQ(f.CSVPath(), "/x/passwords.csv");
  // Cancelled requests are logged too: the two answered dialogs are entries 2 and 3.
  ASSERT_EQ(Dialogs.Asked.size(), 4u);
  EXPECT_FALSE(Dialogs.Asked[2].Save);
  EXPECT_EQ(Dialogs.Asked[2].Options.title, f.DlgHTML().title);
  EXPECT_EQ(Dialogs.Asked[3].Options.title, f.DlgCSV().title);
  // No entries, so choosing a file only stores its path; the import runs after the dialog closes.
  EXPECT_EQ(Vault->EntryCount(), 0);
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(SettingsTest, VaultMoveRefusesTheSamePlaceAndMovesTheFile) {
  TSettingsForm &f = MakeForm();
  const QString dir = QFileInfo(VaultPath).absolutePath();
  WriteFile(Home.filePath(QStringLiteral("plain")), "x");
  const struct {
    QString Chosen;
    const char *Text;
  } refused[] = {
      {QStringLiteral("   "), "Selecteer eerst een nieuwe locatie."},
      {VaultPath.toUpper(), "De nieuwe locatie is hetzelfde als de huidige."},
      {dir + QStringLiteral("/./../vaults//tavik.vault"), "De nieuwe locatie is hetzelfde als de huidige."},
  };
  for (const auto &c : refused) {
    Boxes.Shown.clear();
    f.FEdtVaultNew->setText(c.Chosen);
    f.MoveVaultClick();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Caption, "Fout");
    EXPECT_EQ(Boxes.Shown[0].Text, c.Text);
    EXPECT_EQ(Boxes.Shown[0].Kind, Icon::Warning);
    EXPECT_TRUE(QFileInfo::exists(VaultPath));
  }

  // A failure leaves the vault where it is.
  Boxes.Shown.clear();
  // Its folder can't be made, because plain is a regular file.
  Dialogs.Answers = {Home.filePath(QStringLiteral("plain/tavik.vault"))};
  FindButton(f.FSectionPanels[3], QStringLiteral("Bladeren..."))->click();
  // Browsing asks through the save dialog.
  ASSERT_TRUE(Dialogs.Asked.back().Save);
  EXPECT_EQ(f.FEdtVaultNew->text(), Home.filePath(QStringLiteral("plain/tavik.vault")));
  FindButton(f.FSectionPanels[3], QStringLiteral("Verplaatsen"))->click();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_TRUE(Boxes.Shown[0].Text.startsWith("Fout bij verplaatsen: "));
  EXPECT_GT(Boxes.Shown[0].Text.size(), QStringLiteral("Fout bij verplaatsen: ").size());
  EXPECT_EQ(Boxes.Shown[0].Kind, Icon::Error);
  // After the failure the vault, the current-path field and the file all stay where they were.
  EXPECT_EQ(Vault->FilePath(), VaultPath);
  EXPECT_EQ(f.FEdtVaultCurrent->text(), VaultPath);
  EXPECT_TRUE(QFileInfo::exists(VaultPath));

  Boxes.Shown.clear();
  const QString target = Home.filePath(QStringLiteral("elders/nieuw.vault"));
  Dialogs.Answers = {target};
  f.BrowseVaultClick();
  f.MoveVaultClick();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Caption, "Succes");
  EXPECT_EQ(Boxes.Shown[0].Text, "Vault is verplaatst.");
  EXPECT_EQ(Vault->FilePath(), target);
  EXPECT_FALSE(QFileInfo::exists(VaultPath));
  // The moved file must have mode 0600, readable and writable by its owner only.
  EXPECT_EQ(tvtest::FileMode(target), 0600u);
  EXPECT_EQ(f.FEdtVaultCurrent->text(), target);
  // A successful move clears the chosen path and shows the new place as current.
  EXPECT_TRUE(f.FEdtVaultNew->text().isEmpty());
  TVault reopened;
  EXPECT_NO_THROW(reopened.Open(kOldPass, target));
}

TEST_F(SettingsTest, DatabaseMoveGoesThroughTheStore) {
  TSettingsForm &f = MakeForm();
  const QString oldPath = Db->DBPath();
  WriteFile(Home.filePath(QStringLiteral("plain")), "x");
  const struct {
    QString Chosen;
    const char *Prefix;
    Icon Kind;
  } refused[] = {
      {QString(), "Selecteer eerst een nieuwe locatie.", Icon::Warning},
      {oldPath.toUpper(), "De nieuwe locatie is hetzelfde als de huidige.", Icon::Warning},
      {QFileInfo(oldPath).absolutePath() + QStringLiteral("/.//") + QFileInfo(oldPath).fileName(),
       "De nieuwe locatie is hetzelfde als de huidige.", Icon::Warning},
      {Home.filePath(QStringLiteral("plain/tavik.db")), "Fout bij verplaatsen: ", Icon::Error},
  };
  for (const auto &c : refused) {
    Boxes.Shown.clear();
    f.FEdtDBNew->setText(c.Chosen);
    f.MoveDatabaseClick();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_TRUE(Boxes.Shown[0].Text.startsWith(c.Prefix)) << Boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(Boxes.Shown[0].Kind, c.Kind);
    EXPECT_EQ(Db->DBPath(), oldPath);
    EXPECT_EQ(f.FEdtDBCurrent->text(), oldPath);
    // The stored database location must also stay unchanged after a refusal.
    EXPECT_EQ(TTavikDB::FindDatabasePath(), oldPath);
  }

  Boxes.Shown.clear();
  const QString target = Home.filePath(QStringLiteral("elders/nieuw.db"));
  Dialogs.Answers = {target};
  FindButton(f.FSectionPanels[4], QStringLiteral("Bladeren..."))->click();
  EXPECT_EQ(Dialogs.Asked.back().Options.title, "Nieuwe locatie voor database");
  FindButton(f.FSectionPanels[4], QStringLiteral("Verplaatsen"))->click();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, "Database is verplaatst.");
  EXPECT_EQ(Db->DBPath(), target);
  EXPECT_EQ(f.FEdtDBCurrent->text(), target);
  EXPECT_TRUE(f.FEdtDBNew->text().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(oldPath));
  // After the move, looking up the database finds the new place.
  EXPECT_EQ(TTavikDB::FindDatabasePath(), target);
}

// ---- protection ---------------------------------------------------------------------

TEST_F(SettingsTest, ProtectionShowsStoredStatusAndStoresSwitchesAtOnce) {
  const QDateTime when(QDate(2026, 3, 1), QTime(9, 5));
  // Three host lines for list 0 give the three-domain status.
  Blocker->UpdateListFromData(0, QStringLiteral("0.0.0.0 a.example\n0.0.0.0 b.example\n0.0.0.0 c.example\n"));
  // Writes the update time for list 0's cache key directly; the status shows it as day-month-year
  // hours:minutes.
  auto q = Db->NewQuery(QStringLiteral("UPDATE cache_meta SET last_update = :t WHERE cache_key = :k"));
  q->BindText(QStringLiteral(":t"), FormatStoreTime(when));
  q->BindText(QStringLiteral(":k"), QString::fromLatin1(BlocklistSources[0].CacheKey));
  q->Step();
  q.reset();
  Blocker->SetListEnabled(0, false);
  // List 1 is switched on but never downloaded, so its status still reads not downloaded.
  Blocker->SetListEnabled(1, true);
  Blocker->SetListEnabled(2, false);
  Blocker->SetSponsoredFilterEnabled(false);
  Consent->StoreEnabled(false);

  TSettingsForm &f = MakeForm();
  EXPECT_EQ(f.FLblBlocklistStatus[0]->text(), "  3 domeinen - Laatste update: 01-03-2026 09:05");
  EXPECT_EQ(f.FLblBlocklistStatus[1]->text(), "  Nog niet gedownload");
  EXPECT_EQ(f.FLblBlocklistStatus[2]->text(), "  Nog niet gedownload");
  for (int i = 0; i < TSettingsForm::kBlocklists; ++i) {
    EXPECT_EQ(f.FChkBlocklist[i]->text(), QString::fromUtf8(BlocklistSources[i].Name));
    EXPECT_EQ(f.FChkBlocklist[i]->isChecked(), Blocker->GetListEnabled(i));
    // Status lines are indented to x 44 in 8-point grey.
    EXPECT_EQ(f.FLblBlocklistStatus[i]->x(), 44);
    EXPECT_EQ(f.FLblBlocklistStatus[i]->font().pointSize(), 8);
    EXPECT_EQ(f.FLblBlocklistStatus[i]->palette().color(QPalette::WindowText), QColor(128, 128, 128));
  }
  EXPECT_EQ(f.FChkSponsored->text(), "Verberg gesponsorde producten (Google, Amazon, Bol.com)");
  EXPECT_FALSE(f.FChkSponsored->isChecked());
  EXPECT_EQ(f.FChkConsent->text(), "Cookie-consent automatisch accepteren");
  EXPECT_FALSE(f.FChkConsent->isChecked());

  // Each switch is stored as soon as it is clicked.
  f.FChkBlocklist[0]->click();
  f.FChkBlocklist[1]->click();
  EXPECT_TRUE(Blocker->GetListEnabled(0));
  EXPECT_FALSE(Blocker->GetListEnabled(1));
  EXPECT_EQ(Db->GetMeta(QStringLiteral("blocklist_enabled_0"), QString()), "1");
  EXPECT_EQ(Db->GetMeta(QStringLiteral("blocklist_enabled_1"), QString()), "0");
  f.FChkSponsored->click();
  EXPECT_TRUE(Blocker->SponsoredFilterEnabled());
  EXPECT_EQ(Db->GetMeta(QStringLiteral("sponsored_filter"), QString()), "1");
  f.FChkConsent->click();
  EXPECT_TRUE(Consent->Enabled());
  EXPECT_EQ(Db->GetMeta(QStringLiteral("consent_enabled"), QString()), "1");
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(SettingsTest, ConsentStatusLine) {
  const struct {
    const char *Rules; // nullptr: no rules file
    bool Updated;
    const char *Want;
  } cases[] = {
      {nullptr, false, "  Nog niet gedownload"},
      {"[]", false, "  Nog niet gedownload"},
      // Loaded but never downloaded: the count without a date.
      {R"([{"name":"a"},{"name":"b"}])", false, "  2 regels (autoconsent)"},
      {R"([{"name":"a"},{"name":"b"}])", true, "  2 regels (autoconsent) - Laatste update: 01-03-2026 09:05"},
  };
  for (const auto &c : cases) {
    // Removed each pass, so a row without rules really has no file.
    QFile::remove(RulesPath());
    if (c.Rules) WriteFile(RulesPath(), c.Rules);
    Db->SetMeta(QStringLiteral("consent_rules_updated"),
                c.Updated ? FormatStoreTime(QDateTime(QDate(2026, 3, 1), QTime(9, 5))) : QString());
    // Rebuilt after the file and meta change, because the store reads them when built; MakeForm
    // replaces the previous form.
    MakeConsent();
    EXPECT_EQ(MakeForm().FLblConsentStatus->text(), c.Want) << c.Rules;
  }
}

TEST_F(SettingsTest, UpdateRequestAndTrustedDomains) {
  // Added out of order: the list must show the blocker's own order.
  Blocker->AddToWhitelist(QStringLiteral("b.example"));
  Blocker->AddToWhitelist(QStringLiteral("a.example"));
  TSettingsForm &f = MakeForm();
  QObject *sender = nullptr;
  f.SetOnBlocklistUpdateRequest([&](QObject *s) { sender = s; });
  FindButton(f.FSectionPanels[6], QStringLiteral("Lijsten nu bijwerken"))->click();
  // The handler receives the form as the sender.
  EXPECT_EQ(sender, &f);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Caption, "Bescherming");
  EXPECT_EQ(Boxes.Shown[0].Text, "Blocklists worden op de achtergrond bijgewerkt.");
  EXPECT_EQ(Boxes.Shown[0].Kind, Icon::Information);
  f.SetOnBlocklistUpdateRequest(nullptr);
  f.UpdateListsClick(); // no handler: only the message
  EXPECT_EQ(Boxes.Shown.size(), 2u);

  QStringList shown;
  for (int i = 0; i < f.FLstWhitelist->count(); ++i)
    shown << f.FLstWhitelist->item(i)->text();
  EXPECT_EQ(shown, Blocker->GetWhitelistDomains());
  ASSERT_EQ(shown.size(), 2);

  QPushButton *remove = FindButton(f.FSectionPanels[6], QStringLiteral("Verwijderen"));
  // Nothing is selected, so the remove button changes neither the list nor the blocker.
  remove->click(); // nothing selected: nothing happens
  EXPECT_EQ(f.FLstWhitelist->count(), 2);
  EXPECT_EQ(Blocker->GetWhitelistDomains().size(), 2);

  // Removing row 1 leaves row 0 in both the list and the blocker.
  f.FLstWhitelist->setCurrentRow(1);
  remove->click();
  ASSERT_EQ(f.FLstWhitelist->count(), 1);
  EXPECT_EQ(f.FLstWhitelist->item(0)->text(), shown[0]);
  EXPECT_FALSE(Blocker->IsWhitelisted(shown[1]));
  EXPECT_TRUE(Blocker->IsWhitelisted(shown[0]));
}

// ---- after the dialog closes ------------------------------------------------------------

TEST_F(SettingsTest, RegistrationsChangeOnlyWhenTheirBoxChanged) {
  const struct {
    bool StartupBefore, ContextBefore, ClickStartup, ClickContext;
  } cases[] = {
      {false, false, false, false}, {true, true, false, false}, {false, true, true, false},
      {true, false, false, true},   {false, false, true, true}, {true, true, true, true},
  };
  for (const auto &c : cases) {
    // Sets the starting registrations; startup is toggled only when it differs.
    if (IsStartupEnabled() != c.StartupBefore) ToggleStartup();
    if (c.ContextBefore)
      RegisterContextMenu();
    else
      UnregisterContextMenu();
    // A snapshot of the registry hive to compare with afterwards.
    const QString before = Registry.Hive().Serialize();
    TSettingsHost host;
    host.Vault = OpenVault();
    host.Stores = Stores();
    host.Stores = Stores();
    // Stands in for the modal run: it clicks boxes, rejects and returns 0. Registrations still
    // change, so they follow the boxes, not accept.
    host.ShowModal = [&](TSettingsForm &f) {
      EXPECT_EQ(f.StartupChecked(), c.StartupBefore);
      EXPECT_EQ(f.ContextMenuChecked(), c.ContextBefore);
      if (c.ClickStartup) f.FChkStartup->click();
      if (c.ClickContext) f.FChkContextMenu->click();
      f.reject();
      return 0;
    };
    RunSettingsDialog(host);
    // The expected state is before XOR clicked. Startup on and clicked gives off.
    EXPECT_EQ(IsStartupEnabled(), c.StartupBefore != c.ClickStartup);
    EXPECT_EQ(IsContextMenuRegistered(), c.ContextBefore != c.ClickContext);
    // Untouched boxes must leave the registry byte for byte as it was.
    if (!c.ClickStartup && !c.ClickContext) {
      EXPECT_EQ(Registry.Hive().Serialize(), before);
    }
  }
}

TEST_F(SettingsTest, ResultsApplyAfterClosingInOrder) {
  const QString csv = Home.filePath(QStringLiteral("export.csv"));
  WriteFile(csv, "url,username,password\nhttps://a.example/,anna,geheim1\n");
  const QString settings = Home.filePath(QStringLiteral("config/tavik/tavik.ini"));
  const QString target = Home.filePath(QStringLiteral("elders/tavik.vault"));
  const auto iniVaultPath = [&] {
    return tvplatform::IniFile(settings).ReadString(QStringLiteral("Vault"), QStringLiteral("Path"),
                                                    QString());
  };

  std::vector<QString> log;
  // Every message box appends its caption to the same log as the imports.
  Boxes.OnShow = [&](const TShown &s) { log.push_back(s.Caption); };
  TSettingsHost host;
  host.Vault = OpenVault();
  host.Stores = Stores();
  host.SettingsFile = settings;
  host.ImportFirefoxBookmarks = [&](const QString &path) {
    log.push_back(QStringLiteral("bookmarks ") + path);
  };
  host.ShowModal = [&](TSettingsForm &f) {
    // Consumed in order by the HTML, CSV and vault-save dialogs.
    Dialogs.Answers = {QStringLiteral("/x/bookmarks.html"), csv, target};
    f.ImportHTMLClick();
    f.ImportCSVClick();
    f.BrowseVaultClick();
    f.MoveVaultClick();
    // Nothing imported while the dialog is open; the moved vault's place is
    // recorded at once.
    EXPECT_EQ(Vault->EntryCount(), 0);
    EXPECT_EQ(iniVaultPath(), target);
    // Drops the move's success caption, so the log holds only what runs after the dialog.
    log.clear();
    f.accept();
    return 1;
  };
  RunSettingsDialog(host);
  // The bookmark import first, then the password import with its summary.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "bookmarks /x/bookmarks.html");
  EXPECT_EQ(log[1], "Import");
  // The one CSV row becomes one entry.
  EXPECT_EQ(Vault->EntryCount(), 1);
  EXPECT_EQ(iniVaultPath(), target);

  // Cancelled dialogs and no move: none of the steps run.
  log.clear();
  tvplatform::IniFile ini(settings);
  ini.WriteString(QStringLiteral("Vault"), QStringLiteral("Path"), QStringLiteral("/elsewhere"));
  ini.Save();
  // Both dialogs are cancelled, since the queue is empty, and the run returns 0. No import runs
  // and the ini keeps its planted value.
  host.ShowModal = [&](TSettingsForm &f) {
    f.ImportHTMLClick();
    f.ImportCSVClick();
    return 0;
  };
  RunSettingsDialog(host);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(iniVaultPath(), "/elsewhere");
}

// A vault move records the new place in the settings file before the old
// file goes, so that neither a crash right after "Vault is verplaatst." nor a
// step after the dialog that fails (an import that throws) loses the vault;
// a settings file that can't be written ends the move with the vault where
// the settings file says.
TEST_F(SettingsTest, VaultMoveIsRecordedBeforeTheOldFileGoes) {
  const QString target = Home.filePath(QStringLiteral("elders/mijn.vault"));
  WriteFile(Home.filePath(QStringLiteral("plain")), "x");
  const struct {
    const char *Name;
    QString SettingsFile;
    bool Moves;
  } cases[] = {
      {"settings file written", Home.filePath(QStringLiteral("config/tavik/tavik.ini")), true},
      {"settings file can't be written", Home.filePath(QStringLiteral("plain/tavik.ini")), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(target);
    // A fresh vault at the original place, because the first row moved it away.
    Vault = tvtest::CheapVault();
    Vault->NewVault(kOldPass, VaultPath);
    // Only the writable row seeds the ini; the other row's ini lies under the regular file.
    if (c.Moves) {
      tvplatform::IniFile ini(c.SettingsFile);
      ini.WriteString(QStringLiteral("Vault"), QStringLiteral("Path"), VaultPath);
      ini.Save();
    }
    // Where the next start looks for the vault.
    const auto named = [&] {
      return c.Moves ? tvplatform::IniFile(c.SettingsFile)
                           .ReadString(QStringLiteral("Vault"), QStringLiteral("Path"), QString())
                     : VaultPath;
    };
    const auto opensThere = [&] {
      TVault there;
      try {
        there.Open(kOldPass, named());
        return true;
      } catch (const std::exception &) {
        return false;
      }
    };
    Boxes.Shown.clear();
    TSettingsHost host;
    host.Vault = OpenVault();
    host.Stores = Stores();
    host.SettingsFile = c.SettingsFile;
    // Throws after the dialog, so the run ends in an exception after the move is done.
    host.ImportFirefoxBookmarks = [](const QString &) { throw std::runtime_error("kapot"); };
    host.ShowModal = [&](TSettingsForm &f) {
      Dialogs.Answers = {QStringLiteral("/x/bookmarks.html"), target};
      f.ImportHTMLClick();
      f.BrowseVaultClick();
      f.MoveVaultClick();
      // As a start after a crash now would find it.
      EXPECT_EQ(named(), c.Moves ? target : VaultPath);
      EXPECT_TRUE(opensThere());
      EXPECT_EQ(Vault->FilePath(), named());
      // The old file is gone only when the move was recorded.
      EXPECT_EQ(QFileInfo::exists(VaultPath), !c.Moves);
      EXPECT_EQ(f.FEdtVaultCurrent->text(), c.Moves ? target : VaultPath);
      return 1;
    };
    // The exception from the import passes out of RunSettingsDialog.
    EXPECT_THROW(RunSettingsDialog(host), std::runtime_error);
    // The only box is the move's result; the failing import shows none.
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    if (c.Moves)
      EXPECT_EQ(Boxes.Shown[0].Text, "Vault is verplaatst.");
    else
      EXPECT_TRUE(Boxes.Shown[0].Text.startsWith("Fout bij verplaatsen: "))
          << Boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(named(), c.Moves ? target : VaultPath);
    EXPECT_TRUE(opensThere());
    EXPECT_EQ(Vault->FilePath(), named());
  }
}

// The settings window's move in a process of its own (settings_peer), moving
// the vault back and forth until it is killed: right after the first
// "Vault is verplaatst.", then after ever more moves and a little later each
// time, so that some kills land inside a move. After each a fresh start's
// passphrase dialog offers to open the vault where tavik.ini says, and it
// opens there with its entry.
TEST_F(SettingsTest, KilledDuringOrAfterAVaultMoveTheNextStartFindsTheVault) {
  const QString a = Home.filePath(QStringLiteral("config/tavik/tavik.vault"));
  const QString b = Home.filePath(QStringLiteral("kluis/mijn.vault"));
  {
    // One entry in the vault, and the ini points at a before any round.
    auto v = tvtest::CheapVault();
    v->NewVault(kOldPass, a);
    v->AddEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.nl/"), QStringLiteral("u"),
                QStringLiteral("p"), QString(), QString());
    v->Save();
    tvplatform::IniFile ini(Home.filePath(QStringLiteral("config/tavik/tavik.ini")));
    ini.WriteString(QStringLiteral("Vault"), QStringLiteral("Path"), a);
    ini.Save();
  }
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The peer gets the passphrase and the two places, and moves the vault between them until it
    // is killed.
    peer.start(QDir(qEnvironmentVariable("TAVIK_BIN_DIR")).filePath(QStringLiteral("settings_peer")),
               {kOldPass, a, b});
    // The number of successes to wait for grows every second round: 1, 1, 2, 2, and so on up to 8
    // in round 15.
    const int moves = 1 + round / 2;
    QByteArray out;
    // Reads output in 5-millisecond waits for up to about 60 seconds.
    for (int waited = 0; out.count("Vault is verplaatst.") < moves && waited < 60000; waited += 5) {
      peer.waitForReadyRead(5);
      out += peer.readAllStandardOutput();
    }
    ASSERT_GE(out.count("Vault is verplaatst."), moves) << out.toStdString();
    // After round 0, the kill is delayed by 0, 700, 1400 or 2100 microseconds in turn, so some
    // kills land inside the next move.
    if (round > 0) QThread::usleep(unsigned(round % 4) * 700);
    peer.kill();
    ASSERT_TRUE(peer.waitForFinished(10000));
    out += peer.readAllStandardOutput();
    EXPECT_FALSE(out.contains("Fout")) << out.toStdString();

    // A fresh passphrase form reads the ini; a title other than the create-vault one means it
    // found a vault.
    TPasswordForm start;
    EXPECT_NE(start.windowTitle(), "Tavik - Vault maken");
    const QString named = start.edtVaultPath->text();
    EXPECT_TRUE(named == a || named == b) << named.toStdString();
    TVault there;
    ASSERT_NO_THROW(there.Open(kOldPass, named));
    EXPECT_EQ(there.EntryCount(), 1);
  }
}

// The settings window's move (settings_peer) killed while it writes the copy
// of the vault at the new place, outside the application-data folder, where
// tavik.ini does not yet lead: the next start's clean-up removes that whole
// copy of the vault, and the start finds the vault where it was.
TEST_F(SettingsTest, KilledDuringTheCopyTheNextStartRemovesTheCopy) {
  const QString a = Home.filePath(QStringLiteral("config/tavik/tavik.vault"));
  const QString b = Home.filePath(QStringLiteral("kluis/mijn.vault"));
  // The copy is written under this name before it takes the final name.
  const QString copy = b + QStringLiteral(".tmp");
  {
    auto v = tvtest::CheapVault();
    v->NewVault(kOldPass, a);
    // Large enough for its copy to take a while.
    for (int i = 0; i < 400; ++i)
      v->AddEntry(QStringLiteral("Site %1").arg(i), QStringLiteral("https://site%1.nl/").arg(i),
                  QStringLiteral("u"), QStringLiteral("p"),
                  QString(i % 10 == 0 ? 2000 : 20, QLatin1Char('n')), QString());
    v->Save();
    tvplatform::IniFile ini(Home.filePath(QStringLiteral("config/tavik/tavik.ini")));
    ini.WriteString(QStringLiteral("Vault"), QStringLiteral("Path"), a);
    ini.Save();
  }
  bool caught = false;
  for (int round = 0; round < 20 && !caught; ++round) {
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QDir(qEnvironmentVariable("TAVIK_BIN_DIR")).filePath(QStringLiteral("settings_peer")),
               {kOldPass, a, b});
    ASSERT_TRUE(peer.waitForStarted());
    const QByteArray native = QFile::encodeName(copy);
    struct stat st {};
    // Busy-polls for the temporary file for up to 20 million checks, so the kill follows its
    // appearance as closely as possible.
    for (int polls = 0; polls < 20000000 && ::lstat(native.constData(), &st) != 0; ++polls) {
    }
    peer.kill();
    ASSERT_TRUE(peer.waitForFinished(10000));
    EXPECT_FALSE(peer.readAllStandardOutput().contains("Fout"));
    // The copy may have been renamed into place just before the kill.
    caught = QFileInfo::exists(copy);
    if (!caught) continue;

    // Runs the start's clean-up, which must delete the half-written copy.
    RemoveStaleTemporaries();
    EXPECT_FALSE(QFileInfo::exists(copy));
    TPasswordForm start;
    const QString named = start.edtVaultPath->text();
    // The ini still names the original place, and the vault there has all 400 entries.
    EXPECT_EQ(named, a);
    TVault there;
    ASSERT_NO_THROW(there.Open(kOldPass, named));
    EXPECT_EQ(there.EntryCount(), 400);
  }
  // At least one of the 20 rounds must have killed the peer inside the copy.
  EXPECT_TRUE(caught) << "no kill landed inside the copy";
}

TEST_F(SettingsTest, DialogIsFreedWhenAStepFails) {
  // Becomes null when the form is deleted, so after the throw it shows the dialog was freed.
  QPointer<TSettingsForm> shown;
  TSettingsHost host;
  host.Vault = OpenVault();
  host.Stores = Stores();
  host.ImportFirefoxBookmarks = [](const QString &) { throw std::runtime_error("kapot"); };
  host.ShowModal = [&](TSettingsForm &f) {
    shown = &f;
    Dialogs.Answers = {QStringLiteral("/x/bookmarks.html")};
    f.ImportHTMLClick();
    return 1;
  };
  EXPECT_THROW(RunSettingsDialog(host), std::runtime_error);
  EXPECT_TRUE(shown.isNull());
}

} // namespace
