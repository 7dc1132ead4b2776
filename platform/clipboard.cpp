#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

namespace tvplatform {

namespace {

class QtClipboard final : public IClipboard {
public:
  void SetSecretText(const QString &text) override {
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    // The hint desktop clipboard managers honour to keep the text out of
    // their history.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data.release(), QClipboard::Clipboard);
  }
  void Clear() override { QGuiApplication::clipboard()->clear(QClipboard::Clipboard); }
};

IClipboard *g_override = nullptr;

} // namespace

IClipboard &Clipboard() {
  static QtClipboard standard;
  return g_override ? *g_override : standard;
}

void SetClipboard(IClipboard *clipboard) {
  g_override = clipboard;
}

} // namespace tvplatform
