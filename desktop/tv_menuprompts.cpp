#include "desktop/tv_menuprompts.h"

#include "desktop/dlg_apppicker.h"
#include "store/tv_utils.h"

namespace {

class TDialogPrompts final : public tvplatform::IInputPrompts {
public:
  std::optional<QString> InputQuery(QWidget *AOwner, const QString &ACaption, const QString &APrompt,
                                    const QString &AOffered) override {
    return tvplatform::ShowInputDialog(AOwner, ACaption, APrompt, AOffered);
  }
  bool InputNameValue(const QString &ACaption, const QString &AValueLabel, const QString &AName,
                      const QString &AValue, QString &ANewName, QString &ANewValue) override {
    return InputNameValueDialog(ACaption, AValueLabel, AName, AValue, ANewName, ANewValue);
  }
  bool InputDirectory(const QString &AName, const QString &APath, const QString &AOpenMode, QString &ANewName,
                      QString &ANewPath, QString &ANewOpenMode) override {
    return InputDirectoryDialog(AName, APath, AOpenMode, ANewName, ANewPath, ANewOpenMode);
  }
  bool PickApplication(QString &AName, QString &APath) override { return ::PickApplication(AName, APath); }
};

} // namespace

tvplatform::IInputPrompts &DialogPrompts() {
  static TDialogPrompts prompts;
  return prompts;
}
