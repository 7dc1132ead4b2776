#include "platform/ui_call_queue.h"

#include "platform/nested_loops.h"
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

namespace tvplatform {

namespace {

struct PendingCall {
  std::function<void()> fn;
  std::exception_ptr error;
  bool done = false;
};

std::mutex g_mutex;
std::condition_variable g_done;
std::deque<std::shared_ptr<PendingCall>> g_queue;

void RunOne(const std::shared_ptr<PendingCall> &call) {
  try {
    call->fn();
  } catch (...) {
    call->error = std::current_exception();
  }
  {
    std::lock_guard lock(g_mutex);
    call->done = true;
  }
  g_done.notify_all();
}

} // namespace

bool IsUiThread() {
  QCoreApplication *app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

int ServePendingCalls() {
  std::deque<std::shared_ptr<PendingCall>> batch;
  {
    std::lock_guard lock(g_mutex);
    batch.swap(g_queue);
  }
  for (const auto &call : batch)
    RunOne(call);
  return int(batch.size());
}

void SynchronizeCall(std::function<void()> fn) {
  if (IsUiThread()) {
    fn();
    return;
  }
  auto call = std::make_shared<PendingCall>();
  call->fn = std::move(fn);
  {
    std::lock_guard lock(g_mutex);
    g_queue.push_back(call);
  }
  // Let the event loop serve it too; whichever comes first runs it once.
  if (QCoreApplication *app = QCoreApplication::instance())
    QMetaObject::invokeMethod(
        app, [] { ServePendingCalls(); }, Qt::QueuedConnection);
  std::unique_lock lock(g_mutex);
  g_done.wait(lock, [&] { return call->done; });
  if (call->error) std::rethrow_exception(call->error);
}

void RunWhileServingEvents(const std::function<void()> &work) {
  std::exception_ptr error;
  std::unique_ptr<QThread> worker(QThread::create([&work, &error] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
  }));
  QEventLoop loop;
  QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  worker->start();
  // A quit of the application ends the loop early; the work still ends here.
  if (!worker->isFinished()) {
    const NestedLoop nested;
    loop.exec();
  }
  worker->wait();
  if (error) std::rethrow_exception(error);
}

} // namespace tvplatform
