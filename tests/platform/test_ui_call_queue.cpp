#include "platform/ui_call_queue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace tvplatform;

TEST(UiCallQueue, RunsOnTheUiThreadWhenServedWithoutTheEventLoop) {
  QThread *ui = QCoreApplication::instance()->thread();
  std::atomic<bool> ranOnUi{false}, workerDone{false};
  std::thread worker([&] {
    EXPECT_FALSE(IsUiThread());
    SynchronizeCall([&] { ranOnUi = QThread::currentThread() == ui; });
    workerDone = true;
  });
  // Serve like a waiting save does: poll, never pumping events.
  int served = 0;
  for (int i = 0; i < 500 && !workerDone; ++i) {
    served += ServePendingCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  worker.join();
  EXPECT_TRUE(ranOnUi);
  EXPECT_EQ(served, 1);
  // The queued event-loop invocation finds nothing left to run.
  QCoreApplication::processEvents();
  EXPECT_EQ(ServePendingCalls(), 0);
}

TEST(UiCallQueue, EventLoopServesAndExceptionsReachTheCaller) {
  std::atomic<bool> caught{false}, done{false};
  std::thread worker([&] {
    try {
      SynchronizeCall([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error &e) {
      caught = std::string(e.what()) == "boom";
    }
    done = true;
  });
  for (int i = 0; i < 500 && !done; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  worker.join();
  EXPECT_TRUE(caught);
}

TEST(UiCallQueue, OnTheUiThreadRunsAtOnce) {
  int n = 0;
  SynchronizeCall([&] { ++n; });
  EXPECT_EQ(n, 1);
}

// The work waits until the calling thread has served a timer and a
// synchronised call; a caller that blocked instead would leave it waiting
// out its time, and the test would see that.
TEST(UiCallQueue, RunWhileServingEventsKeepsTheCallerServing) {
  std::atomic<int> ticks{0};
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(0);
  bool served = false, syncRan = false, workOffUi = false;
  RunWhileServingEvents([&] {
    workOffUi = !IsUiThread();
    for (int i = 0; i < 5000 && ticks < 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    served = ticks >= 3;
    SynchronizeCall([&] { syncRan = IsUiThread(); });
  });
  EXPECT_TRUE(workOffUi);
  EXPECT_TRUE(served);
  EXPECT_TRUE(syncRan);

  EXPECT_THROW(RunWhileServingEvents([] { throw std::runtime_error("kapot"); }), std::runtime_error);
  int n = 0;
  RunWhileServingEvents([&] { ++n; }); // work that ends before the loop starts
  EXPECT_EQ(n, 1);
}
