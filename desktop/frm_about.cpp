/*
 * Builds the About dialog: the version and build date compiled into the program are formatted,
 * joined with the feature lines into one text, and a fixed-size dialog is sized around that text
 * at the requested font size. ShowAbout runs the dialog modally while a tvplatform::NestedLoop
 * object is alive and frees it afterwards, even when the owner has already destroyed it.
 */
#include "desktop/frm_about.h"
#include "platform/nested_loops.h"

#include "desktop/tv_appicon.h"

#include <QApplication>
#include <QDateTime>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStringList>

#include <cstdlib>

// The halves of AMS are the first two parts; ALS adds its high half only above 0xFFFF and a
// nonzero low half as a build: AMS 0x00010002 with ALS 0x00030004 gives "1.2.3 build 4", with ALS
// 4 gives "1.2 build 4".
QString FormatFileVersion(quint32 AMS, quint32 ALS) {
  QString text = QStringLiteral("%1.%2").arg(AMS >> 16).arg(AMS & 0xFFFFu);
  if (ALS > 0xFFFFu) text += QStringLiteral(".%1").arg(ALS >> 16);
  if ((ALS & 0xFFFFu) != 0) text += QStringLiteral(" build %1").arg(ALS & 0xFFFFu);
  return text;
}

QString GetVersionString() {
#if defined(TAVIK_VERSION_MAJOR) && defined(TAVIK_VERSION_MINOR) && defined(TAVIK_VERSION_PATCH) &&          \
    defined(TAVIK_VERSION_TWEAK)
  // The project version's fourth part is the build number.
  const quint32 ms = (quint32(TAVIK_VERSION_MAJOR) << 16) | (quint32(TAVIK_VERSION_MINOR) & 0xFFFFu);
  const quint32 ls = (quint32(TAVIK_VERSION_PATCH) << 16) | (quint32(TAVIK_VERSION_TWEAK) & 0xFFFFu);
  return FormatFileVersion(ms, ls);
#else
  // Without all four version macros the version is empty and the About line reads "Versie  — "
  // followed by the date.
  return QString();
#endif
}

QString FormatBuildDate(qint64 ATimeStamp) {
  static const char *const kMonths[12] = {"januari",   "februari", "maart",    "april",
                                          "mei",       "juni",     "juli",     "augustus",
                                          "september", "oktober",  "november", "december"};
  // The stamp is read as UTC and shown in local time, so near midnight the day can differ from the
  // UTC day.
  const QDate d = QDateTime::fromSecsSinceEpoch(ATimeStamp, Qt::UTC).toLocalTime().date();
  // The day has no leading zero: day 5 of month 3 gives "5 maart" followed by the year.
  return QStringLiteral("%1 %2 %3").arg(d.day()).arg(QLatin1String(kMonths[d.month() - 1])).arg(d.year());
}

QString BuildDateFromStamp(const QString &AStamp) {
  const QDateTime t = QDateTime::fromString(AStamp, Qt::ISODate);
  // An empty or non-ISO stamp gives "onbekend", the same text used when no build time is compiled
  // in.
  if (AStamp.isEmpty() || !t.isValid()) return QStringLiteral("onbekend");
  return FormatBuildDate(t.toSecsSinceEpoch());
}

QString GetBuildDate() {
#ifdef TAVIK_BUILD_TIME
  return BuildDateFromStamp(QStringLiteral(TAVIK_BUILD_TIME));
#else
  return QStringLiteral("onbekend");
#endif
}

