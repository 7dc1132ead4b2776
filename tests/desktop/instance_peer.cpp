// A stand-in for the program in the hand-over tests.
//   instance_peer first        holds the instance lock and serves hand-overs,
//                              printing each one as "TAG hex(utf-8 text)"
//   instance_peer starting     holds the lock without serving (a first
//                              instance still in its start-up dialog)
//   instance_peer start ARGS   starts as the program does: exit 0 after a
//                              hand-over, 3 when it turned out to be first
#include "desktop/tv_commandline.h"
#include "platform/handover.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

struct PrintingReceiver : tvplatform::IHandoverReceiver {
  static void Print(const char *tag, const QString &text) {
    std::printf("%s %s\n", tag, text.toUtf8().toHex().constData());
    std::fflush(stdout);
  }
  void AddLinkToMenu(const QString &path) override { Print("TADD", path); }
  void OpenURL(const QString &url) override { Print("TAVI", url); }
  void RestoreRequested() override { Print("RESTORE", QString()); }
};

} // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "start") == 0) {
    QStringList args = CommandLineArguments(argc, argv);
    args.removeAt(1);
    return RunInstanceDecision(args) ? 3 : 0;
  }
  const bool serve = argc >= 2 && std::strcmp(argv[1], "first") == 0;
  QCoreApplication app(argc, argv);
  if (InstanceMutex.Acquire() != tvplatform::InstanceLock::Result::Acquired) return 2;
  PrintingReceiver receiver;
  tvplatform::HandoverServer server(receiver);
  if (serve && !server.Listen(InstanceMutex)) return 4;
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec(); // until killed
}
