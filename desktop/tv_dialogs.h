// What every dialog of the program shares on the desktop: Qt's own Dutch
// button texts, and a place on screen for dialogs whose owner is hidden.
#pragma once

#include <QObject>
#include <QPointer>

#include <QString>

class QCoreApplication;
class QFont;
class QWidget;

// Loads Qt's own Dutch translations, so that its dialogs show "OK" and
// "Annuleren", "Ja" and "Nee", and a Dutch file dialog. Returns false when
// they are not installed; the dialogs then keep their English texts.
bool InstallDutchTranslations(QCoreApplication &AApp);

// Whether every character of the text has a glyph in the font or in one of
// the fonts Qt falls back to; a missing one would be drawn as an empty box.
bool CanDrawText(const QString &AText, const QFont &AFont);

// The text with the sign and the space after it left out when no installed
// font can draw the sign: "\u231B Unlocking vault" becomes "Unlocking vault".
QString WithDrawableSign(const QString &AText, char32_t ASign, const QFont &AFont);

// Most dialogs are owned by the menu window, which is hidden while they show,
// so the window manager would put them in a corner, under the always-on-top
// launcher. This filter centres every dialog, whatever state its owner is in,
// on the work area of the screen that holds the anchor (the launcher) and
// keeps it above the anchor.
class TDialogPlacement final : public QObject {
public:
  // Watches every window of the application until destroyed.
  explicit TDialogPlacement(QWidget *AAnchor);
  ~TDialogPlacement() override;

  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  void Place(QWidget *ADialog) const;

  QPointer<QWidget> FAnchor;
};