QString AboutText(const QString &AVersion, const QString &ABuildDate) {
  // The empty third entry leaves a blank line between the version line and the feature list.
  const QStringList lines = {
      QStringLiteral("Tavik"),
      QStringLiteral("Versie ") + AVersion + QStringLiteral(" \u2014 ") + ABuildDate,
      QString(),
      QStringLiteral("\u2022 Versleutelde vault (AES-256 + Argon2)"),
      QStringLiteral("\u2022 Ingebouwde browser met credential injectie"),
      QStringLiteral("\u2022 Blokkeert 600 tracker- en advertentiedomeinen"),
      QStringLiteral("   uit EasyList, EasyPrivacy en AdGuard"),
      QStringLiteral("\u2022 Blokkeert Google Analytics, Tag Manager,"),
      QStringLiteral("   Facebook Pixel en andere trackingscripts"),
      QStringLiteral("\u2022 Geen telemetrie, geen phoning home"),
  };
  // Line feeds: the platform's own line break for labels and text metrics.
  return lines.join(QLatin1Char('\n'));
}

TAboutForm::TAboutForm(QWidget *AOwner, int AFontSize)
    : QDialog(AOwner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  const QString text = AboutText(GetVersionString(), GetBuildDate());

  setWindowTitle(QStringLiteral("About Tavik"));
  // The desktop's UI family (the application font) at the menu tree's size.
  QFont f = QApplication::font();
  // A size of zero or less keeps the application font's own size.
  if (AFontSize > 0) f.setPointSize(AFontSize);
  setFont(f);
  const QFontMetrics fm(f);

  // The unwrapped width of the widest line sets the dialog width, so the label width below comes
  // to W + 8 and wrapping rarely takes effect.
  const int W = fm.boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop, text).width();
  const int clientWidth = W + L + 32;

  imgIcon = new QLabel(this);
  imgIcon->setGeometry(24, 24, 48, 48);
  imgIcon->setScaledContents(true);
  imgIcon->setPixmap(ApplicationIcon().pixmap(48, 48));

  lblText = new QLabel(this);
  lblText->setWordWrap(true);
  lblText->setTextFormat(Qt::PlainText);
  lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblText->setText(text);
  const int labelWidth = clientWidth - L - 24;
  // The height is measured with word wrap at the label's own width, so the label fits its text.
  const int h =
      fm.boundingRect(QRect(0, 0, labelWidth, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text)
          .height();
  lblText->setGeometry(L, 24, labelWidth, h);

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setFont(f);
  const int buttonWidth = fm.horizontalAdvance(QStringLiteral("OK")) + 32;
  // The button is the OK text plus 32 pixels wide and the font's pixel size plus 16 pixels high.
  const int buttonHeight = std::abs(QFontInfo(f).pixelSize()) + 16;
  btnOK->setDefault(true);
  btnOK->setAutoDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

  // When the text reaches below the 48-pixel icon (h above 24), the height follows the text,
  // otherwise the icon: with h = 200 and a 30-pixel button the client height is 298, and the
  // button sits 24 pixels above the bottom.
  const int clientHeight = h + 24 > 48 ? h + buttonHeight + 68 : buttonHeight + 116;
  btnOK->setGeometry(clientWidth - buttonWidth - 24, clientHeight - buttonHeight - 24, buttonWidth,
                     buttonHeight);
  setFixedSize(clientWidth, clientHeight);

  // Centred on the screen, not on the owner.
  if (const QScreen *screen = AOwner && AOwner->screen() ? AOwner->screen() : QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // The owner's screen is used when it has one, else the primary screen, and the box is centred
    // in that screen's available area.
    move(area.x() + (area.width() - clientWidth) / 2, area.y() + (area.height() - clientHeight) / 2);
  }
}

void ShowAbout(QWidget *AOwner, int AFontSize) {
  // Held through a guarded pointer: should the owner go away while the box is
  // open, it takes the box with it and the guard has nothing left to free.
  QPointer<TAboutForm> form = new TAboutForm(AOwner, AFontSize);
  const auto freeForm = qScopeGuard([&form] { delete form.data(); });
  // Locals are destroyed in reverse order, so this object ends after exec returns and before the
  // guard frees the form.
  const tvplatform::NestedLoop nested;
  // exec blocks until OK or a reject ends the dialog; its result is not used.
  form->exec();
}
