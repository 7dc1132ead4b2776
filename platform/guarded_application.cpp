#include "platform/guarded_application.h"

#include <QMetaObject>

#include <exception>

namespace tvplatform {

GuardedApplication::GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception &e) {
    Caught(QString::fromUtf8(e.what()));
  } catch (...) {
    Caught(QStringLiteral("onbekende fout"));
  }
  return false;
}

void GuardedApplication::Caught(const QString &AReason) {
  FFailed = true;
  if (FHandling) return;
  FHandling = true;
  // Not from inside the delivery that threw: the report waits for the user,
  // and the close that follows needs a sound call stack.
  QMetaObject::invokeMethod(
      this,
      [this, AReason] {
        struct Done {
          bool &Handling;
          ~Done() { Handling = false; }
        } done{FHandling};
        // What the handling throws itself is dropped as well: caught above,
        // it would be handled anew, and again each time it throws.
        try {
          if (OnUnhandledException) OnUnhandledException(AReason);
        } catch (...) {
        }
      },
      Qt::QueuedConnection);
}

} // namespace tvplatform
