// The guard at the top of event delivery: an exception a slot lets through is
// caught, reported once from an event of its own, and what is thrown while
// that report is under way is dropped.
#include "platform/guarded_application.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gmock/gmock.h>

#include <stdexcept>

namespace {

tvplatform::GuardedApplication &App() {
  return *static_cast<tvplatform::GuardedApplication *>(QCoreApplication::instance());
}

// Serves events until Done holds or two seconds have passed.
template <typename F> bool ServeUntil(F done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

void ServeFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Each test's reports, and the guard's handler cleared after it.
class GuardedApplicationTest : public ::testing::Test {
protected:
  void TearDown() override { App().OnUnhandledException = nullptr; }
  QStringList reports;
};

TEST_F(GuardedApplicationTest, AThrowFromASlotIsReportedOnceAfterItsDelivery) {
  const struct {
    const char *name;
    void (*thrower)();
    QString reason;
  } cases[] = {
      {"standard exception", [] { throw std::runtime_error("kapot"); }, "kapot"},
      {"anything else", [] { throw 42; }, "onbekende fout"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    bool throwing = false;
    App().OnUnhandledException = [&](const QString &reason) {
      EXPECT_FALSE(throwing) << "reported inside the delivery that threw";
      reports << reason;
    };
    bool after = false;
    QTimer::singleShot(0, &App(), [&, thrower = c.thrower] {
      throwing = true;
      struct Done {
        bool &flag;
        ~Done() { flag = false; }
      } done{throwing};
      thrower();
    });
    // Delivery goes on after the throw.
    QTimer::singleShot(20, &App(), [&] { after = true; });
    ASSERT_TRUE(ServeUntil([&] { return after && !reports.isEmpty(); }));
    ServeFor(50);
    EXPECT_EQ(reports, QStringList{c.reason});
    EXPECT_TRUE(App().Failed());
  }
}

// The report waits for the user (a message box's loop); what is thrown
// meanwhile, by another slot or by the report itself, is dropped: the
// handling under way ends the program.
TEST_F(GuardedApplicationTest, WhatIsThrownDuringTheReportIsDropped) {
  const struct {
    const char *name;
    bool reportThrows;
  } cases[] = {{"a slot during the report", false}, {"the report itself", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    int laterSlots = 0;
    App().OnUnhandledException = [&](const QString &reason) {
      reports << reason;
      if (reports.size() > 1) return;
      QEventLoop box;
      QTimer::singleShot(0, &App(), [] { throw std::runtime_error("tijdens de melding"); });
      QTimer::singleShot(30, &App(), [&] { ++laterSlots; });
      QTimer::singleShot(60, &box, &QEventLoop::quit);
      box.exec();
      if (c.reportThrows) throw std::runtime_error("de melding zelf");
    };
    QTimer::singleShot(0, &App(), [] { throw std::runtime_error("eerste"); });
    ASSERT_TRUE(ServeUntil([&] { return !reports.isEmpty(); }));
    ServeFor(200);
    EXPECT_EQ(laterSlots, 1); // the report's own loop delivered the rest
    EXPECT_EQ(reports, QStringList{"eerste"});
  }
}

// A report whose close could not end the program: the next exception is
// reported again, and tries the close once more.
TEST_F(GuardedApplicationTest, AThrowAfterAFailedCloseIsReportedAgain) {
  // Returns as a report does whose close failed: the program goes on.
  App().OnUnhandledException = [&](const QString &reason) { reports << reason; };
  QTimer::singleShot(0, &App(), [] { throw std::runtime_error("eerste"); });
  ASSERT_TRUE(ServeUntil([&] { return reports.size() == 1; }));
  QTimer::singleShot(0, &App(), [] { throw std::runtime_error("tweede"); });
  ASSERT_TRUE(ServeUntil([&] { return reports.size() == 2; }));
  ServeFor(50);
  EXPECT_EQ(reports, (QStringList{"eerste", "tweede"}));
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  tvplatform::GuardedApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
