/*
 * Builds and runs the settings dialog: a column of collapsible sections (the two imports, the
 * passphrase change, the vault and database moves, the file locations and the protection options),
 * then two registration check boxes and a close button, all placed by hand in pixel coordinates.
 * BuildControls creates every control through Track, which records it in FControls; ClearControls
 * deletes them in reverse and nulls every pointer field. LayoutSections stacks the headers and the
 * one open panel, fixes the window size, and rebuilds the dialog wider when it is too tall for the
 * work area. Clicking a header toggles the open section and lays everything out again. The imports
 * and the two registrations only take effect in RunSettingsDialog after the dialog closes, while
 * the passphrase, move and protection controls act on the vault and the stores at once.
 */
#include "desktop/frm_settings.h"
#include "platform/nested_loops.h"

#include "desktop/frm_main_registry.h"
#include "desktop/tv_contextmenu.h"
#include "desktop/tv_csvimport.h"
#include "desktop/tv_dialogs.h"
#include "desktop/tv_secretedit.h"
#include "desktop/tv_setup.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/wait_cursor.h"
#include "store/tv_adblock.h"
#include "store/tv_cookieconsent.h"
#include "store/tv_database.h"
#include "vault/tv_securemem.h"
#include "vault/tv_vault.h"
#include "vault/tv_vaultmove.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTime>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

using Icon = tvplatform::IMessageBox::Icon;

const QString kCaption = QStringLiteral("Instellingen");
// ApplyPassphraseClick shows this title while the key derivation blocks the window; it passes
// through WithDrawableSign together with the hourglass code point.
const QString kBusyCaption = QStringLiteral("Instellingen \u2014 \u231B Locking/Unlocking vault...");
const QString kFout = QStringLiteral("Fout");
const QString kSucces = QStringLiteral("Succes");
// Prefix of a closed section's header; LayoutSections swaps it for kOpen on the active section.
const QString kClosed = QStringLiteral("\u25B6 ");
const QString kOpen = QStringLiteral("\u25BC ");
// The dialog's font and the width of the section contents at x 24.
const QString kFontFamily = QStringLiteral("Segoe UI");
// Left edge of every control. BuildControls takes the content width W as the client width minus
// twice this margin, so a 500-pixel client gives 452.
constexpr int kMargin = 24;

// Function-static, so a rectangle set by SetWorkAreaForTests applies to every form made
// afterwards. An empty rectangle means no override, because WorkArea tests isEmpty.
QRect &WorkAreaOverride() {
  static QRect area;
  return area;
}

// Shows the passphrase character U+2022 in the passphrase edits, whatever
// the platform's own masking character is.
class TBulletMaskStyle final : public QProxyStyle {
public:
  // The passphrase edits get this style through FPassStyle. Every hint other than the password
  // character goes to the base style unchanged.
  int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                QStyleHintReturn *returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Whether the text is empty once trimmed, without making a trimmed copy of
// what may be a passphrase.
bool IsBlank(const QString &S) {
  // An empty string counts as blank, because all_of over an empty range is true, so both "" and "
  // " are rejected.
  return std::all_of(S.cbegin(), S.cend(), [](QChar c) { return c.isSpace(); });
}

// A copy with storage of its own, so that wiping an edit can't change it.
QString DeepCopy(const QString &S) {
  return QString(S.constData(), S.size());
}

// An edit's background: the button face (read-only) or the window colour
// of an edit that takes input.
void SetEditColor(QLineEdit *edit, bool buttonFace) {
  // QApplication::palette(edit) gives the default palette for the edit's class, so the colour
  // comes from the standard palette and not from one already changed here. Only the Base role is
  // replaced; the rest of the edit's palette is kept.
  const QPalette standard = QApplication::palette(edit);
  QPalette pal = edit->palette();
  pal.setColor(QPalette::Base, standard.color(buttonFace ? QPalette::Button : QPalette::Base));
  edit->setPalette(pal);
}

// Times after the zero date of the stored values count as known.
bool IsKnownTime(const QDateTime &t) {
  static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
  return t.isValid() && t > zero;
}

// Day, month and four-digit year, then hours and minutes with no seconds.
QString FormatStatusTime(const QDateTime &t) {
  return t.toString(QStringLiteral("dd-MM-yyyy hh:mm"));
}

// The general error display for failures the window does not expect.
void ShowUnexpectedError(QWidget *parent, const std::exception &e) {
  // The box shows the exception's what() text, read as UTF-8, under a fixed "Tavik" caption.
  tvplatform::MessageBoxes().Show(parent, QStringLiteral("Tavik"), QString::fromUtf8(e.what()), Icon::Error);
}

// Runs the body and turns any std::exception into an error box, so a failing store call made from
// a check-box or button handler ends as a message and does not leave the Qt slot. Exceptions of
// other types pass through.
template <class F> void Guarded(QWidget *parent, F &&body) {
  try {
    body();
  } catch (const std::exception &e) {
    ShowUnexpectedError(parent, e);
  }
}

void Message(QWidget *parent, const QString &caption, const QString &text, Icon icon) {
  tvplatform::MessageBoxes().Show(parent, caption, text, icon);
}

} // namespace

// ---- TSectionHeaderLabel, TWrapCheckBox --------------------------------------

TSectionHeaderLabel::TSectionHeaderLabel(int ATag, QWidget *AParent) : QLabel(AParent), FTag(ATag) {}

