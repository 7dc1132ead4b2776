#include "platform/nested_loops.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace tvplatform {

namespace {

int g_depth = 0;

// Short enough that a lock follows its questions at once, long enough that a
// loop that can't end yet (a file read off the thread) is not spun on.
constexpr int kRetryMs = 15;

void RunWhenOutside(QPointer<QObject> context, std::function<void()> fn, std::function<void()> waiting) {
  if (!context) return;
  if (g_depth > 0) {
    if (waiting) waiting();
    QTimer::singleShot(kRetryMs, context.data(), [context, fn = std::move(fn), waiting = std::move(waiting)] {
      RunWhenOutside(context, fn, waiting);
    });
    return;
  }
  fn();
}

} // namespace

NestedLoop::NestedLoop() {
  ++g_depth;
}

NestedLoop::~NestedLoop() {
  --g_depth;
}

int NestedLoopDepth() {
  return g_depth;
}

void RunFromMainLoop(QObject *AContext, std::function<void()> AFn, std::function<void()> AWaiting) {
  // Always queued: the caller may itself be a handler that a nested loop
  // called, or one that goes on after this returns.
  QPointer<QObject> context(AContext);
  QTimer::singleShot(0, AContext, [context, fn = std::move(AFn), waiting = std::move(AWaiting)] {
    RunWhenOutside(context, fn, waiting);
  });
}

OpenQuestions &OpenQuestions::Instance() {
  static OpenQuestions instance;
  return instance;
}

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
    if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible()) dialogs.emplace_back(dialog);
  for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
    if (*it && (*it)->isVisible()) (*it)->reject();
  // A menu shown without a loop of its own (popup()) is not a popup widget
  // once another window took the grab.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *menu = qobject_cast<QMenu *>(w); menu && menu->isVisible()) menu->close();
}

} // namespace tvplatform
