// Helpers of the web tests: a small HTTP server on 127.0.0.1, waiting on the
// event loop, running a script to its result, and a plain engine page.
#pragma once

#include "platform/webview/web_view.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <functional>
#include <memory>

namespace tvtest {

// Host names the web tests use: every name under ".test" reaches 127.0.0.1,
// except kUnknownHost, which no resolver knows.
inline constexpr char kUnknownHost[] = "unknown.test";

// Serves fixed answers by path ("/x"); a path without an answer gets 404.
// Records every requested path in order.
class TestHttpServer : public QObject {
public:
  struct Answer {
    Answer(QByteArray body_ = {}, QByteArray contentType_ = "text/html; charset=utf-8", int status_ = 200,
           QByteArray headers_ = {})
        : body(std::move(body_)), contentType(std::move(contentType_)), status(status_),
          headers(std::move(headers_)) {}
    QByteArray body;
    QByteArray contentType;
    int status;
    QByteArray headers; // further header lines, each ending in "\r\n" (Location, ...)
  };
  TestHttpServer();
  // Listens on Address, 127.0.0.1 unless given (port 0: any free port);
  // false on failure.
  bool Listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
  quint16 Port() const { return server_.serverPort(); }
  void Route(const QByteArray &path, Answer answer) { routes_.insert(path, std::move(answer)); }
  void Route(const QByteArray &path, const QByteArray &html) { routes_.insert(path, Answer{html}); }
  // http://<host>:<port><path>
  QString Url(const QString &host, const QString &path) const;
  const QStringList &Requests() const { return requests_; }
  // Every byte received so far, request lines, headers and bodies.
  const QByteArray &Received() const { return received_; }

private:
  QTcpServer server_;
  QHash<QByteArray, Answer> routes_;
  QStringList requests_;
  QByteArray received_;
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

// Real input, as a user gives it: mouse and key events sent to the view's
// input widget (the engine's render widget), so that the page sees trusted
// events. Not events a script makes up in the page.
//
// The centre of the first element matching Selector in the top document, in
// the view's coordinates; a null point when there is none.
QPoint ElementCenter(tvplatform::WebView &view, const QString &selector);
// A click (or a double click) with Button at Pos of the view.
void ClickAt(tvplatform::WebView &view, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
             bool doubleClick = false);
// The same on the element; false when it is not found.
bool ClickElement(tvplatform::WebView &view, const QString &selector, Qt::MouseButton button = Qt::LeftButton,
                  bool doubleClick = false);
// The pointer moved to Pos (hover).
void MoveMouse(tvplatform::WebView &view, QPoint pos);
// One key pressed and released; Text is what it types.
void PressKey(tvplatform::WebView &view, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier,
              const QString &text = QString());
// Types Text, one character at a time, into the focused element.
void TypeText(tvplatform::WebView &view, const QString &text);
// An input method's composition: Preedit shown as being composed, then
// Commit put in its place, as an input method sends them.
void ComposeText(tvplatform::WebView &view, const QString &preedit, const QString &commit);

// Saves a picture of Widget as <artifacts>/<name>.png; returns the path.
QString SaveScreenshot(QWidget &widget, const QString &name);

// A WAV file of a quiet tone, Seconds long (for media that plays).
QByteArray ToneWav(int seconds);

// A plain engine page, off the record, shown in a view of its own (without
// one the page has no layout width and nothing counts as visible): for the
// style sheets and scripts of the store without the browser window. Script
// errors of the page go to the test log.
class TestPage {
public:
  explicit TestPage(QSize size = QSize(1024, 768));
  ~TestPage();
  TestPage(const TestPage &) = delete;
  TestPage &operator=(const TestPage &) = delete;

  // Shows Html as the page at BaseUrl; false when the load failed or did not
  // finish within 20 s.
  bool Load(const QString &html, const QUrl &baseUrl);
  // Runs Js in World and gives its value (an invalid QVariant after 10 s).
  QVariant Eval(const QString &js, quint32 world = QWebEngineScript::MainWorld);

private:
  QWebEngineProfile profile_;
  std::unique_ptr<QWebEnginePage> page_;
  QWebEngineView view_;
};

} // namespace tvtest
