// Choosing a file to open or a place to save goes through this interface, so
// tests can answer it. The default implementation shows QFileDialog.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QFileDialog;
class QWidget;

namespace tvplatform {

// What one file dialog shows. Filter lists description and pattern pairs,
// all separated by "|", with ";" between the patterns of one pair:
// "HTML bestanden (*.html;*.htm)|*.html;*.htm|Alle bestanden (*.*)|*.*".
struct FileDialogOptions {
  QString title;
  QString filter;
  QString initialDir; // empty: where the platform chooses
  QString fileName;   // proposed file name (save dialogs); may be empty
};

class IFileDialogs {
public:
  virtual ~IFileDialogs() = default;
  // Asks for an existing file. The dialog is owned by Parent. Returns the
  // chosen file's full path, or nothing when the user cancels.
  virtual std::optional<QString> OpenFile(QWidget *parent, const FileDialogOptions &options) = 0;
  // Asks for a place to save; the file need not exist yet. Returns the
  // chosen full path, or nothing when the user cancels.
  virtual std::optional<QString> SaveFile(QWidget *parent, const FileDialogOptions &options) = 0;
};

// The process-wide file dialogs (QFileDialog unless replaced).
IFileDialogs &FileDialogs();

// Replaces the service (tests); passing nullptr restores the default. The
// caller keeps ownership and must outlive its use.
void SetFileDialogs(IFileDialogs *service);

// The filter in QFileDialog's form: one entry per pair, the description's
// own trailing "(...)" replaced by the patterns separated by spaces, and
// "*.*" (every file on other systems) written as "*". A pair without
// patterns is dropped.
QStringList QtNameFilters(const QString &filter);

// Shows a prepared dialog modally and returns the first chosen path in the
// platform's separators, or nothing when it is cancelled or nothing was
// chosen. The folder picker runs its dialog through this too.
std::optional<QString> RunForChosenPath(QFileDialog &dialog);

} // namespace tvplatform
