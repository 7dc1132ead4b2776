// A termination signal reaches the program on the user-interface thread
// instead of ending it.
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

TEST(TerminationSignals, EachSignalRunsTheHandlerOnTheUiThread) {
  int calls = 0;
  bool onUiThread = true;
  QThread *ui = QCoreApplication::instance()->thread();
  tvplatform::InstallTerminationHandler(QCoreApplication::instance(), [&] {
    ++calls;
    onUiThread = onUiThread && QThread::currentThread() == ui;
  });
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    const int before = calls;
    ::raise(sig);
    for (int i = 0; i < 100 && calls == before; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(calls, before + 1) << sig;
  }
  EXPECT_TRUE(onUiThread);
}
