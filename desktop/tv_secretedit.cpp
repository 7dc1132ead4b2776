#include "desktop/tv_secretedit.h"

#include "vault/tv_securemem.h"

#include <QLineEdit>

int TStarMaskStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                              QStyleHintReturn *returnData) const {
  if (hint == SH_LineEdit_PasswordCharacter) return '*';
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void WipeLineEdit(QLineEdit *edit) {
  if (!edit) return;
  QString text = edit->text();
  if (text.isEmpty()) return;
  const qsizetype length = text.size();
  // Only heap storage is written; a literal set by code is read-only and no
  // secret.
  if (text.data_ptr().d_ptr() != nullptr)
    WipeSecret(const_cast<QChar *>(text.constData()), static_cast<size_t>(length) * sizeof(QChar));
  text = QString();
  edit->setText(QString(length, QLatin1Char(' ')));
  edit->clear();
}