// The base handler runs first. clicked is emitted only for a left-button release that is still
// inside the label, so pressing on a header and dragging off it opens nothing.
void TSectionHeaderLabel::mouseReleaseEvent(QMouseEvent *event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

TWrapCheckBox::TWrapCheckBox(const QString &AText, QWidget *AParent) : QCheckBox(AText, AParent) {}

// Lets the style draw only the check indicator, by clearing the option's text, and then draws the
// caption itself, wrapped, from x 20 to the right edge. That is why BuildControls measures these
// captions at W - 20. The pen follows the enabled state.
void TWrapCheckBox::paintEvent(QPaintEvent *) {
  QPainter p(this);
  QStyleOptionButton opt;
  initStyleOption(&opt);
  const QString caption = opt.text;
  opt.text.clear();
  style()->drawControl(QStyle::CE_CheckBox, &opt, &p, this);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(QRect(20, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
             caption);
}

// The whole widget, including the wrapped caption, takes clicks, not only the area the style would
// report.
bool TWrapCheckBox::hitButton(const QPoint &pos) const {
  return rect().contains(pos);
}

// ---- TSettingsForm -------------------------------------------------------------

void TSettingsForm::SetWorkAreaForTests(const QRect &AWorkArea) {
  WorkAreaOverride() = AWorkArea;
}

// Stores the vault accessor, the stores, the font size and the starting states of the two
// registrations. It then fills the four file-dialog descriptions and builds the controls at client
// width 500, which LayoutSections may widen. FActiveSection -1 means every section starts closed.
TSettingsForm::TSettingsForm(QWidget *AOwner, bool AStartupEnabled, bool AContextMenuEnabled, int AFontSize,
                             TOpenVaultFn AVault, const TSettingsStores &AStores)
    : QDialog(AOwner), FVault(std::move(AVault)), FStores(AStores), FFontSize(AFontSize),
      FStartupEnabled(AStartupEnabled), FContextMenuEnabled(AContextMenuEnabled) {
  FActiveSection = -1;
  setWindowTitle(kCaption);
  // A dialog border: fixed size, no resizing.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setSizeGripEnabled(false);
  setFont(QFont(kFontFamily, AFontSize));
  FPassStyle = std::make_unique<TBulletMaskStyle>();
  FSettingsFile = tvplatform::SettingsFilePath();

  // The user's own folder stands in for the profile folder of the imports.
  const QString home = QDir::homePath();
  // Each description holds title, filter, starting folder and file name. The filters are
  // text/pattern pairs separated by '|'.
  FDlgHTML = {QStringLiteral("HTML bladwijzerbestand selecteren"),
              QStringLiteral("HTML bestanden (*.html;*.htm)|*.html;*.htm|Alle bestanden (*.*)|*.*"), home,
              QString()};
  FDlgCSV = {QStringLiteral("CSV wachtwoordbestand selecteren"),
             QStringLiteral("CSV bestanden (*.csv)|*.csv|Alle bestanden (*.*)|*.*"), home, QString()};
  // Two save dialogs start at the current file's folder and name. With no vault, or an empty
  // database path, the file name is empty and the starting folder is left empty too.
  const TVault *vault = CurrentVault();
  const QFileInfo vaultFile(vault ? vault->FilePath() : QString());
  FDlgVaultSave = {
      QStringLiteral("Nieuwe locatie voor vault-bestand"), QStringLiteral("Alle bestanden (*.*)|*.*"),
      vaultFile.fileName().isEmpty() ? QString() : vaultFile.absolutePath(), vaultFile.fileName()};
  const QFileInfo dbFile(DatabasePath());
  FDlgDBSave = {QStringLiteral("Nieuwe locatie voor database"),
                QStringLiteral("SQLite database (*.db)|*.db|Alle bestanden (*.*)|*.*"),
                dbFile.fileName().isEmpty() ? QString() : dbFile.absolutePath(), dbFile.fileName()};

  BuildControls(500);
}

TSettingsForm::~TSettingsForm() {
  // Frees the controls while the passphrase style still exists, wiping the
  // passphrase fields first.
  ClearControls();
}

// accept from the close button, Esc and the title-bar close all end here through QDialog, so the
// passphrase edits are wiped whichever way the dialog ends.
void TSettingsForm::done(int r) {
  WipePassphraseFields();
  QDialog::done(r);
}

// While the boxes exist their state answers. Once ClearControls has run, the state it saved in
// FStartupEnabled answers instead, so the value survives rebuilds and teardown.
bool TSettingsForm::IsStartupChecked() const {
  return FChkStartup ? FChkStartup->isChecked() : FStartupEnabled;
}

bool TSettingsForm::IsContextMenuChecked() const {
  return FChkContextMenu ? FChkContextMenu->isChecked() : FContextMenuEnabled;
}

// FVault is called on every use, so each caller gets the vault that is open at that moment. With
// an empty function the result is null.
TVault *TSettingsForm::CurrentVault() const {
  return FVault ? FVault() : nullptr;
}

// With no database store, the path comes from TTavikDB::FindDatabasePath.
QString TSettingsForm::DatabasePath() const {
  return FStores.Database ? FStores.Database->DBPath() : TTavikDB::FindDatabasePath();
}

// Every control BuildControls makes passes through here. The vector therefore holds creation
// order, parents before their children, and ClearControls relies on that by deleting from the
// back.
template <class T> T *TSettingsForm::Track(T *AControl) {
  FControls.push_back(AControl);
  return AControl;
}

int TSettingsForm::TextWidth(const QString &AText) const {
  return QFontMetrics(font()).horizontalAdvance(AText);
}

// The height comes from wrapping the text at AWidth inside a box tall enough never to clip, so the
// label is exactly as tall as its wrapped lines. Callers add label->height() to place the next
// row.
QLabel *TSettingsForm::AddWrappedLabel(QWidget *APanel, int X, int Y, int AWidth, const QString &AText,
                                       const QFont &AFont) {
  auto *label = Track(new QLabel(APanel));
  label->setWordWrap(true);
  label->setFont(AFont);
  label->setText(AText);
  const QRect needed =
      QFontMetrics(AFont).boundingRect(QRect(0, 0, AWidth, 100000), Qt::TextWordWrap | Qt::AlignLeft, AText);
  label->setGeometry(X, Y, AWidth, needed.height());
  return label;
}

QLabel *TSettingsForm::AddCaption(QWidget *APanel, int Y, const QString &AText) {
  auto *label = Track(new QLabel(AText, APanel));
  label->move(kMargin, Y);
  label->resize(label->sizeHint());
  return label;
}

// The height, the font's pixel size plus 10, matches E in BuildControls, so the rows computed
// there line up. Every edit starts read-only with a button-face background; SetPassEditsEditable
// later makes only the passphrase edits writable.
QLineEdit *TSettingsForm::AddReadOnlyEdit(QWidget *APanel, int X, int Y, int AWidth, const QString &AText) {
  auto *edit = Track(new QLineEdit(APanel));
  const int E = QFontInfo(font()).pixelSize() + 10;
  edit->setGeometry(X, Y, AWidth, E);
  edit->setText(AText);
  edit->setReadOnly(true);
  SetEditColor(edit, true);
  return edit;
}

// Size is text width plus 32 by the font's pixel size plus 16, the B of BuildControls; a 16-pixel
// font gives buttons 32 high. Only the close button is made default afterwards.
QPushButton *TSettingsForm::AddButton(QWidget *APanel, int X, int Y, const QString &AText) {
  auto *button = Track(new QPushButton(AText, APanel));
  const int B = QFontInfo(font()).pixelSize() + 16;
  button->setGeometry(X, Y, TextWidth(AText) + 32, B);
  // Enter belongs to the close button.
  button->setAutoDefault(false);
  return button;
}

// Creates the headers, the panels and their contents, the registration boxes and the close button.
// Many controls start at y 0, and LayoutSections gives the headers, panels, boxes and button their
// final rows. The sizes derive from the font: with a 16-pixel font, E is 26 and B is 32.
void TSettingsForm::BuildControls(int AClientWidth) {
  FFormWidth = AClientWidth;
  resize(AClientWidth, height());
  const int Wc = AClientWidth;
  const int W = Wc - 48;
  const int fontHeight = QFontInfo(font()).pixelSize();
  const int E = fontHeight + 10;
  const int B = fontHeight + 16;

  FSectionTitles = {QStringLiteral("Bladwijzers importeren"),
                    QStringLiteral("Wachtwoorden importeren"),
                    QStringLiteral("PassPhrase wijzigen"),
                    QStringLiteral("Vault verplaatsen"),
                    QStringLiteral("Database verplaatsen"),
                    QStringLiteral("Bestandslocaties"),
                    QStringLiteral("Bescherming")};

  QFont headerFont = font();
  headerFont.setPointSize(FFontSize + 1);
  for (int i = 0; i < kSectionCount; ++i) {
    auto *header = Track(new TSectionHeaderLabel(i, this));
    header->setFont(headerFont);
    header->setText(kClosed + FSectionTitles[i]);
    header->setCursor(Qt::PointingHandCursor);
    header->move(kMargin, 0);
    header->resize(header->sizeHint());
    // Queued, so that a rebuild never frees the header inside its own event.
    connect(
        header, &TSectionHeaderLabel::clicked, this,
        [this, i] {
          // The lambda reads the array when the queued call arrives instead of keeping the header
          // pointer. A click delivered while the arrays are cleared is therefore skipped.
          if (FSectionHeaders[i]) SectionHeaderClick(FSectionHeaders[i]);
        },
        Qt::QueuedConnection);
    FSectionHeaders[i] = header;
  }

  for (int i = 0; i < kSectionCount; ++i) {
    // Each panel paints the window background over whatever lies beneath it. Its height of 10 is a
    // placeholder until its contents set the real height, and it stays hidden until LayoutSections
    // shows the active one.
    auto *panel = Track(new QWidget(this));
    panel->setGeometry(0, 0, Wc, 10);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Window);
    panel->hide();
    FSectionPanels[i] = panel;
  }

  // 0, 1: the imports.
  {
    // The two import panels differ only in text, button caption and handler, so one loop builds
    // both from this table.
    const struct {
      const char *Text;
      const char *Button;
      void (TSettingsForm::*Handler)();
    } imports[] = {
        {"Uw vorige browser heeft waarschijnlijk de optie om uw bladwijzers naar een HTML-bestand te "
         "exporteren.",
         "Importeren uit HTML...", &TSettingsForm::ImportHTMLClick},
        {"Uw vorige browser heeft waarschijnlijk de optie om uw wachtwoorden naar een CSV-bestand te "
         "exporteren.",
         "Importeren uit CSV...", &TSettingsForm::ImportCSVClick},
    };
    for (int i = 0; i < 2; ++i) {
      QWidget *panel = FSectionPanels[i];
      int y = 4;
      QLabel *label = AddWrappedLabel(panel, kMargin, y, W, QString::fromUtf8(imports[i].Text), font());
      y += label->height() + 10;
      QPushButton *button = AddButton(panel, kMargin, y, QString::fromUtf8(imports[i].Button));
      connect(button, &QPushButton::clicked, this, imports[i].Handler);
      // The panel ends 8 pixels below its button; LayoutSections uses this height to place the
      // next header.
      panel->resize(Wc, y + B + 8);
    }
  }

  // 2: the passphrase change.
  {
    QWidget *panel = FSectionPanels[2];
    int y = 4;
    // After is the gap below each edit: E + 8 between the edits and E + 12 before the buttons.
    const struct {
      const char *Caption;
      QLineEdit **Edit;
      int After;
    } fields[] = {{"Oude PassPhrase:", &FEdtOldPass, E + 8},
                  {"Nieuwe PassPhrase:", &FEdtNewPass, E + 8},
                  {"Nogmaals nieuwe PassPhrase:", &FEdtConfirmPass, E + 12}};
    for (const auto &field : fields) {
      QLabel *caption = AddCaption(panel, y, QString::fromUtf8(field.Caption));
      y += caption->height() + 4;
      QLineEdit *edit = AddReadOnlyEdit(panel, kMargin, y, W, QString());
      // All three edits share the one style object held in FPassStyle and echo as password
      // characters.
      edit->setStyle(FPassStyle.get());
      edit->setEchoMode(QLineEdit::Password);
      *field.Edit = edit;
      y += field.After;
    }
    FBtnPassChange = AddButton(panel, kMargin, y, QStringLiteral("Wijzigen"));
    connect(FBtnPassChange, &QPushButton::clicked, this, &TSettingsForm::ChangePassphraseClick);
    FBtnPassApply =
        AddButton(panel, kMargin + FBtnPassChange->width() + 12, y, QStringLiteral("Wijziging doorvoeren"));
    // Apply stays disabled until Wijzigen has made the edits writable.
    FBtnPassApply->setEnabled(false);
    connect(FBtnPassApply, &QPushButton::clicked, this, &TSettingsForm::ApplyPassphraseClick);
    panel->resize(Wc, y + B + 8);
  }

  // 3, 4: the moves of the vault file and of the database.
  {
    const QString browse = QStringLiteral("Bladeren...");
    // One row per move: the current path read at build time, where to store the two edit pointers,
    // and the browse and move handlers.
    const struct {
      QString Current;
      QLineEdit **EdtCurrent, **EdtNew;
      void (TSettingsForm::*Browse)();
      void (TSettingsForm::*Move)();
    } moves[] = {
        {CurrentVault() ? CurrentVault()->FilePath() : QString(), &FEdtVaultCurrent, &FEdtVaultNew,
         &TSettingsForm::BrowseVaultClick, &TSettingsForm::MoveVaultClick},
        {DatabasePath(), &FEdtDBCurrent, &FEdtDBNew, &TSettingsForm::BrowseDatabaseClick,
         &TSettingsForm::MoveDatabaseClick},
    };
    for (int i = 0; i < 2; ++i) {
      QWidget *panel = FSectionPanels[3 + i];
      int y = 4;
      QLabel *caption = AddCaption(panel, y, QStringLiteral("Huidige locatie:"));
      y += caption->height() + 4;
      *moves[i].EdtCurrent = AddReadOnlyEdit(panel, kMargin, y, W, moves[i].Current);
      y += E + 8;
      caption = AddCaption(panel, y, QStringLiteral("Nieuwe locatie:"));
      y += caption->height() + 4;
      // The new-location edit is narrowed by the browse caption width plus 40, leaving an 8-pixel
      // gap and room for the button. It is read-only, so a new path only arrives through the
      // browse dialog.
      QLineEdit *edtNew = AddReadOnlyEdit(panel, kMargin, y, W - TextWidth(browse) - 40, QString());
      *moves[i].EdtNew = edtNew;
      QPushButton *btnBrowse = AddButton(panel, kMargin + edtNew->width() + 8, y, browse);
      connect(btnBrowse, &QPushButton::clicked, this, moves[i].Browse);
      y += E + 12;
      QPushButton *btnMove = AddButton(panel, kMargin, y, QStringLiteral("Verplaatsen"));
      connect(btnMove, &QPushButton::clicked, this, moves[i].Move);
      panel->resize(Wc, y + B + 8);
    }
  }

  // 5: the file locations, read-only.
  {
    QWidget *panel = FSectionPanels[5];
    int y = 4;
    const QString paths[][2] = {
        {QStringLiteral("Exe:"), tvplatform::ProgramExePath()},
        {QStringLiteral("Database:"), DatabasePath()},
        {QStringLiteral("Ini-bestand:"), tvplatform::SettingsFilePath()},
    };
    for (int i = 0; i < 3; ++i) {
      QLabel *caption = AddCaption(panel, y, paths[i][0]);
      y += caption->height() + 4;
      AddReadOnlyEdit(panel, kMargin, y, W, paths[i][1]);
      // The last row adds no gap here; the panel's resize adds E + 8 below it instead.
      if (i < 2) y += E + 8;
    }
    panel->resize(Wc, y + E + 8);
  }

  // 6: protection. Every box gets its state before its handler, so building
  // fires none.
  {
    QWidget *panel = FSectionPanels[6];
    int y = 4;
    QLabel *intro = AddWrappedLabel(
        panel, kMargin, y, W,
        QStringLiteral(
            "Tavik kan externe blocklists downloaden om u te beschermen tegen malware, phishing, fakenews, "
            "goksites en porno. Bij navigatie naar een geblokkeerde site krijgt u een waarschuwingspagina."),
        font());
    y += intro->height() + 12;

    QFont statusFont = font();
    statusFont.setPointSize(FFontSize - 1);
    QPalette grey = palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));

    for (int i = 0; i < kBlocklists; ++i) {
      TBlocklistInfo info;
      if (FStores.AdBlocker) {
        info = FStores.AdBlocker->GetListInfo(i);
      } else {
        // With no ad blocker, the name and URL come from the static BlocklistSources table and the
        // other fields keep TBlocklistInfo's defaults.
        info.Name = QString::fromUtf8(BlocklistSources[i].Name);
        info.URL = QString::fromUtf8(BlocklistSources[i].URL);
      }
      auto *box = Track(new QCheckBox(info.Name, panel));
      // The "Tag" property carries the list index that BlocklistCheckClick reads back.
      box->setProperty("Tag", i);
      box->setGeometry(kMargin, y, W, box->sizeHint().height());
      box->setChecked(info.Enabled);
      // The lambda hands over the box itself, since BlocklistCheckClick works out the list from
      // its sender.
      connect(box, &QCheckBox::toggled, this, [this, box] { BlocklistCheckClick(box); });
      FChkBlocklist[i] = box;
      y += box->height() + 2;

      auto *status = Track(new QLabel(panel));
      status->setFont(statusFont);
      status->setPalette(grey);
      status->setText(IsKnownTime(info.LastUpdate) ? QStringLiteral("  %1 domeinen - Laatste update: %2")
                                                         .arg(info.DomainCount)
                                                         .arg(FormatStatusTime(info.LastUpdate))
                                                   : QStringLiteral("  Nog niet gedownload"));
      // The status line is indented to x 44, 20 pixels past the margin, so it sits under the box's
      // caption rather than its indicator.
      status->move(44, y);
      status->resize(status->sizeHint());
      FLblBlocklistStatus[i] = status;
      y += status->height() + 8;
    }
    y += 4;
    QPushButton *update = AddButton(panel, kMargin, y, QStringLiteral("Lijsten nu bijwerken"));
    connect(update, &QPushButton::clicked, this, &TSettingsForm::UpdateListsClick);
    y += B + 16;

    QLabel *trusted = AddCaption(panel, y, QStringLiteral("Vertrouwde domeinen (whitelist):"));
    y += trusted->height() + 4;
    const QString remove = QStringLiteral("Verwijderen");
    FLstWhitelist = Track(new QListWidget(panel));
    // The list is four button heights tall. It is narrowed like the move edits so the Verwijderen
    // button fits to its right.
    FLstWhitelist->setGeometry(kMargin, y, W - TextWidth(remove) - 40, 4 * B);
    if (FStores.AdBlocker) FLstWhitelist->addItems(FStores.AdBlocker->GetWhitelistDomains());
    QPushButton *btnRemove = AddButton(panel, kMargin + FLstWhitelist->width() + 8, y, remove);
    connect(btnRemove, &QPushButton::clicked, this, &TSettingsForm::RemoveWhitelistClick);
    y += FLstWhitelist->height() + 16;

    // The sites of the element-hiding families the filter works on.
    FChkSponsored = Track(
        new QCheckBox(QStringLiteral("Verberg gesponsorde producten (Google, Amazon, Bol.com)"), panel));
    FChkSponsored->setGeometry(kMargin, y, W, FChkSponsored->sizeHint().height());
    FChkSponsored->setChecked(FStores.AdBlocker && FStores.AdBlocker->SponsoredFilterEnabled());
    connect(FChkSponsored, &QCheckBox::toggled, this, &TSettingsForm::SponsoredCheckClick);
    y += FChkSponsored->height() + 8;

    FChkConsent = Track(new QCheckBox(QStringLiteral("Cookie-consent automatisch accepteren"), panel));
    FChkConsent->setGeometry(kMargin, y, W, FChkConsent->sizeHint().height());
    FChkConsent->setChecked(FStores.CookieConsent && FStores.CookieConsent->Enabled());
    connect(FChkConsent, &QCheckBox::toggled, this, &TSettingsForm::ConsentCheckClick);
    y += FChkConsent->height() + 2;

    const int rules = FStores.CookieConsent ? FStores.CookieConsent->RuleCount() : 0;
    const QDateTime updated = FStores.CookieConsent ? FStores.CookieConsent->LastUpdate() : QDateTime();
    FLblConsentStatus = Track(new QLabel(panel));
    FLblConsentStatus->setFont(statusFont);
    FLblConsentStatus->setPalette(grey);
    // Three outcomes: a known update time gives the rule count and the time, no time with fewer
    // than one rule reads not downloaded, and rules without a known time give the count alone.
    if (IsKnownTime(updated))
      FLblConsentStatus->setText(QStringLiteral("  %1 regels (autoconsent) - Laatste update: %2")
                                     .arg(rules)
                                     .arg(FormatStatusTime(updated)));
    else if (rules < 1)
      FLblConsentStatus->setText(QStringLiteral("  Nog niet gedownload"));
    else
      FLblConsentStatus->setText(QStringLiteral("  %1 regels (autoconsent)").arg(rules));
    FLblConsentStatus->move(44, y);
    FLblConsentStatus->resize(FLblConsentStatus->sizeHint());
    panel->resize(Wc, y + FLblConsentStatus->height() + 8);
  }

  // The two registrations, each as high as its wrapped caption needs.
  const auto wrappedHeight = [&](const QString &text) {
    // Measured at W - 20, because TWrapCheckBox draws its caption from x 20; 8 is added for
    // padding.
    return QFontMetrics(font())
               .boundingRect(QRect(0, 0, W - 20, 100000), Qt::TextWordWrap | Qt::AlignLeft, text)
               .height() +
           8;
  };
  const QString startupText = QStringLiteral("Tavik gelijk opstarten bij het starten van Windows");
  FChkStartup = Track(new TWrapCheckBox(startupText, this));
  FChkStartup->setGeometry(kMargin, 0, W, wrappedHeight(startupText));
  FChkStartup->setChecked(FStartupEnabled);
  const QString contextText = QStringLiteral("Tavik aan contextmenu van Verkenner toevoegen");
  FChkContextMenu = Track(new TWrapCheckBox(contextText, this));
  FChkContextMenu->setGeometry(kMargin, 0, W, wrappedHeight(contextText));
  FChkContextMenu->setChecked(FContextMenuEnabled);

  const QString closeText = QStringLiteral("Sluiten");
  // Right-aligned: a 500-wide client and an 80-wide button place it at x 396.
  FBtnClose = AddButton(this, Wc - (TextWidth(closeText) + 32) - kMargin, 0, closeText);
  // Default and auto-default, so Enter closes the dialog; AddButton turns auto-default off on
  // every other button.
  FBtnClose->setAutoDefault(true);
  FBtnClose->setDefault(true);
  connect(FBtnClose, &QPushButton::clicked, this, &QDialog::accept);

  // A rebuild of the open window: Qt shows the children of a visible window
  // only when asked, so the new headers, boxes and button would stay hidden.
  // The panels follow the open section in LayoutSections.
  if (isVisible()) {
    for (QWidget *control : std::initializer_list<QWidget *>{FChkStartup, FChkContextMenu, FBtnClose})
      control->show();
    for (QWidget *header : FSectionHeaders)
      header->show();
  }

  LayoutSections();
}

