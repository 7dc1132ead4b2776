// Opening the menu's items: which item goes to the desktop's handler and
// which program starts with what, decided here and carried out through the
// platform's desktop service (platform/desktop_open.h).
#pragma once

#include "platform/desktop_open.h"

#include <QString>
#include <QStringList>

class TMenuNode;

// Where the outside command-line tool of the "claude" open mode lives. Both
// are read from the settings file, section "ClaudeCode": "Script" (the
// tool's start script; default ~/.npm-global/bin/claude, npm's per-user
// global folder) and "NodeFolder" (added to the tool's PATH; default
// /usr/local/bin).
struct TDirectoryToolSettings {
  QString Script;
  QString NodeFolder;
};
TDirectoryToolSettings ReadDirectoryToolSettings(const QString &ASettingsFile);

// A program's stored argument text and back. Quoting with double quotes
// (a literal quote written as three), as QProcess::splitCommand reads it.
QStringList SplitArguments(const QString &AArguments);
QString JoinArguments(const QStringList &AArguments);

// Opens a program, document or directory item (nothing for other kinds):
//  - a Path containing "shell:" anywhere (letter case ignored) goes, from
//    that "shell:" on, to the desktop's handler, whatever the kind;
//  - a program whose file exists: a desktop entry is started with its own
//    command and the item's arguments after it; an executable file with the
//    item's arguments; any other file goes to the desktop's handler;
//  - a document whose file exists goes to the desktop's handler;
//  - a directory with a Path: open mode "claude" starts the terminal
//    (x-terminal-emulator) in that folder, running the tool with the node
//    folder added to PATH and keeping the terminal open afterwards; any
//    other mode opens the folder with the desktop's handler.
// Never reports anything; a missing file is simply not opened.
void OpenMenuNode(const TMenuNode &ANode, const TDirectoryToolSettings &ATool,
                  tvplatform::IDesktopOpen &ADesktop);
