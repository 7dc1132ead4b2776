#include "platform/open_questions.h"

#include "platform/nested_loops.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>

#include <vector>

namespace tvplatform {

void EndOpenQuestions() {
  emit OpenQuestions::Instance().Ending();
  // Popups first: a menu's own loop ends with its close, and a dialog's
  // popup (a combo box list) goes before its dialog.
  for (int guard = 0; guard < 64; ++guard) {
    QWidget *popup = QApplication::activePopupWidget();
    if (!popup) break;
    popup->close();
    if (QApplication::activePopupWidget() == popup) popup->hide();
  }
  // Every dialog that is shown, modal or not, innermost first; a dialog that
  // a rejected one frees with it is skipped.
  std::vector<QPointer<QDialog>> dialogs;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
      dialogs.emplace_back(dialog);
  for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
    if (*it && (*it)->isVisible()) (*it)->reject();
  // A menu shown without a loop of its own (popup()) is not a popup widget
  // once another window took the grab.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *menu = qobject_cast<QMenu *>(w); menu && menu->isVisible()) menu->close();
}

} // namespace tvplatform
