#include "platform/webview/web_test_support.h"

#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <memory>

namespace tvtest {

TestHttpServer::TestHttpServer() {
  QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket *s = server_.nextPendingConnection()) {
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      QObject::connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
        const QByteArray bytes = s->readAll();
        received_ += bytes;
        *buffer += bytes;
        if (!buffer->contains("\r\n\r\n")) return;
        const QByteArray path = buffer->left(buffer->indexOf("\r\n")).split(' ').value(1);
        buffer->clear();
        requests_ << QString::fromLatin1(path);
        const auto it = routes_.constFind(path);
        const Answer a = it != routes_.constEnd() ? *it : Answer{"not found", "text/plain", 404};
        QByteArray reply =
            "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: " + a.contentType +
            "\r\nContent-Length: " + QByteArray::number(a.body.size()) +
            "\r\nCache-Control: no-store\r\nConnection: close\r\n" + a.headers + "\r\n" + a.body;
        s->write(reply);
        s->disconnectFromHost();
      });
    }
  });
}

bool TestHttpServer::Listen(quint16 port, const QHostAddress &address) {
  return server_.listen(address, port);
}

QString TestHttpServer::Url(const QString &host, const QString &path) const {
  return QStringLiteral("http://%1:%2%3").arg(host).arg(Port()).arg(path);
}

quint16 ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

bool WaitFor(const std::function<bool()> &cond, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > timeoutMs) return cond();
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
    // As the event loop of a running program would: objects released with
    // deleteLater (windows that free themselves) go here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

