/*
 * Supplies the process-wide IInputPrompts: a static default whose text prompt shows the platform
 * input dialog and whose other three dialogs clear their outputs and answer as cancelled, unless
 * SetInputPrompts has installed another. InputBox goes through whichever is current.
 */
#include "platform/input_prompts.h"

#include <QInputDialog>
#include <QLineEdit>

namespace tvplatform {

namespace {

class TextOnlyPrompts final : public IInputPrompts {
public:
  std::optional<QString> InputQuery(QWidget *owner, const QString &caption, const QString &prompt,
                                    const QString &offered) override {
    return ShowInputDialog(owner, caption, prompt, offered);
  }
  bool InputNameValue(const QString &, const QString &, const QString &, const QString &, QString &newName,
                      QString &newValue) override {
    // The outputs are emptied, so a caller that reads them after false sees empty strings.
    newName.clear();
    newValue.clear();
    return false;
  }
  bool InputDirectory(const QString &, const QString &, const QString &, QString &newName, QString &newPath,
                      QString &newOpenMode) override {
    newName.clear();
    newPath.clear();
    newOpenMode.clear();
    return false;
  }
  bool PickApplication(QString &name, QString &path) override {
    name.clear();
    path.clear();
    return false;
  }
};

// Not owned; while set it hides the default, and nullptr brings the default back.
IInputPrompts *g_override = nullptr;

} // namespace

IInputPrompts &InputPrompts() {
  static TextOnlyPrompts standard;
  return g_override ? *g_override : standard;
}

void SetInputPrompts(IInputPrompts *prompts) {
  g_override = prompts;
}

std::optional<QString> ShowInputDialog(QWidget *owner, const QString &caption, const QString &prompt,
                                       const QString &offered) {
  bool ok = false;
  const QString text = QInputDialog::getText(owner, caption, prompt, QLineEdit::Normal, offered, &ok);
  // The ok flag, not the text, tells a cancel from an accepted empty answer.
  if (!ok) return std::nullopt;
  return text;
}

QString InputBox(QWidget *owner, const QString &caption, const QString &prompt, const QString &defaultText) {
  return InputPrompts().InputQuery(owner, caption, prompt, defaultText).value_or(defaultText);
}

} // namespace tvplatform