QRect TSettingsForm::WorkArea() const {
  // A test override wins. Otherwise the result is the available geometry of the screen under the
  // primary screen's centre, with a 1024 by 768 fallback when there is no primary screen.
  if (!WorkAreaOverride().isEmpty()) return WorkAreaOverride();
  QScreen *primary = QGuiApplication::primaryScreen();
  if (!primary) return QRect(0, 0, 1024, 768);
  const QRect g = primary->geometry();
  QScreen *screen = QGuiApplication::screenAt(QPoint(g.left() + g.width() / 2, g.top() + g.height() / 2));
  return (screen ? screen : primary)->availableGeometry();
}

// Rows start at y 12: each header, 4 pixels, then the open panel plus 8. After 8 more come the two
// boxes and the close button. The client height is the button row plus its height plus 16.
void TSettingsForm::LayoutSections() {
  int y = 12;
  for (int i = 0; i < kSectionCount; ++i) {
    TSectionHeaderLabel *header = FSectionHeaders[i];
    header->move(kMargin, y);
    header->setText((i == FActiveSection ? kOpen : kClosed) + FSectionTitles[i]);
    header->resize(header->sizeHint());
    y += header->height() + 4;
    QWidget *panel = FSectionPanels[i];
    if (i == FActiveSection) {
      panel->move(0, y);
      panel->show();
      y += panel->height() + 8;
    } else {
      panel->hide();
    }
  }
  y += 8;
  FChkStartup->move(kMargin, y);
  y += FChkStartup->height() + 4;
  FChkContextMenu->move(kMargin, y);
  y += FChkContextMenu->height() + 12;
  FBtnClose->move(FBtnClose->x(), y);
  const int clientHeight = y + FBtnClose->height() + 16;
  // A fixed size stops the user from resizing and makes the window exactly as large as its
  // contents.
  setFixedSize(FFormWidth, clientHeight);

  const QRect area = WorkArea();
  const int maxWidth = area.width() * 80 / 100;
  // Rebuilds wider while the window is taller than 80% of the work area and narrower than 80% of
  // it. With a 1600 by 1000 area, a height of 850 at width 500 triggers a rebuild at min(700,
  // 1280) = 700. That rebuild calls this method again, so widening repeats until the height fits
  // or the width cap is reached.
  if (clientHeight > area.height() * 80 / 100 && FFormWidth < maxWidth) {
    const int wider = std::min(FFormWidth + 200, maxWidth);
    // FActiveSection survives ClearControls, so the rebuilt window reopens the same section.
    // Header clicks arrive queued, so this never frees a header inside its own event handler.
    ClearControls();
    BuildControls(wider);
    return;
  }
  const QRect frame = frameGeometry();
  // Centring happens only on the final pass. It uses the frame geometry, so the window with its
  // border is centred in the work area.
  move(area.left() + (area.width() - frame.width()) / 2, area.top() + (area.height() - frame.height()) / 2);
}

