// Modal message boxes and questions go through this interface, so tests can
// answer them. The default implementation shows QMessageBox.
#pragma once

#include <QString>

class QWidget;

namespace tvplatform {

class IMessageBox {
public:
  enum class Icon { Information, Warning, Error, Question };
  enum class Answer { Ok, Cancel, Yes, No };
  virtual ~IMessageBox() = default;
  // A message with a single OK button.
  virtual void Show(QWidget *parent, const QString &caption, const QString &text, Icon icon) = 0;
  // A Yes/No question; returns Yes or No.
  virtual Answer AskYesNo(QWidget *parent, const QString &caption, const QString &text, Icon icon) = 0;
  // The same with No as the default button, for a question whose Yes is a
  // risk; a service that has no default buttons asks AskYesNo.
  virtual Answer AskYesNoDefaultNo(QWidget *parent, const QString &caption, const QString &text, Icon icon) {
    return AskYesNo(parent, caption, text, icon);
  }
};

// The process-wide message-box service (QMessageBox unless replaced).
IMessageBox &MessageBoxes();

// Replaces the service (tests); passing nullptr restores the default. The
// caller keeps ownership and must outlive its use.
void SetMessageBoxes(IMessageBox *service);

} // namespace tvplatform
