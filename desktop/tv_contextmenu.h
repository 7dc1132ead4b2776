// The "add to Tavik" verb for files and folders.
#pragma once

bool IsContextMenuRegistered();
// Writes the verb for all files ("*") first, then for folders ("Directory").
void RegisterContextMenu();
void UnregisterContextMenu();
