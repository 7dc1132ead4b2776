// The system clipboard behind a small interface, so that what is put on it
// and when it is emptied can be checked without a display's clipboard. The
// default implementation is the application's QClipboard.
#pragma once

#include <QString>

namespace tvplatform {

class IClipboard {
public:
  virtual ~IClipboard() = default;
  // Puts Text on the clipboard, marked as a secret so that desktop clipboard
  // managers keep it out of their history.
  virtual void SetSecretText(const QString &text) = 0;
  // Empties the clipboard: every format, whatever it holds.
  virtual void Clear() = 0;
};

// The process-wide clipboard (QClipboard unless replaced).
IClipboard &Clipboard();

// Replaces it (tests); passing nullptr restores the default. The caller keeps
// ownership and must outlive its use.
void SetClipboard(IClipboard *clipboard);

} // namespace tvplatform
