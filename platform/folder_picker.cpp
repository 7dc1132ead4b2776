#include "platform/folder_picker.h"

#include "platform/file_dialogs.h"

#include <QFileDialog>

namespace tvplatform {

namespace {

class QtFolderPicker final : public IFolderPicker {
public:
  std::optional<QString> PickFolder(QWidget *parent, const QString &initialDir) override {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!initialDir.isEmpty()) dialog.setDirectory(initialDir);
    return RunForChosenPath(dialog);
  }
};

IFolderPicker *g_override = nullptr;

} // namespace

IFolderPicker &FolderPicker() {
  static QtFolderPicker standard;
  return g_override ? *g_override : standard;
}

void SetFolderPicker(IFolderPicker *service) {
  g_override = service;
}

} // namespace tvplatform