void TSettingsForm::ClearControls() {
  // Runs on a rebuild and in the destructor. The passphrase edits are wiped before they are
  // deleted.
  WipePassphraseFields();
  // Keeps a change of the two boxes across a rebuild.
  if (FChkStartup) FStartupEnabled = FChkStartup->isChecked();
  if (FChkContextMenu) FContextMenuEnabled = FChkContextMenu->isChecked();
  // Last first, so every child goes before its panel.
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it)
    delete *it;
  FControls.clear();
  // With every pointer null, handlers that test their controls do nothing between this and the
  // next BuildControls.
  FChkStartup = FChkContextMenu = nullptr;
  FEdtOldPass = FEdtNewPass = FEdtConfirmPass = nullptr;
  FBtnPassChange = FBtnPassApply = FBtnClose = nullptr;
  FEdtVaultCurrent = FEdtVaultNew = FEdtDBCurrent = FEdtDBNew = nullptr;
  FChkBlocklist.fill(nullptr);
  FLblBlocklistStatus.fill(nullptr);
  FLstWhitelist = nullptr;
  FChkSponsored = FChkConsent = nullptr;
  FLblConsentStatus = nullptr;
  FSectionHeaders.fill(nullptr);
  FSectionPanels.fill(nullptr);
}

void TSettingsForm::SectionHeaderClick(QObject *Sender) {
  // The header's Tag gives its section index.
  const auto *header = qobject_cast<TSectionHeaderLabel *>(Sender);
  if (!header) return;
  const int index = header->Tag();
  // Clicking the open section closes every section, and clicking another one opens it and closes
  // the previous one. With section 2 open, clicking 2 gives -1 and clicking 4 gives 4.
  FActiveSection = (FActiveSection == index) ? -1 : index;
  LayoutSections();
}

