// The menu window's autostart switch (used by its settings).
#pragma once

// True when the Run key has the value "Tavik".
bool IsStartupEnabled();
// Removes the value "Tavik" when present, otherwise writes it.
void ToggleStartup();
