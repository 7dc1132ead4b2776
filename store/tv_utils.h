// Small helpers shared by several windows: the host key by which credentials,
// trusted and blocked domains, filters and site icons are matched, and the two
// modal input dialogs of the menu and the bookmark dropdown.
#pragma once

#include <QString>

class QLineEdit;
class QObject;

// The host key of an address (possibly empty). Pure; never fails.
// With "://" the host is the text after it up to the first "/", "?", "#" or
// "\", without user information (up to the last "@"), without a port (a
// bracketed IPv6 host stays whole) and without one trailing ".". Without "://"
// the address is cut at its first "/" and then at its first ":". Only the
// letters A to Z are lowered.
QString ExtractDomain(const QString &url);

// Modal dialog with a name field and one further value field. The outputs are
// emptied first and are set to the typed texts only on OK; returns true when
// OK was chosen with a non-empty name.
bool InputNameValueDialog(const QString &DialogTitle, const QString &ValueLabel,
                          const QString &InitialName, const QString &InitialValue,
                          QString &NewName, QString &NewValue);

// Modal dialog that adds or edits a directory item: name, path (with a folder
// browser) and the program that opens it ("explorer" or "claude"). The
// outputs are emptied first and are set only on OK; returns true when OK was
// chosen with a non-empty name and path.
bool InputDirectoryDialog(const QString &InitialName, const QString &InitialPath,
                          const QString &InitialOpenMode, QString &NewName, QString &NewPath,
                          QString &NewOpenMode);

// The click handler behind the directory dialog's "..." button. It owns
// neither edit box; the dialog sets both before it is shown.
class TDirBrowseHelper {
public:
  QLineEdit *edtPath = nullptr;
  QLineEdit *edtName = nullptr;

  // Sender is the clicked button; the folder picker is owned by its window.
  void BrowseClick(QObject *Sender);
};