// ---- imports -------------------------------------------------------------------

void TSettingsForm::ImportHTMLClick() {
  // Only records the chosen file and the flag; RunSettingsDialog does the import after the dialog
  // closes. Cancelling keeps any earlier choice.
  if (const auto file = tvplatform::FileDialogs().OpenFile(this, FDlgHTML)) {
    FHTMLPath = *file;
    FBookmarksImported = true;
  }
}

void TSettingsForm::ImportCSVClick() {
  if (const auto file = tvplatform::FileDialogs().OpenFile(this, FDlgCSV)) {
    FCSVPath = *file;
    FCSVImported = true;
  }
}

// ---- passphrase ----------------------------------------------------------------

void TSettingsForm::SetPassEditsEditable(bool AEditable) {
  // Read-only edits get the button-face background and writable ones the normal edit colour, so
  // the colour always shows whether typing is possible.
  for (QLineEdit *edit : {FEdtOldPass, FEdtNewPass, FEdtConfirmPass}) {
    if (!edit) continue;
    edit->setReadOnly(!AEditable);
    SetEditColor(edit, !AEditable);
  }
}

void TSettingsForm::WipePassphraseFields() {
  WipeLineEdit(FEdtOldPass);
  WipeLineEdit(FEdtNewPass);
  WipeLineEdit(FEdtConfirmPass);
}

