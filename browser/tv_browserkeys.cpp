#include "browser/tv_browserkeys.h"

std::optional<TWindowKey> WindowShortcutKey(int AKey, Qt::KeyboardModifiers AModifiers) {
  const Qt::KeyboardModifiers mods = AModifiers & ~Qt::KeypadModifier;
  const bool ctrlOnly = mods == Qt::ControlModifier;
  // Zooming takes Ctrl with Shift too: on many layouts the plus needs Shift.
  const bool ctrlNoAlt = (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier);
  if (mods == Qt::AltModifier && AKey == Qt::Key_Left) return TWindowKey::Back;
  if (mods == Qt::AltModifier && AKey == Qt::Key_Right) return TWindowKey::Forward;
  if (mods == Qt::NoModifier && AKey == Qt::Key_F5) return TWindowKey::Refresh;
  if (ctrlNoAlt && (AKey == Qt::Key_Plus || AKey == Qt::Key_Equal)) return TWindowKey::ZoomIn;
  if (ctrlNoAlt && AKey == Qt::Key_Minus) return TWindowKey::ZoomOut;
  if (mods == Qt::NoModifier && AKey == Qt::Key_F11) return TWindowKey::FullScreen;
  if (mods == Qt::NoModifier && AKey == Qt::Key_Escape) return TWindowKey::Escape;
  if (ctrlOnly && AKey == Qt::Key_L) return TWindowKey::FocusURL;
  if (ctrlOnly && AKey == Qt::Key_D) return TWindowKey::AddBookmark;
  return std::nullopt;
}

TWindowKey WindowKeyOf(TPageKey AKey) {
  switch (AKey) {
  case TPageKey::Escape:
    return TWindowKey::Escape;
  case TPageKey::Refresh:
    return TWindowKey::Refresh;
  case TPageKey::Back:
    return TWindowKey::Back;
  case TPageKey::Forward:
    return TWindowKey::Forward;
  case TPageKey::ZoomIn:
    return TWindowKey::ZoomIn;
  case TPageKey::ZoomOut:
    return TWindowKey::ZoomOut;
  case TPageKey::FullScreen:
    return TWindowKey::FullScreen;
  case TPageKey::FocusURL:
    return TWindowKey::FocusURL;
  }
  return TWindowKey::Escape;
}

bool IsNonTypingKey(int AKey) {
  switch (AKey) {
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Escape:
  case Qt::Key_Shift:
  case Qt::Key_Control:
  case Qt::Key_Alt:
  case Qt::Key_AltGr:
  case Qt::Key_Meta:
  case Qt::Key_CapsLock:
  case Qt::Key_Pause:
  case Qt::Key_unknown:
  case 0:
    return true;
  default:
    return false;
  }
}
