// A stand-in for the program in the hand-over tests.
//   instance_peer first        holds the instance lock and serves hand-overs,
//                              printing each one as "TAG hex(utf-8 text)"
//   instance_peer starting     holds the lock without serving (a first
//                              instance still in its start-up dialog)
//   instance_peer late         holds the lock and begins to serve only after
//                              half a second
//   instance_peer unlocking    serves from the start but keeps what arrives
//                              until a line "open" comes on its input (a
//                              first instance in its passphrase dialog)
//   instance_peer start ARGS   starts as the program does: exit 0 after a
//                              hand-over, 3 when it turned out to be first,
//                              1 with the reason on standard error when it
//                              can't tell or can't hand over
//   instance_peer restart      takes the lock and starts itself once more
//                              holding it, as the program does; the new
//                              image first prints "between N", N the exit
//                              code of a start made before it takes the lock
//                              over, then "child PID" of a child it starts
//                              that lives on (sleep), and serves as "first"
//                              does
#include "desktop/tv_commandline.h"
#include "platform/handover.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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
    QString problem;
    switch (RunInstanceDecision(args, problem)) {
    case TInstanceDecision::First:
      return 3;
    case TInstanceDecision::HandedOver:
      if (!problem.isEmpty()) std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
      return 0;
    case TInstanceDecision::Failed:
      break;
    }
    std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
    return 1;
  }
  const auto mode = [&](const char *name) { return argc >= 2 && std::strcmp(argv[1], name) == 0; };
  if (mode("restart")) {
    if (InstanceMutex.Acquire() != tvplatform::InstanceLock::Result::Acquired) return 2;
    InstanceMutex.KeepOverExec(true);
    char restarted[] = "restarted";
    char *again[] = {argv[0], restarted, nullptr};
    ::execv("/proc/self/exe", again);
    return 5;
  }
  QCoreApplication app(argc, argv);
  if (mode("restarted")) {
    // A start while the lock is on its way over: it must find it held. Not
    // told of the open lock files, as a program started from here isn't.
    QProcess between;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("TAVIK_HELD_INSTANCE_LOCK");
    between.setProcessEnvironment(env);
    between.start(QString::fromLocal8Bit(argv[0]), {"start", "https://between.nl/"});
    between.waitForFinished(15000);
    std::printf("between %d\n", between.exitCode());
    std::fflush(stdout);
  }
  if (InstanceMutex.Acquire() != tvplatform::InstanceLock::Result::Acquired) return 2;
  if (mode("restarted")) {
    qint64 child = 0;
    QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("30")}, QString(), &child);
    std::printf("child %lld\n", static_cast<long long>(child));
  }
  PrintingReceiver receiver;
  tvplatform::HandoverQueue queue;
  tvplatform::HandoverServer server(queue);
  if (!mode("unlocking")) queue.SetReceiver(&receiver);
  if ((mode("first") || mode("unlocking") || mode("restarted")) && !server.Listen(InstanceMutex)) return 4;
  if (mode("late"))
    QTimer::singleShot(500, &server, [&] {
      if (!server.Listen(InstanceMutex)) std::exit(4);
    });
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char line[64] = {};
    if (!std::fgets(line, sizeof line, stdin)) {
      input.setEnabled(false);
      return;
    }
    if (std::strncmp(line, "open", 4) == 0) queue.SetReceiver(&receiver);
  });
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec(); // until killed
}