void TSettingsForm::ChangePassphraseClick() {
  // The null test covers the time between ClearControls and the next build. The method then makes
  // the three edits writable and swaps which of the two buttons is enabled.
  if (!FEdtOldPass) return;
  SetPassEditsEditable(true);
  FBtnPassApply->setEnabled(true);
  FBtnPassChange->setEnabled(false);
  FEdtOldPass->setFocus();
}

void TSettingsForm::ApplyPassphraseClick() {
  // The checks run in order: old passphrase blank, old passphrase wrong according to
  // VerifyPassphrase, new passphrase blank, new and confirm different. The first that fails shows
  // its message, focuses its edit and returns, keeping everything typed.
  if (!CurrentVault() || !FEdtOldPass) return;
  // The emptiness tests ignore surrounding blanks; the passphrases are used
  // exactly as typed.
  if (IsBlank(FEdtOldPass->text())) {
    Message(this, kFout, QStringLiteral("Vul de oude PassPhrase in."), Icon::Warning);
    FEdtOldPass->setFocus();
    return;
  }
  if (!CurrentVault()->VerifyPassphrase(FEdtOldPass->text())) {
    Message(this, kFout, QStringLiteral("De oude PassPhrase is onjuist."), Icon::Error);
    FEdtOldPass->setFocus();
    return;
  }
  if (IsBlank(FEdtNewPass->text())) {
    Message(this, kFout, QStringLiteral("Vul een nieuwe PassPhrase in."), Icon::Warning);
    FEdtNewPass->setFocus();
    return;
  }
  if (FEdtNewPass->text() != FEdtConfirmPass->text()) {
    Message(this, kFout, QStringLiteral("De nieuwe PassPhrases komen niet overeen."), Icon::Error);
    FEdtConfirmPass->setFocus();
    return;
  }

  // A copy of its own: the events processed below may wipe the edits.
  QString newPass = DeepCopy(FEdtNewPass->text());
  const TWipeOnExit wipeNewPass(newPass);
  // The window manager draws the caption; the application font stands in
  // for its font when checking for the hourglass.
  setWindowTitle(WithDrawableSign(kBusyCaption, 0x231B, QApplication::font()));
  FBtnPassApply->setEnabled(false);
  TVault *vault = nullptr;
  try {
    // The wait cursor and the nested loop are scoped. processEvents runs the pending events inside
    // the nested loop before the blocking key derivation starts, so the busy title and the
    // disabled button can paint.
    const tvplatform::WaitCursor wait;
    {
      const tvplatform::NestedLoop nested;
      QCoreApplication::processEvents();
    }
    // The events just served may have locked the vault (and an unlock
    // replaced it): the change goes to the vault that is open now, if any.
    vault = CurrentVault();
    // A vault closed in the meantime lands in the catch below like any failure of
    // ChangePassphrase.
    if (!vault) throw std::runtime_error("Vault is niet geopend");
    // The key derivation runs here, on the user-interface thread.
    vault->ChangePassphrase(newPass);
  } catch (const std::exception &e) {
    setWindowTitle(kCaption);
    // The typed passphrases stay and both buttons stay disabled.
    if (FBtnPassChange) FBtnPassChange->setEnabled(false);
    ShowUnexpectedError(this, e);
    return;
  }
  setWindowTitle(kCaption);

  // The passphrase bytes are read from the vault after the change and handed to
  // FOnPassphraseChanged, and WipeSecret then runs on this local vector.
  std::vector<uint8_t> bytes = vault->GetPassphraseBytes();
  if (FOnPassphraseChanged) FOnPassphraseChanged(bytes);
  WipeSecret(bytes);

  // Back to the starting state: edits empty and read-only, Wijzigen enabled, Apply disabled.
  WipePassphraseFields();
  SetPassEditsEditable(false);
  if (FBtnPassApply) FBtnPassApply->setEnabled(false);
  if (FBtnPassChange) FBtnPassChange->setEnabled(true);
  Message(this, kSucces, QStringLiteral("PassPhrase is gewijzigd."), Icon::Information);
}