void Pump(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

QVariant RunScript(tvplatform::WebView &view, const QString &script, tvplatform::WebView::ScriptWorld world) {
  // Without a page no script runs, and nothing answers.
  if (!view.WebViewCreated()) return {};
  auto result = std::make_shared<QVariant>();
  auto done = std::make_shared<bool>(false);
  view.ExecuteScript(script, world, [result, done](const QVariant &v) {
    *result = v;
    *done = true;
  });
  WaitFor([done] { return *done; }, 10000);
  return *result;
}

namespace {

QWidget *InputWidget(tvplatform::WebView &view) {
  QWidget *engine = view.EngineView();
  if (!engine) return nullptr;
  return engine->focusProxy() ? engine->focusProxy() : engine;
}

void SendMouse(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
  // Time stamps as a real device gives them: the engine orders and counts
  // clicks by them.
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  QMouseEvent e(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  e.setTimestamp(static_cast<quint64>(clock.elapsed()) + 1000);
  QCoreApplication::sendEvent(target, &e);
}

} // namespace

QPoint ElementCenter(tvplatform::WebView &view, const QString &selector) {
  // Input is routed by what was last drawn: wait until the page has drawn
  // twice more, and the frames have reached the view.
  RunScript(view, QStringLiteral("window.__tvDrawn=0;requestAnimationFrame(function(){"
                                 "requestAnimationFrame(function(){window.__tvDrawn=1;});});0"));
  WaitFor(
      [&] {
        return RunScript(view, QStringLiteral("String(window.__tvDrawn)")).toString() == QLatin1String("1");
      },
      5000);
  const QString script =
      QStringLiteral("(function(){var e=document.querySelector(\"%1\");if(!e)return '';"
                     "e.scrollIntoView({block:'center',inline:'center'});"
                     "var r=e.getBoundingClientRect();"
                     "return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()")
          .arg(selector);
  const QStringList xy = RunScript(view, script).toString().split(QLatin1Char(','));
  if (xy.size() != 2) return {};
  return QPoint(xy[0].toInt(), xy[1].toInt());
}

namespace {

// Moves the pointer to Pos until the page reports the move: only then does
// the engine route input to the page at that place (it routes by what it
// last drew).
void MoveUntilSeen(tvplatform::WebView &view, QWidget *target, QPoint pos) {
  RunScript(view, QStringLiteral("if(!window.__tvMoveWatch){window.__tvMoveWatch=1;document.addEventListener("
                                 "'mousemove',function(e){if(e.isTrusted)window.__tvMoved=1;},true);}"
                                 "window.__tvMoved=0;0"));
  int jitter = 0;
  WaitFor(
      [&] {
        SendMouse(target, QEvent::MouseMove, pos + QPoint(0, (jitter++ % 2)), Qt::NoButton, Qt::NoButton);
        Pump(30);
        return RunScript(view, QStringLiteral("String(window.__tvMoved)")).toString() == QLatin1String("1");
      },
      5000);
}

} // namespace

void MoveMouse(tvplatform::WebView &view, QPoint pos) {
  if (QWidget *target = InputWidget(view)) MoveUntilSeen(view, target, pos);
}

void ClickAt(tvplatform::WebView &view, QPoint pos, Qt::MouseButton button, bool doubleClick) {
  QWidget *target = InputWidget(view);
  if (!target) return;
  MoveUntilSeen(view, target, pos);
  // Right after a page was drawn the engine may drop a press (it keeps the
  // user from clicking on content that only just appeared); press again
  // until the page has seen one.
  RunScript(view, QStringLiteral("if(!window.__tvDownWatch){window.__tvDownWatch=1;window.__tvDowns=0;"
                                 "document.addEventListener('mousedown',function(e){if(e.isTrusted)"
                                 "window.__tvDowns++;},true);}0"));
  const int before = RunScript(view, QStringLiteral("window.__tvDowns")).toInt();
  // A press that opened another document took effect as well: the counter
  // went with the old one, and pressing again would click the new page. So
  // did one that took the view or its page away (its page's dialog,
  // meanwhile, closed the window).
  const QPointer<tvplatform::WebView> alive(&view);
  const QPointer<QWidget> input(target);
  auto taken = [&] {
    if (!alive || !input) return true;
    const QString downs =
        RunScript(view, QStringLiteral("window.__tvDownWatch ? String(window.__tvDowns) : 'gone'"))
            .toString();
    return downs == QLatin1String("gone") || downs.toInt() > before;
  };
  QElapsedTimer t;
  t.start();
  do {
    SendMouse(target, QEvent::MouseButtonPress, pos, button, button);
    SendMouse(target, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
    if (WaitFor(taken, 300)) break;
  } while (t.elapsed() < 5000);
  if (doubleClick && alive && input) {
    // The engine counts the clicks itself: a second press soon after, at the
    // same place, is the double click.
    SendMouse(target, QEvent::MouseButtonPress, pos, button, button);
    SendMouse(target, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
  }
}

bool ClickElement(tvplatform::WebView &view, const QString &selector, Qt::MouseButton button,
                  bool doubleClick) {
  const QPoint pos = ElementCenter(view, selector);
  if (pos.isNull()) return false;
  ClickAt(view, pos, button, doubleClick);
  return true;
}

void PressKey(tvplatform::WebView &view, Qt::Key key, Qt::KeyboardModifiers mods, const QString &text) {
  QWidget *target = InputWidget(view);
  if (!target) return;
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QCoreApplication::sendEvent(target, &press);
  QCoreApplication::sendEvent(target, &release);
}

void TypeText(tvplatform::WebView &view, const QString &text) {
  for (const QChar c : text) {
    const int code = c.toUpper().unicode();
    const Qt::Key key =
        (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') ? Qt::Key(code) : Qt::Key_unknown;
    PressKey(view, key, Qt::NoModifier, QString(c));
  }
}

void ComposeText(tvplatform::WebView &view, const QString &preedit, const QString &commit) {
  QWidget *target = InputWidget(view);
  if (!target) return;
  QInputMethodEvent composing(
      preedit, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant())});
  QCoreApplication::sendEvent(target, &composing);
  QInputMethodEvent done;
  done.setCommitString(commit);
  QCoreApplication::sendEvent(target, &done);
}

QString SaveScreenshot(QWidget &widget, const QString &name) {
  const QString dir = ArtifactsDir();
  QDir().mkpath(dir);
  const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
  widget.grab().save(path);
  return path;
}

QByteArray ToneWav(int seconds) {
  const int rate = 8000;
  const int samples = rate * seconds;
  QByteArray wav(44 + samples * 2, '\0');
  auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, wav.data() + at); };
  auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, wav.data() + at); };
  memcpy(wav.data(), "RIFF", 4);
  put32(4, 36 + samples * 2);
  memcpy(wav.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, rate);
  put32(28, rate * 2);
  put16(32, 2);
  put16(34, 16);
  memcpy(wav.data() + 36, "data", 4);
  put32(40, samples * 2);
  for (int i = 0; i < samples; ++i)
    put16(44 + i * 2, static_cast<quint16>(static_cast<qint16>(800 * std::sin(i * 0.2))));
  return wav;
}

namespace {

class LoggingPage : public QWebEnginePage {
public:
  using QWebEnginePage::QWebEnginePage;

protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int line,
                                const QString &source) override {
    fprintf(stderr, "js: %s:%d: %s\n", qPrintable(source), line, qPrintable(message));
  }
};

} // namespace

TestPage::TestPage(QSize size) : page_(std::make_unique<LoggingPage>(&profile_)) {
  view_.setPage(page_.get());
  view_.resize(size);
  view_.show();
}

TestPage::~TestPage() {
  view_.setPage(nullptr);
}

bool TestPage::Load(const QString &html, const QUrl &baseUrl) {
  bool finished = false, ok = false;
  const QMetaObject::Connection c =
      QObject::connect(page_.get(), &QWebEnginePage::loadFinished, [&](bool done) {
        finished = true;
        ok = done;
      });
  page_->setHtml(html, baseUrl);
  WaitFor([&] { return finished; }, 20000);
  QObject::disconnect(c);
  return ok;
}

QVariant TestPage::Eval(const QString &js, quint32 world) {
  auto result = std::make_shared<QVariant>();
  auto done = std::make_shared<bool>(false);
  page_->runJavaScript(js, world, [result, done](const QVariant &v) {
    *result = v;
    *done = true;
  });
  WaitFor([&] { return *done; }, 10000);
  return *result;
}

} // namespace tvtest
