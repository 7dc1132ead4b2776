// A step of the start that waits for a window to reach the screen first.
#pragma once

#include <functional>

class QWidget;

// Runs Then once from the message loop, queued after Window's first paint has
// reached the screen (at once when the window is not shown; after a second
// at the latest, should no paint come). Not at all when Window goes first.
void RunAfterFirstPaint(QWidget *window, std::function<void()> then);
