// Nested event loops and the questions that run them.
//
// A dialog's exec(), a menu's exec(), a drag or a local QEventLoop serves
// every event while it waits: a lock, a hand-over or a disconnect can arrive
// inside it. Whatever such an event would free (a window, a page, a socket,
// the vault) must wait until no nested loop runs, and every question open at
// a lock must end first, as cancelled.
#pragma once

#include <QObject>

#include <functional>

namespace tvplatform {

// Marks a nested loop for as long as it lives: every exec() of a dialog or
// menu, every local QEventLoop and every processEvents call of the program
// runs inside one.
class NestedLoop final {
public:
  NestedLoop();
  ~NestedLoop();
  NestedLoop(const NestedLoop &) = delete;
  NestedLoop &operator=(const NestedLoop &) = delete;
};

// How many nested loops run now; 0 in the application's own loop.
int NestedLoopDepth();

// Runs AFn from the application's own loop, once no nested loop runs, for as
// long as AContext lives. Until then AWaiting (when set) runs at each retry:
// a lock ends the questions that opened meanwhile there.
void RunFromMainLoop(QObject *AContext, std::function<void()> AFn, std::function<void()> AWaiting = {});

// Where the parts that keep questions of their own (a page's dialogs and
// popups) learn that every open question ends now (EndOpenQuestions in
// platform/open_questions.h).
class OpenQuestions final : public QObject {
  Q_OBJECT
public:
  static OpenQuestions &Instance();

signals:
  void Ending();
};

} // namespace tvplatform
