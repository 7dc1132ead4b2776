#include "desktop/tv_appicon.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QIcon GeneratedTavikIcon() {
  QIcon icon;
  for (int edge : {16, 32, 48, 64, 128, 256}) {
    QPixmap pm(edge, edge);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal e = edge;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x3a, 0x68));
    p.drawRoundedRect(QRectF(0, 0, e, e), e * 0.22, e * 0.22);
    // Keyhole: a round head over a tapering foot.
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(e * 0.5, e * 0.40), e * 0.16, e * 0.16);
    QPainterPath foot;
    foot.moveTo(e * 0.44, e * 0.45);
    foot.lineTo(e * 0.56, e * 0.45);
    foot.lineTo(e * 0.62, e * 0.80);
    foot.lineTo(e * 0.38, e * 0.80);
    foot.closeSubpath();
    p.drawPath(foot);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

QIcon ApplicationIcon() {
  const QIcon own = QGuiApplication::windowIcon();
  if (!own.isNull() && !own.availableSizes().isEmpty())
    return own;
  return GeneratedTavikIcon();
}

QIcon LoadIconFile(const QString &AFileName) {
  QIcon icon;
  QImageReader reader(AFileName);
  if (!reader.canRead())
    return icon;
  const int count = reader.imageCount() > 0 ? reader.imageCount() : 1;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !reader.jumpToImage(i))
      break;
    const QImage img = reader.read();
    if (!img.isNull())
      icon.addPixmap(QPixmap::fromImage(img));
  }
  return icon;
}
