// Qt's strings, wiped under the one name of vault/primitives/tv_wipe.h.
#pragma once

#include "vault/primitives/tv_wipe.h"

#include <QByteArray>
#include <QString>

// Zeroes every byte of Bytes (for example the result of QString::toUtf8) and
// leaves it empty: shared storage is copied first so that only this array's
// bytes are zeroed. An empty array is left alone.
void WipeSecret(QByteArray &bytes);

// Makes Text's UTF-16 storage its own (text shared with other strings is
// copied and only the private copy is zeroed), zeroes its Length * 2 bytes
// and sets it empty. Other strings that held the same text keep it.
void WipeSecret(QString &text);
