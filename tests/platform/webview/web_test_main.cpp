// Main of the web test programs: the engine's scheme and switches before the
// application object, then one engine session for the whole run.
#include "platform/webview/web_engine.h"

#include <QApplication>
#include <gmock/gmock.h>

#include <string>
#include <vector>

int main(int argc, char **argv) {
  ::testing::InitGoogleMock(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  tvplatform::PrepareWebEngine();

  // The engine takes its switches after --webEngineArgs; the environment's
  // switches (sandbox and GPU off when running as root in CI) go there too,
  // with the made-up host names of the tests mapped to this machine.
  std::vector<std::string> args = {argv[0], "--webEngineArgs"};
  for (const QByteArray &flag : qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' '))
    if (!flag.isEmpty()) args.push_back(flag.toStdString());
  qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  args.push_back("--no-proxy-server");
  args.push_back("--host-resolver-rules=MAP unknown.test ~NOTFOUND, MAP *.test 127.0.0.1");
  std::vector<char *> av;
  for (std::string &a : args)
    av.push_back(a.data());
  av.push_back(nullptr);
  int ac = static_cast<int>(args.size());

  QApplication app(ac, av.data());
  int rc = 0;
  {
    tvplatform::WebEngineSession session;
    rc = RUN_ALL_TESTS();
  }
  return rc;
}
