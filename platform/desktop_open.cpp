#include "platform/desktop_open.h"

#include <QDesktopServices>
#include <QProcess>
#include <QProcessEnvironment>

namespace tvplatform {

namespace {

class QtDesktopOpen final : public IDesktopOpen {
public:
  void OpenUrl(const QUrl &url) override { QDesktopServices::openUrl(url); }
  void StartProgram(const ProgramStart &start) override {
    QProcess process;
    process.setProgram(start.Program);
    process.setArguments(start.Arguments);
    if (!start.WorkingDirectory.isEmpty()) process.setWorkingDirectory(start.WorkingDirectory);
    if (!start.PathAddition.isEmpty()) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      const QString path = env.value(QStringLiteral("PATH"));
      env.insert(QStringLiteral("PATH"),
                 path.isEmpty() ? start.PathAddition : path + QLatin1Char(':') + start.PathAddition);
      process.setProcessEnvironment(env);
    }
    process.startDetached(); // the result is ignored, as for every start
  }
};

IDesktopOpen *g_override = nullptr;

} // namespace

IDesktopOpen &DesktopOpen() {
  static QtDesktopOpen standard;
  return g_override ? *g_override : standard;
}

void SetDesktopOpen(IDesktopOpen *service) {
  g_override = service;
}

} // namespace tvplatform
