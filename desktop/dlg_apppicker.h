// Choosing one of the installed applications, for a program item of the
// menu. The installed applications are the desktop entries (".desktop"
// files) of the XDG application folders: $XDG_DATA_HOME/applications, then
// the "applications" folder of each of $XDG_DATA_DIRS. An entry's path is
// what the picker returns; DesktopEntryCommand turns it into the program
// and arguments to start, without a shell.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <vector>

class QLineEdit;
class QPushButton;
class QResizeEvent;
class QTreeWidget;

// One application.
struct TAppInfo {
  // The entry's Name (the untranslated one).
  QString Name;
  // The absolute path of its desktop entry.
  QString AppID;
  // From the entry's Icon (a theme name or an absolute file); null without.
  QIcon Icon;
};

// The modal list of applications with a search box. Built in code.
class TAppPickerForm : public QDialog {
  Q_OBJECT

public:
  // AApps is shown in its order; row data is the index into FApps.
  explicit TAppPickerForm(std::vector<TAppInfo> AApps, QWidget *AParent = nullptr);

  // Refills the list with the applications whose name contains the search
  // text, both compared with A to Z in lower case; all when it is empty.
  void ApplyFilter();

public slots:
  void SearchChange();
  void ListDblClick();

protected:
  void resizeEvent(QResizeEvent *event) override;

public:
  std::vector<TAppInfo> FApps;
  // The dialog's controls, children of the dialog; public so the tests can
  // drive them as the user does.
  QLineEdit *edtFilter = nullptr;
  QTreeWidget *ListView = nullptr;
  QPushButton *btnOK = nullptr;
  QPushButton *btnCancel = nullptr;

private:
  void LayoutControls();
};

// Shows a splash window while the applications are collected, then the
// picker. On OK with a selected row: AName and APath are the application's
// name and path, and the result is true. Both are emptied first; an empty
// list returns false without showing the picker.
bool PickApplication(QString &AName, QString &APath);

// The shown desktop entries of type Application with a Name and an Exec
// line, sorted by name (A to Z without regard to case, other characters by
// code). Per the XDG rules an entry's identity is its path below the
// applications folder with "/" as "-", and the first folder that has an
// identity decides it, so a user's entry with NoDisplay or Hidden set hides
// the system's. Unreadable entries are left out.
std::vector<TAppInfo> EnumInstalledApps();

// Whether AText is a file-system path: absolute, starting with "/".
bool IsFileSystemPath(const QString &AText);

// The program and arguments that start the desktop entry at ADesktopFile,
// from its Exec line: quoting and escapes resolved, field codes for files
// and addresses removed, %c, %k and %i filled in. False (outputs empty) when
// the file is no readable Application entry with a command.
bool DesktopEntryCommand(const QString &ADesktopFile, QString &AProgram, QStringList &AArguments);
