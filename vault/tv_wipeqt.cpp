#include "vault/tv_wipeqt.h"

void WipeSecret(QByteArray &bytes) {
  if (bytes.isEmpty()) return;
  // data() detaches: a buffer shared with other arrays is copied first and
  // only the copy is zeroed.
  WipeSecret(bytes.data(), static_cast<size_t>(bytes.size()));
  bytes = QByteArray();
}

void WipeSecret(QString &text) {
  if (text.isEmpty()) return;
  // data() detaches, as above.
  WipeSecret(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
  text = QString();
}
