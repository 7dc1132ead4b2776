#include "platform/message_box.h"

#include <QMessageBox>

namespace tvplatform {

namespace {

QMessageBox::Icon ToQt(IMessageBox::Icon icon) {
  switch (icon) {
  case IMessageBox::Icon::Information:
    return QMessageBox::Information;
  case IMessageBox::Icon::Warning:
    return QMessageBox::Warning;
  case IMessageBox::Icon::Error:
    return QMessageBox::Critical;
  case IMessageBox::Icon::Question:
    return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

class QtMessageBox final : public IMessageBox {
public:
  void Show(QWidget *parent, const QString &caption, const QString &text, Icon icon) override {
    QMessageBox box(ToQt(icon), caption, text, QMessageBox::Ok, parent);
    box.exec();
  }
  Answer AskYesNo(QWidget *parent, const QString &caption, const QString &text, Icon icon) override {
    QMessageBox box(ToQt(icon), caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
  }
  Answer AskYesNoDefaultNo(QWidget *parent, const QString &caption, const QString &text, Icon icon) override {
    QMessageBox box(ToQt(icon), caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
  }
};

IMessageBox *g_override = nullptr;

} // namespace

IMessageBox &MessageBoxes() {
  static QtMessageBox standard;
  return g_override ? *g_override : standard;
}

void SetMessageBoxes(IMessageBox *service) {
  g_override = service;
}

} // namespace tvplatform