// ---- moves ---------------------------------------------------------------------

void TSettingsForm::BrowseVaultClick() {
  // The dialog starts at FDlgVaultSave's folder and name, which follow each successful move.
  // Choosing a file only fills the edit; Verplaatsen does the move.
  if (const auto file = tvplatform::FileDialogs().SaveFile(this, FDlgVaultSave)) {
    if (FEdtVaultNew) FEdtVaultNew->setText(*file);
  }
}

void TSettingsForm::BrowseDatabaseClick() {
  if (const auto file = tvplatform::FileDialogs().SaveFile(this, FDlgDBSave)) {
    if (FEdtDBNew) FEdtDBNew->setText(*file);
  }
}

void TSettingsForm::MoveVaultClick() {
  TVault *vault = CurrentVault();
  if (!vault || !FEdtVaultNew) return;
  // The path is trimmed, so a blank edit counts as empty.
  const QString newPath = FEdtVaultNew->text().trimmed();
  if (newPath.isEmpty()) {
    Message(this, kFout, QStringLiteral("Selecteer eerst een nieuwe locatie."), Icon::Warning);
    return;
  }
  const QString oldPath = vault->FilePath();
  // The new place is in the settings file before the old file goes.
  const QString settingsFile = FSettingsFile;
  // Each call opens the settings file, writes the path under Vault/Path and saves. MoveVaultFile
  // is handed this so that it can record the new place.
  const auto record = [&settingsFile](const QString &APath) {
    tvplatform::IniFile ini(settingsFile);
    ini.WriteString(QStringLiteral("Vault"), QStringLiteral("Path"), APath);
    ini.Save();
  };
  // SameLocation is only a starting value. When MoveVaultFile throws, the failure text decides the
  // message before moved is read.
  TVaultMove moved = TVaultMove::SameLocation;
  QString failure;
  try {
    moved = MoveVaultFile(*vault, newPath, record);
  } catch (const std::exception &e) {
    failure = QString::fromUtf8(e.what());
  }
  // A failure after the new place was recorded (the old file could not be
  // deleted) still moved the vault: the window shows where it is.
  if (vault->FilePath() != oldPath) {
    FDlgVaultSave.initialDir = QFileInfo(newPath).absolutePath();
    FDlgVaultSave.fileName = QFileInfo(newPath).fileName();
    if (FEdtVaultCurrent) FEdtVaultCurrent->setText(newPath);
    if (FEdtVaultNew) FEdtVaultNew->clear();
  }
  if (!failure.isEmpty()) {
    Message(this, kFout, QStringLiteral("Fout bij verplaatsen: ") + failure, Icon::Error);
    return;
  }
  if (moved == TVaultMove::SameLocation) {
    Message(this, kFout, QStringLiteral("De nieuwe locatie is hetzelfde als de huidige."), Icon::Warning);
    return;
  }
  Message(this, kSucces, QStringLiteral("Vault is verplaatst."), Icon::Information);
}

