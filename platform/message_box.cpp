#include "platform/message_box.h"

#include "platform/nested_loops.h"
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>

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

// Each box lives on the heap: a parent window that goes while the box waits
// (a browser window closed at a lock) takes the box along, and the box is
// then neither used nor freed again here; it answers as closed.
int RunBox(QWidget *parent, IMessageBox::Icon icon, const QString &caption, const QString &text,
           QMessageBox::StandardButtons buttons, bool defaultNo) {
  const QPointer<QMessageBox> box = new QMessageBox(ToQt(icon), caption, text, buttons, parent);
  const auto free = qScopeGuard([&box] { delete box.data(); });
  if (defaultNo) {
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
  }
  const NestedLoop nested;
  const int result = box->exec();
  return box ? result : QMessageBox::NoButton;
}

class QtMessageBox final : public IMessageBox {
public:
  void Show(QWidget *parent, const QString &caption, const QString &text, Icon icon) override {
    RunBox(parent, icon, caption, text, QMessageBox::Ok, false);
  }
  Answer AskYesNo(QWidget *parent, const QString &caption, const QString &text, Icon icon) override {
    return RunBox(parent, icon, caption, text, QMessageBox::Yes | QMessageBox::No, false) == QMessageBox::Yes
               ? Answer::Yes
               : Answer::No;
  }
  Answer AskYesNoDefaultNo(QWidget *parent, const QString &caption, const QString &text, Icon icon) override {
    return RunBox(parent, icon, caption, text, QMessageBox::Yes | QMessageBox::No, true) == QMessageBox::Yes
               ? Answer::Yes
               : Answer::No;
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
