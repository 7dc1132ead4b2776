// Puts a secret text on the clipboard and empties the clipboard again ten
// seconds later, counted by a timer that the menu window lends this unit.
// Everything here runs on the user-interface thread.
#pragma once

#include <QObject>
#include <QString>

class QTimer;

// Carries the bound timer's event; created by the first InitClipboardTimer
// and owned by this unit until the program ends.
class TClipboardHelper : public QObject {
  Q_OBJECT
public:
  // One tick of the countdown; at zero the clipboard is emptied.
  void DoTimerTick(QObject *Sender);
};

// Binds ATimer (not owned): 1000 ms interval, stopped, its timeout driving
// the countdown. Without a bound timer a copy is never cleared automatically.
void InitClipboardTimer(QTimer *ATimer);

// Puts Text on the clipboard, marked as a secret so that clipboard managers
// keep it out of their history, and (re)starts the ten-tick countdown.
void CopyWithAutoClear(const QString &Text);

// Empties the clipboard now, whatever it holds, and stops the countdown.
void ClearClipboard();
