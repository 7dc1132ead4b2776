// Small helpers shared by several windows: the host key by which credentials,
// trusted and blocked domains, filters and site icons are matched, and the two
// modal input dialogs of the menu and the bookmark dropdown.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

class QLineEdit;
class QObject;
class QTreeWidget;

// The host key of an address (possibly empty), read as the web engine reads
// it. Pure; never fails. The scheme counts only at the very start: web
// addresses (http, https, ws, wss, ftp) take their host after any number of
// "/" or "\" up to the next "/", "\", "?" or "#", without user information
// and port, its escapes decoded; "file://" gives its host (none for a drive or
// "localhost"); any other scheme gives a host only in the form
// "scheme://host", so opaque addresses (about:, data:, javascript:,
// view-source:) give none. Text without a scheme (or "host:port") is cut at
// its first "/" and then at its first ":". The result is a DomainKey.
QString ExtractDomain(const QString &url);

// The host key of a plain web address ("http" or "https" in any case, then
// slashes, then a host of small letters, digits, "-", "." and "_", maybe a
// port), read in place without building a string: a view into Url, equal
// to ExtractDomain(Url). Nothing for any other address, which then needs
// ExtractDomain's full reading.
std::optional<QStringView> PlainWebHost(const QString &url);

// The one form in which domains are compared: one trailing "." dropped, the
// letters A to Z lowered and an international name in its ASCII (punycode)
// form, as the lists hold them.
QString DomainKey(const QString &host);

// Text as it is shown when a page or a file chose it (a bookmark name, a
// page title, a user name): without the bidirectional control characters
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) that would
// make it read as another text.
QString StripBidiControls(const QString &text);

// Removes and frees every row of Tree. The widget's own clear() frees a row's
// children from the row's destructor, a recursion that a deep tree
// overflows; here the rows are taken out first and freed deepest first, so a
// tree of any depth is cleared.
void ClearTreeRows(QTreeWidget &tree);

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
