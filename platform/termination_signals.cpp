/*
 * Turns SIGTERM, SIGHUP and SIGINT into a callback on the Qt event loop through a non-blocking
 * pipe, and lets the caller close the open modal dialogs.
 */
#include "platform/termination_signals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tvplatform {

namespace {

int g_pipe[2] = {-1, -1};

// Only write() runs here, which may be called from a signal handler.
void OnSignal(int) {
  const char byte = 1;
  // Nothing useful can be done about a full pipe: one byte already waits.
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

void InstallTerminationHandler(QObject *parent, std::function<void()> onTerminate) {
  // A second call does nothing once the pipe exists.
  if (g_pipe[0] >= 0) return;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onTerminate = std::move(onTerminate)] {
    char buf[16];
    // Reads every waiting byte, so several signals give one callback.
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
    onTerminate();
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP, SIGINT})
    ::sigaction(sig, &sa, nullptr);
}

void EndModalDialogs() {
  while (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
    dialog->reject();
    // Stops when reject left the dialog open, which would otherwise loop forever.
    if (QApplication::activeModalWidget() == dialog) return;
  }
}

} // namespace tvplatform
