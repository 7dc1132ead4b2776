// The browser window's keys as plain rules: which key with which modifiers
// is one of the window's shortcuts, and which keys type nothing in the
// address box. No window, no widgets.
#pragma once

#include "browser/tv_pagemessages.h"

#include <QtCore/qnamespace.h>

#include <optional>

// What a shortcut key of the window asks for.
enum class TWindowKey { Back, Forward, Refresh, ZoomIn, ZoomOut, FullScreen, Escape, FocusURL, AddBookmark };

// The window's shortcut for AKey with AModifiers, the keypad's own modifier
// not counted; none for any other key.
std::optional<TWindowKey> WindowShortcutKey(int AKey, Qt::KeyboardModifiers AModifiers);

// The window's key a key the page passed on stands for: the page hands over
// the same shortcuts when it has the focus.
TWindowKey WindowKeyOf(TPageKey AKey);

// Keys that type nothing and so neither add to the text nor take from it.
bool IsNonTypingKey(int AKey);
