#include "platform/nested_loops.h"

#include <QPointer>
#include <QTimer>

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

} // namespace tvplatform
