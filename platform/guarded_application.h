// The application object with one guard at the top of event delivery: an
// exception that an event handler or slot lets through is caught there, on
// the window's thread, instead of ending the program where it stands (with
// the database left plain and the vault's changes lost).
#pragma once

#include <QApplication>
#include <QString>

#include <functional>

namespace tvplatform {

class GuardedApplication final : public QApplication {
public:
  GuardedApplication(int &argc, char **argv);

  // Called, from an event of its own once the delivery that threw was
  // dropped, for an exception caught while no earlier one is being handled;
  // Reason is what the exception said. What is thrown meanwhile (while its
  // message waits, say, or by the handler itself) is dropped: the handling
  // under way ends the program, and when that close can't happen, the next
  // exception tries it again.
  std::function<void(const QString &reason)> OnUnhandledException;
  // True once an exception was caught.
  bool Failed() const { return FFailed; }

  bool notify(QObject *receiver, QEvent *event) override;

private:
  void Caught(const QString &AReason);

  bool FFailed = false;
  bool FHandling = false;
};

} // namespace tvplatform
