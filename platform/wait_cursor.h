// The hourglass over all of the program's windows for as long as a scope
// runs, however it is left: for work that keeps the user waiting.
// User-interface thread only; scopes may nest.
#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace tvplatform {

class WaitCursor {
public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor &) = delete;
  WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace tvplatform
