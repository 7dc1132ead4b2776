#include "platform/webview/web_test_support.h"

#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <QWidget>

#include <cmath>
#include <memory>

namespace tvtest {

TestHttpServer::TestHttpServer() {
  QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket *s = server_.nextPendingConnection()) {
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      QObject::connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
        *buffer += s->readAll();
        if (!buffer->contains("\r\n\r\n"))
          return;
        const QByteArray path = buffer->left(buffer->indexOf("\r\n")).split(' ').value(1);
        buffer->clear();
        requests_ << QString::fromLatin1(path);
        const auto it = routes_.constFind(path);
        const Answer a = it != routes_.constEnd() ? *it : Answer{"not found", "text/plain", 404};
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: " +
                           a.contentType + "\r\nContent-Length: " + QByteArray::number(a.body.size()) +
                           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + a.body;
        s->write(reply);
        s->disconnectFromHost();
      });
    }
  });
}

bool TestHttpServer::Listen(quint16 port) {
  return server_.listen(QHostAddress::LocalHost, port);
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
    if (t.elapsed() > timeoutMs)
      return cond();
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

QVariant RunScript(tvplatform::WebView &view, const QString &script,
                   tvplatform::WebView::ScriptWorld world) {
  auto result = std::make_shared<QVariant>();
  auto done = std::make_shared<bool>(false);
  view.ExecuteScript(script, world, [result, done](const QVariant &v) {
    *result = v;
    *done = true;
  });
  WaitFor([done] { return *done; }, 10000);
  return *result;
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

} // namespace tvtest
