#include "desktop/tv_menuprompts.h"

#include "desktop/dlg_apppicker.h"
#include "store/tv_utils.h"

#include <QInputDialog>

namespace {

class TDialogPrompts final : public IMenuPrompts {
public:
  std::optional<QString> InputBox(QWidget *AOwner, const QString &ACaption, const QString &APrompt,
                                  const QString &AOffered) override {
    bool ok = false;
    const QString text = QInputDialog::getText(AOwner, ACaption, APrompt, QLineEdit::Normal, AOffered, &ok);
    if (!ok) return std::nullopt;
    return text;
  }
  bool PickApplication(QString &AName, QString &APath) override { return ::PickApplication(AName, APath); }
  bool InputNameValue(const QString &ACaption, const QString &AValueLabel, const QString &AName,
                      const QString &AValue, QString &ANewName, QString &ANewValue) override {
    return InputNameValueDialog(ACaption, AValueLabel, AName, AValue, ANewName, ANewValue);
  }
  bool InputDirectory(const QString &AName, const QString &APath, const QString &AOpenMode, QString &ANewName,
                      QString &ANewPath, QString &ANewOpenMode) override {
    return InputDirectoryDialog(AName, APath, AOpenMode, ANewName, ANewPath, ANewOpenMode);
  }
};

IMenuPrompts *GPrompts = nullptr;

} // namespace

IMenuPrompts &MenuPrompts() {
  static TDialogPrompts standard;
  return GPrompts ? *GPrompts : standard;
}

void SetMenuPrompts(IMenuPrompts *APrompts) { GPrompts = APrompts; }
