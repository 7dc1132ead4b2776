// The about box: the program's icon, name, version and build date, and a
// short list of what it does. Built in code each time it is shown.
#pragma once

#include <QDialog>
#include <QString>
#include <QtGlobal>

class QLabel;
class QPushButton;

// The version text of a file version given as its two 32-bit halves (major
// and minor in AMS, release and build in ALS): "1.2", "1.2.3", "1.2 build 7",
// "1.2.3 build 7".
QString FormatFileVersion(quint32 AMS, quint32 ALS);

// The program's own version as compiled in, or empty when none was.
QString GetVersionString();

// "d maand jjjj" in Dutch of a time stamp in seconds since 1970-01-01 UTC,
// converted to local time.
QString FormatBuildDate(qint64 ATimeStamp);

// The build date of a compiled-in build time ("yyyy-MM-ddTHH:mm:ssZ", UTC),
// or "onbekend" when it is empty or not such a time.
QString BuildDateFromStamp(const QString &AStamp);

// The program's own build date, or "onbekend".
QString GetBuildDate();

// The dialog's text, one line per row of the box.
QString AboutText(const QString &AVersion, const QString &ABuildDate);

// The dialog, laid out for the menu tree's font size in points; its controls
// are reachable for the caller.
class TAboutForm : public QDialog {
  Q_OBJECT
public:
  static constexpr int L = 96; // the text's left edge

  TAboutForm(QWidget *AOwner, int AFontSize);

  QLabel *imgIcon = nullptr;
  QLabel *lblText = nullptr;
  QPushButton *btnOK = nullptr;
};

// Shows the about box modally, owned by AOwner (the menu window), and frees it
// afterwards whatever happens.
void ShowAbout(QWidget *AOwner, int AFontSize);
