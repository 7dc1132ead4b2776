// The program's folders on Linux. Every one follows HOME and the XDG
// variables, so tests point them at temporary folders.
#pragma once

#include <QString>

namespace tvplatform {

// $XDG_CONFIG_HOME/tavik (default ~/.config/tavik), created 0700 when missing.
// Holds tavik.ini, tavik.vault, tavik.db, tavik_blocklists/, consent_rules.json.
QString AppDataDir();
// The program's settings file: tavik.ini in AppDataDir.
QString SettingsFilePath();

// $XDG_CACHE_HOME/tavik (default ~/.cache/tavik), created 0700: web-view
// profiles and other per-user temporary files.
QString TempDir();

// The executable's folder (read-only assets), without a trailing slash.
QString ProgramDir();

// The program's own executable and its folder with a trailing "/": what the
// desktop registrations name. Unlike ProgramDir, tests may replace it.
QString ProgramExePath();
QString ProgramExeDir();
// Tests register a program at another place; an empty path restores the
// running executable.
void SetProgramExePathForTests(const QString &path);

// Read-only assets: the executable's folder, then ../share/tavik beside it.
// Returns the first existing path of Name, or the path in the program folder.
QString AssetPath(const QString &name);

// The user's desktop folder.
QString DesktopDir();

// Joins a folder and a name with exactly one "/".
QString JoinPath(const QString &dir, const QString &name);

// Creates Dir (and missing parents) with mode 0700; an existing folder is
// left as it is. Returns false when it can't be created.
// On failure errno holds the reason the folder could not be made.
bool EnsurePrivateDir(const QString &dir);

// Whether two paths name the same file: by device and inode when both exist
// (links followed, so a link or a hard link is the file it leads to), else
// by the cleaned absolute paths with the links in their existing leading
// folders resolved. Letter case counts. An empty path names no file.
bool IsSameFile(const QString &a, const QString &b);

// Whether a move from one path to the other would go nowhere: the same file
// (IsSameFile), or the same cleaned absolute path without regard to letter
// case, which the settings refuse as the place a file already has.
bool IsSameLocation(const QString &current, const QString &target);

} // namespace tvplatform
