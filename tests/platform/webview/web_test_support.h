// Helpers of the web tests: a small HTTP server on 127.0.0.1, waiting on the
// event loop and running a script to its result.
#pragma once

#include "platform/webview/web_view.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QVariant>

#include <functional>

namespace tvtest {

// Host names the web tests use: every name under ".test" reaches 127.0.0.1,
// except kUnknownHost, which no resolver knows.
inline constexpr char kUnknownHost[] = "unknown.test";

// Serves fixed answers by path ("/x"); a path without an answer gets 404.
// Records every requested path in order.
class TestHttpServer : public QObject {
public:
  struct Answer {
    QByteArray body;
    QByteArray contentType = "text/html; charset=utf-8";
    int status = 200;
  };
  TestHttpServer();
  // Listens on 127.0.0.1 (port 0: any free port); false on failure.
  bool Listen(quint16 port = 0);
  quint16 Port() const { return server_.serverPort(); }
  void Route(const QByteArray &path, Answer answer) { routes_.insert(path, std::move(answer)); }
  void Route(const QByteArray &path, const QByteArray &html) { routes_.insert(path, Answer{html}); }
  // http://<host>:<port><path>
  QString Url(const QString &host, const QString &path) const;
  const QStringList &Requests() const { return requests_; }

private:
  QTcpServer server_;
  QHash<QByteArray, Answer> routes_;
  QStringList requests_;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
quint16 ClosedPort();

// Runs the event loop until Cond holds or TimeoutMs passes; returns Cond().
bool WaitFor(const std::function<bool()> &cond, int timeoutMs = 15000);
// Runs the event loop for Ms milliseconds.
void Pump(int ms);

// Runs Script in View and waits for its value (an invalid QVariant on time-out).
QVariant RunScript(tvplatform::WebView &view, const QString &script,
                   tvplatform::WebView::ScriptWorld world = tvplatform::WebView::ScriptWorld::Isolated);

// Saves a picture of Widget as <artifacts>/<name>.png; returns the path.
QString SaveScreenshot(QWidget &widget, const QString &name);

// A WAV file of a quiet tone, Seconds long (for media that plays).
QByteArray ToneWav(int seconds);

} // namespace tvtest
