// The settings window: a modal dialog built in code with seven collapsible
// sections (at most one open), the two registration check boxes and a close
// button. The passphrase change, the moves of the vault and the database
// (each recording its new place in tavik.ini itself) and the protection
// switches take effect inside the dialog; the registrations and the two
// imports are handed back as results that RunSettingsDialog applies once the
// dialog has closed.
#pragma once

#include "desktop/tv_credentialops.h"
#include "platform/file_dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QFont;
class QLineEdit;
class QListWidget;
class QMouseEvent;
class QPaintEvent;
class QPushButton;
class QStyle;
class TAdBlocker;
class TCookieConsent;
class TTavikDB;
class TVault;

// The program's stores the settings window works on; a section whose store
// is missing shows defaults and does nothing.
struct TSettingsStores {
  TAdBlocker *AdBlocker = nullptr;
  TCookieConsent *CookieConsent = nullptr;
  TTavikDB *Database = nullptr;
};

// A section title that reports a click.
class TSectionHeaderLabel : public QLabel {
  Q_OBJECT
public:
  TSectionHeaderLabel(int ATag, QWidget *AParent);
  int Tag() const { return FTag; }
signals:
  void clicked();

protected:
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  int FTag;
};

// A check box whose caption wraps into its width (the indicator takes the
// first 20 pixels); clicking anywhere on it toggles it.
class TWrapCheckBox : public QCheckBox {
  Q_OBJECT
public:
  TWrapCheckBox(const QString &AText, QWidget *AParent);

protected:
  void paintEvent(QPaintEvent *event) override;
  bool hitButton(const QPoint &pos) const override;
};

class TSettingsForm : public QDialog {
  Q_OBJECT

public:
  using TNotifyEvent = std::function<void(QObject *Sender)>;
  // Called after a successful passphrase change with a copy of the vault's
  // new passphrase bytes. The handler replaces the passphrase bytes the
  // program keeps for the database at rest (wiping the old copy first) and
  // may move the bytes out; whatever it leaves behind is wiped afterwards.
  using TPassphraseEvent = std::function<void(std::vector<uint8_t> &NewBytes)>;

  static constexpr int kSectionCount = 7;
  static constexpr int kBlocklists = 3;

  // CreateSettings: the window owned by AOwner, showing the two registration
  // states given, in the menu's font size, working on the stores and on the
  // vault the menu window holds open. The vault is asked for at each use:
  // a lock while the window is open frees the vault object, and the unlock
  // brings another.
  TSettingsForm(QWidget *AOwner, bool AStartupEnabled, bool AContextMenuEnabled, int AFontSize,
                TOpenVaultFn AVault, const TSettingsStores &AStores);
  ~TSettingsForm() override;

  bool StartupChecked() const { return IsStartupChecked(); }
  bool ContextMenuChecked() const { return IsContextMenuChecked(); }
  bool BookmarksImported() const { return FBookmarksImported; }
  bool CSVImported() const { return FCSVImported; }
  QString CSVPath() const { return FCSVPath; }
  QString HTMLPath() const { return FHTMLPath; }
  const TNotifyEvent &OnBlocklistUpdateRequest() const { return FOnBlocklistUpdateRequest; }
  void SetOnBlocklistUpdateRequest(TNotifyEvent AEvent) { FOnBlocklistUpdateRequest = std::move(AEvent); }
  const TPassphraseEvent &OnPassphraseChanged() const { return FOnPassphraseChanged; }
  void SetOnPassphraseChanged(TPassphraseEvent AEvent) { FOnPassphraseChanged = std::move(AEvent); }
  // The settings file a vault move records the new place in (section Vault,
  // key Path) before the old file goes; tavik.ini in the application-data
  // folder unless set.
  const QString &SettingsFile() const { return FSettingsFile; }
  void SetSettingsFile(const QString &AFile) { FSettingsFile = AFile; }

  // Index of the open section, -1 when all are closed.
  int ActiveSection() const { return FActiveSection; }
  // Client width of the last build.
  int FormWidth() const { return FFormWidth; }

  // The four file dialogs' settings, as made at creation.
  const tvplatform::FileDialogOptions &DlgHTML() const { return FDlgHTML; }
  const tvplatform::FileDialogOptions &DlgCSV() const { return FDlgCSV; }
  const tvplatform::FileDialogOptions &DlgVaultSave() const { return FDlgVaultSave; }
  const tvplatform::FileDialogOptions &DlgDBSave() const { return FDlgDBSave; }

  // Every way out wipes the passphrase fields.
  void done(int r) override;

