// Picking a folder goes through this interface, so tests can answer it. The
// default implementation shows a QFileDialog in folder mode.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace tvplatform {

class IFolderPicker {
public:
  virtual ~IFolderPicker() = default;
  // Asks the user for a folder. The dialog is owned by Parent and opens in
  // InitialDir when that is not empty, else where the platform chooses.
  // Returns the chosen folder's full path, or nothing when the user cancels.
  virtual std::optional<QString> PickFolder(QWidget *parent, const QString &initialDir) = 0;
};

// The process-wide folder picker (QFileDialog unless replaced).
IFolderPicker &FolderPicker();

// Replaces the service (tests); passing nullptr restores the default. The
// caller keeps ownership and must outlive its use.
void SetFolderPicker(IFolderPicker *service);

} // namespace tvplatform
