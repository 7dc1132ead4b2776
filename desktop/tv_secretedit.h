// Edit fields that hold a passphrase or password.
#pragma once

#include <QProxyStyle>

class QLineEdit;

// Masks a password edit with "*" whatever the platform's own password
// character is. Give it a parent created after the edits it serves, so that
// it outlives them.
class TStarMaskStyle final : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                QStyleHintReturn *returnData) const override;
};

// Zeroes the edit's own copy of its text where it can be reached, then
// overwrites the field with as many blanks as it had characters and empties
// it. The text the edit returns shares the edit's storage, so zeroing that
// storage in place wipes the characters the user typed rather than a copy.
// A null edit is ignored.
void WipeLineEdit(QLineEdit *edit);