void TSettingsForm::MoveDatabaseClick() {
  if (!FEdtDBNew) return;
  const QString newPath = FEdtDBNew->text().trimmed();
  if (newPath.isEmpty()) {
    Message(this, kFout, QStringLiteral("Selecteer eerst een nieuwe locatie."), Icon::Warning);
    return;
  }
  // Unlike the vault move, the same-location test is done here with IsSameLocation, before the
  // store is asked. With no database store, nothing happens after this test.
  if (tvplatform::IsSameLocation(DatabasePath(), newPath)) {
    Message(this, kFout, QStringLiteral("De nieuwe locatie is hetzelfde als de huidige."), Icon::Warning);
    return;
  }
  if (!FStores.Database) return;
  try {
    FStores.Database->MoveDatabase(newPath);
  } catch (const std::exception &e) {
    Message(this, kFout, QStringLiteral("Fout bij verplaatsen: ") + QString::fromUtf8(e.what()), Icon::Error);
    return;
  }
  // Only a move that did not throw updates the dialog defaults and the two edits.
  FDlgDBSave.initialDir = QFileInfo(newPath).absolutePath();
  FDlgDBSave.fileName = QFileInfo(newPath).fileName();
  FEdtDBCurrent->setText(newPath);
  FEdtDBNew->clear();
  Message(this, kSucces, QStringLiteral("Database is verplaatst."), Icon::Information);
}

// ---- protection ----------------------------------------------------------------

void TSettingsForm::BlocklistCheckClick(QObject *Sender) {
  const auto *box = qobject_cast<QCheckBox *>(Sender);
  if (!box || !FStores.AdBlocker) return;
  // The list index comes from the box's "Tag" property. Failures of SetListEnabled are shown by
  // Guarded, and the box keeps its clicked state.
  const int index = box->property("Tag").toInt();
  const bool on = box->isChecked();
  Guarded(this, [&] { FStores.AdBlocker->SetListEnabled(index, on); });
}

void TSettingsForm::SponsoredCheckClick() {
  if (!FChkSponsored || !FStores.AdBlocker) return;
  const bool on = FChkSponsored->isChecked();
  Guarded(this, [&] {
    // Saves only after setting; if setting throws, the save is skipped.
    FStores.AdBlocker->SetSponsoredFilterEnabled(on);
    FStores.AdBlocker->SaveSponsoredFilter();
  });
}

void TSettingsForm::ConsentCheckClick() {
  if (!FChkConsent || !FStores.CookieConsent) return;
  const bool on = FChkConsent->isChecked();
  Guarded(this, [&] { FStores.CookieConsent->SetEnabled(on); });
}

void TSettingsForm::UpdateListsClick() {
  // The form is passed to the host's callback, and the message appears whether or not a callback
  // is set.
  if (FOnBlocklistUpdateRequest) FOnBlocklistUpdateRequest(this);
  Message(this, QStringLiteral("Bescherming"),
          QStringLiteral("Blocklists worden op de achtergrond bijgewerkt."), Icon::Information);
}

void TSettingsForm::RemoveWhitelistClick() {
  if (!FLstWhitelist || !FStores.AdBlocker) return;
  // Only the first selected domain is removed per click.
  const QList<QListWidgetItem *> selected = FLstWhitelist->selectedItems();
  if (selected.isEmpty()) return;
  QListWidgetItem *item = selected.first();
  const QString domain = item->text();
  // The store removes the domain first, and the list item is deleted only if that did not throw,
  // which keeps the list in step with the store.
  Guarded(this, [&] {
    FStores.AdBlocker->RemoveFromWhitelist(domain);
    delete item;
  });
}

// ---- the menu window's side ------------------------------------------------------

void RunSettingsDialog(const TSettingsHost &AHost) {
  // Both registrations are read before the dialog and compared after it, so only the states the
  // user changed cause any action. ToggleStartup runs only when the box differs from the state
  // read here.
  const bool startup = IsStartupEnabled();
  const bool context = IsContextMenuRegistered();
  const auto form = std::make_unique<TSettingsForm>(AHost.Owner, startup, context, AHost.FontSize,
                                                    AHost.Vault, AHost.Stores);
  form->SetOnBlocklistUpdateRequest(AHost.BlocklistUpdateRequested);
  form->SetOnPassphraseChanged(AHost.PassphraseChanged);
  if (!AHost.SettingsFile.isEmpty()) form->SetSettingsFile(AHost.SettingsFile);
  {
    // The nested loop spans the whole modal run. A host ShowModal callback shows the form when one
    // is given; otherwise exec does.
    const tvplatform::NestedLoop nested;
    if (AHost.ShowModal)
      AHost.ShowModal(*form);
    else
      form->exec();
  }

  // Whatever closed the dialog, in this order.
  if (form->StartupChecked() != startup) ToggleStartup();
  if (form->ContextMenuChecked() != context) {
    if (form->ContextMenuChecked())
      RegisterContextMenu();
    else
      UnregisterContextMenu();
  }
  // The bookmarks import runs only when the host supplies a callback. The CSV import goes to
  // ImportPasswordsCSV with the host's vault accessor and owner window.
  if (form->BookmarksImported() && AHost.ImportFirefoxBookmarks)
    AHost.ImportFirefoxBookmarks(form->HTMLPath());
  if (form->CSVImported()) ImportPasswordsCSV(AHost.Vault, form->CSVPath(), AHost.Owner);
}
