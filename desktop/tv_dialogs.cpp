#include "desktop/tv_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGlyphRun>
#include <QLibraryInfo>
#include <QScreen>
#include <QTextLayout>
#include <QTranslator>
#include <QWidget>
#include <QWindow>

bool InstallDutchTranslations(QCoreApplication &AApp) {
  // Owned by the application, so it lives as long as the texts are used.
  auto *translator = new QTranslator(&AApp);
  if (!translator->load(QStringLiteral("qtbase_nl"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

bool CanDrawText(const QString &AText, const QFont &AFont) {
  QTextLayout layout(AText, AFont);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  // Glyph 0 is the font's "missing" box.
  for (const QGlyphRun &run : layout.glyphRuns())
    for (quint32 glyph : run.glyphIndexes())
      if (glyph == 0) return false;
  return true;
}

QString WithDrawableSign(const QString &AText, char32_t ASign, const QFont &AFont) {
  const QString sign = QString::fromUcs4(&ASign, 1);
  if (!AText.contains(sign) || CanDrawText(sign, AFont)) return AText;
  QString text = AText;
  text.replace(sign + QLatin1Char(' '), QString());
  text.remove(sign);
  return text;
}

TDialogPlacement::TDialogPlacement(QWidget *AAnchor) : QObject(AAnchor), FAnchor(AAnchor) {
  if (qApp) qApp->installEventFilter(this);
}

TDialogPlacement::~TDialogPlacement() {
  if (qApp) qApp->removeEventFilter(this);
}

bool TDialogPlacement::eventFilter(QObject *AWatched, QEvent *AEvent) {
  // The show event comes after Qt placed the dialog over its owner and
  // before the window is mapped, so the window manager sees the final place.
  if (AEvent->type() == QEvent::Show && AWatched->isWidgetType()) {
    auto *widget = static_cast<QWidget *>(AWatched);
    if (widget->isWindow() && qobject_cast<QDialog *>(widget)) Place(widget);
  }
  return false;
}

void TDialogPlacement::Place(QWidget *ADialog) const {
  // Whatever state the owner is in: the menu window is still shown when a
  // dialog of its context menu opens, and hides as the dialog takes the focus.
  if (!FAnchor || ADialog == FAnchor) return;

  QScreen *screen = FAnchor->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = ADialog->frameGeometry().size();
  ADialog->move(area.left() + (area.width() - size.width()) / 2,
                area.top() + (area.height() - size.height()) / 2);
  // A dialog that belongs to the launcher's window is stacked with it, in its
  // always-on-top layer, and above it.
  QWindow *window = ADialog->windowHandle();
  QWindow *anchor = FAnchor->windowHandle();
  if (window && anchor && FAnchor->isVisible() && !FAnchor->isMinimized()) window->setTransientParent(anchor);
}
