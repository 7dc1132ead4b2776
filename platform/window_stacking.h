// Asks the window manager to keep a shown window in its always-on-top layer.
#pragma once

class QWindow;

namespace tvplatform {

// Sends the window manager the request to add "above" to the window's state,
// as the window manager expects it for a window it already manages. A window
// that is hidden and shown again quickly can otherwise lose the state Qt set
// before the map: the window manager clears it when it lets go of the hidden
// window, which may happen after Qt wrote it. Does nothing on platforms other
// than X11 and for a window that has no native window yet.
void RequestStaysOnTop(QWindow *AWindow);

// Sets the start state in the window's WM_HINTS to normal, for a window that
// is about to be mapped again after it was minimised: Qt writes that hint only
// when it changes the state itself, so after the window manager brought the
// window back the hint still says iconic, and the next map would make the
// window iconic again. Does nothing where there is no native X11 window.
void SetNormalStartState(QWindow *AWindow);

} // namespace tvplatform
