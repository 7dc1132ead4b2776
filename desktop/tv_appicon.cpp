#include "desktop/tv_appicon.h"

#include "platform/atomic_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <exception>

namespace {

// The icon's shapes inside the square R: a rounded square with a keyhole,
// a round head over a tapering foot.
void DrawTavikIcon(QPainter &p, const QRectF &r) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(r.topLeft());
  const qreal e = std::min(r.width(), r.height());
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1f, 0x3a, 0x68));
  p.drawRoundedRect(QRectF(0, 0, e, e), e * 0.22, e * 0.22);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(e * 0.5, e * 0.40), e * 0.16, e * 0.16);
  QPainterPath foot;
  foot.moveTo(e * 0.44, e * 0.45);
  foot.lineTo(e * 0.56, e * 0.45);
  foot.lineTo(e * 0.62, e * 0.80);
  foot.lineTo(e * 0.38, e * 0.80);
  foot.closeSubpath();
  p.drawPath(foot);
  p.restore();
}

// Draws the icon at the size it is painted or asked for, instead of scaling
// one of a few fixed images.
class TTavikIconEngine final : public QIconEngine {
public:
  void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override {
    const int edge = std::min(rect.width(), rect.height());
    DrawTavikIcon(*painter, QRectF(rect.x() + (rect.width() - edge) / 2.0,
                                   rect.y() + (rect.height() - edge) / 2.0, edge, edge));
  }
  QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override {
    const int edge = std::max(1, std::min(size.width(), size.height()));
    return QPixmap::fromImage(RenderTavikIcon(edge));
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (int edge : kThemeIconSizes)
      sizes << QSize(edge, edge);
    return sizes;
  }
  QIconEngine *clone() const override { return new TTavikIconEngine; }
  QString key() const override { return QStringLiteral("TTavikIconEngine"); }
};

QString DataHome() {
  const QString env = qEnvironmentVariable("XDG_DATA_HOME");
  if (!env.isEmpty() && QDir::isAbsolutePath(env)) return env;
  return QDir::homePath() + QStringLiteral("/.local/share");
}

} // namespace

QImage RenderTavikIcon(int AEdge) {
  QImage image(AEdge, AEdge, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  DrawTavikIcon(p, QRectF(0, 0, AEdge, AEdge));
  p.end();
  return image;
}

QIcon GeneratedTavikIcon() {
  return QIcon(new TTavikIconEngine);
}

QIcon ApplicationIcon() {
  const QIcon own = QGuiApplication::windowIcon();
  if (!own.isNull() && !own.availableSizes().isEmpty()) return own;
  return GeneratedTavikIcon();
}

QIcon LoadIconFile(const QString &AFileName) {
  QIcon icon;
  QImageReader reader(AFileName);
  if (!reader.canRead()) return icon;
  const int count = reader.imageCount() > 0 ? reader.imageCount() : 1;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !reader.jumpToImage(i)) break;
    const QImage img = reader.read();
    if (!img.isNull()) icon.addPixmap(QPixmap::fromImage(img));
  }
  return icon;
}

QString ThemeIconPath(int AEdge) {
  return QStringLiteral("%1/icons/hicolor/%2x%2/apps/%3.png")
      .arg(DataHome())
      .arg(AEdge)
      .arg(QLatin1String(kThemeIconName));
}

bool InstallThemeIcons() {
  bool ok = true;
  for (int edge : kThemeIconSizes) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const QString path = ThemeIconPath(edge);
    if (!RenderTavikIcon(edge).save(&buffer, "PNG") || !QDir().mkpath(QFileInfo(path).absolutePath())) {
      ok = false;
      continue;
    }
    try {
      // Pictures, not secrets: readable like every other theme icon.
      tvplatform::AtomicReplaceFile(path, reinterpret_cast<const uint8_t *>(png.constData()),
                                    size_t(png.size()), 0644);
    } catch (const std::exception &) {
      ok = false;
    }
  }
  return ok;
}

void RemoveThemeIcons() {
  for (int edge : kThemeIconSizes)
    QFile::remove(ThemeIconPath(edge));
}