  // Tests only: the work area used for sizing and centring instead of the
  // screen's; an empty rectangle restores the screen's.
  static void SetWorkAreaForTests(const QRect &AWorkArea);

public slots:
  void SectionHeaderClick(QObject *Sender);
  void ImportHTMLClick();
  void ImportCSVClick();
  void ChangePassphraseClick();
  void ApplyPassphraseClick();
  void BrowseVaultClick();
  void MoveVaultClick();
  void BrowseDatabaseClick();
  void MoveDatabaseClick();
  void BlocklistCheckClick(QObject *Sender);
  void SponsoredCheckClick();
  void ConsentCheckClick();
  void UpdateListsClick();
  void RemoveWhitelistClick();

public:
  // Controls, recreated by every build; null between ClearControls and the
  // next BuildControls. Children of the window.
  TWrapCheckBox *FChkStartup = nullptr;
  TWrapCheckBox *FChkContextMenu = nullptr;
  QLineEdit *FEdtOldPass = nullptr;
  QLineEdit *FEdtNewPass = nullptr;
  QLineEdit *FEdtConfirmPass = nullptr;
  QPushButton *FBtnPassChange = nullptr;
  QPushButton *FBtnPassApply = nullptr;
  QLineEdit *FEdtVaultCurrent = nullptr;
  QLineEdit *FEdtVaultNew = nullptr;
  QLineEdit *FEdtDBCurrent = nullptr;
  QLineEdit *FEdtDBNew = nullptr;
  QPushButton *FBtnClose = nullptr;
  std::array<QCheckBox *, kBlocklists> FChkBlocklist{};
  std::array<QLabel *, kBlocklists> FLblBlocklistStatus{};
  QListWidget *FLstWhitelist = nullptr;
  QCheckBox *FChkSponsored = nullptr;
  QCheckBox *FChkConsent = nullptr;
  QLabel *FLblConsentStatus = nullptr;
  std::array<TSectionHeaderLabel *, kSectionCount> FSectionHeaders{};
  std::array<QWidget *, kSectionCount> FSectionPanels{};

private:
  bool IsStartupChecked() const;
  bool IsContextMenuChecked() const;
  void BuildControls(int AClientWidth);
  void LayoutSections();
  void ClearControls();
  QLabel *AddWrappedLabel(QWidget *APanel, int X, int Y, int AWidth, const QString &AText,
                          const QFont &AFont);
  // Registers a control made by a build, so ClearControls can free it.
  template <class T> T *Track(T *AControl);
  QLabel *AddCaption(QWidget *APanel, int Y, const QString &AText);
  QLineEdit *AddReadOnlyEdit(QWidget *APanel, int X, int Y, int AWidth, const QString &AText);
  QPushButton *AddButton(QWidget *APanel, int X, int Y, const QString &AText);
  int TextWidth(const QString &AText) const;
  QRect WorkArea() const;
  void SetPassEditsEditable(bool AEditable);
  void WipePassphraseFields();
  QString DatabasePath() const;
  // The open vault; null while it is locked.
  TVault *CurrentVault() const;

  tvplatform::FileDialogOptions FDlgHTML;
  tvplatform::FileDialogOptions FDlgCSV;
  tvplatform::FileDialogOptions FDlgVaultSave;
  tvplatform::FileDialogOptions FDlgDBSave;
  bool FBookmarksImported = false;
  bool FCSVImported = false;
  QString FCSVPath;
  QString FHTMLPath;
  TOpenVaultFn FVault;
  TSettingsStores FStores;
  int FFontSize = 9;
  int FFormWidth = 0;
  bool FStartupEnabled = false;
  bool FContextMenuEnabled = false;
  TNotifyEvent FOnBlocklistUpdateRequest;
  TPassphraseEvent FOnPassphraseChanged;
  QString FSettingsFile;
  std::array<QString, kSectionCount> FSectionTitles;
  int FActiveSection = -1;
  // Every control of the current build, in creation order.
  std::vector<QWidget *> FControls;
  // Shows the passphrase character in the passphrase edits; outlives them.
  std::unique_ptr<QStyle> FPassStyle;
};

// What the menu window hands the settings window and does with its results.
struct TSettingsHost {
  QWidget *Owner = nullptr; // the menu window
  TOpenVaultFn Vault;       // the menu window's open vault, null while locked
  TSettingsStores Stores;   // the program's ad blocker, consent rules and database
  int FontSize = 9;         // the menu tree's font size
  QString SettingsFile;     // the menu window's tavik.ini
  // Starts the background refresh of the lists (the menu window's
  // BlocklistUpdateRequested).
  TSettingsForm::TNotifyEvent BlocklistUpdateRequested;
  // Replaces the passphrase bytes kept for the database at rest.
  TSettingsForm::TPassphraseEvent PassphraseChanged;
  // The menu window's bookmark import of an HTML file.
  std::function<void(const QString &APath)> ImportFirefoxBookmarks;
  // Shows the dialog modally; empty: exec(). Tests answer the dialog here.
  std::function<int(TSettingsForm &)> ShowModal;
};

// The part of the menu window's ShowSettings after hiding the menu: reads the
// two registration states, shows the dialog and then, whatever closed it,
// toggles the start-up entry and (un)registers the context-menu entry when
// their boxes changed, and runs the bookmark import and then the password
// import when files were chosen. A moved vault's path is already in the
// settings file: the move wrote it before it removed the old file, so that
// neither a crash nor a failing step here loses the vault. The dialog is
// freed also when a step raises; the error then propagates to the caller.
void RunSettingsDialog(const TSettingsHost &AHost);
