// The start's step that waits for a window's first paint: once, from the
// message loop, after the paint (at once for a window not shown), and not at
// all when the window goes first.
#include "desktop/tv_firstpaint.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

class TPaintCounter : public QWidget {
public:
  int Paints = 0;

protected:
  void paintEvent(QPaintEvent *) override { ++Paints; }
};

void ServeFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(FirstPaint, RunsOnceAfterTheFirstPaint) {
  TPaintCounter window;
  window.resize(200, 100);
  window.show();
  int runs = 0, paintsBefore = -1;
  QElapsedTimer clock;
  clock.start();
  RunAfterFirstPaint(&window, [&] {
    ++runs;
    paintsBefore = window.Paints;
  });
  EXPECT_EQ(runs, 0); // from the message loop, not from the call
  ServeFor(300);
  window.update();
  ServeFor(1200); // past the second that would run it without a paint
  EXPECT_EQ(runs, 1);
  EXPECT_GE(paintsBefore, 1);
}

TEST(FirstPaint, AWindowNotShownRunsItAtOnceAndOneGoneNever) {
  QWidget hidden;
  int runs = 0;
  RunAfterFirstPaint(&hidden, [&] { ++runs; });
  EXPECT_EQ(runs, 0);
  ServeFor(50);
  EXPECT_EQ(runs, 1);

  auto gone = std::make_unique<TPaintCounter>();
  gone->show();
  bool ran = false;
  RunAfterFirstPaint(gone.get(), [&] { ran = true; });
  gone.reset();
  ServeFor(1200);
  EXPECT_FALSE(ran);
}

} // namespace
