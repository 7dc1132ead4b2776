// Shared main of the test programs: one application object for the whole run
// (offscreen, set by the test environment), then GoogleTest.
#include <QApplication>
#include <gmock/gmock.h>

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
