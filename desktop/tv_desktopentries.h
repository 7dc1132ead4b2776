// The desktop entries that stand for registrations in the registry hive: the
// Run value "Tavik" as the autostart entry, the browser registration as the
// applications entry (offered for http, https and the HTML file types, never
// made the default), and the "add to Tavik" verb for files and folders as an
// entry that file managers offer under "Open with".
#pragma once

#include "platform/registry.h"

#include <QString>

#include <vector>

// The entries' contents, empty when the entry must not exist.
QString AutostartEntryFor(const tvplatform::RegistryHive &hive);
QString ApplicationsEntryFor(const tvplatform::RegistryHive &hive);
QString AddLinkEntryFor(const tvplatform::RegistryHive &hive);
// Writes or removes the entries to match Hive. Installed as the registry's
// change handler, so every saved change brings them in step.
void SyncDesktopEntries(const tvplatform::RegistryHive &hive);
QString AutostartEntryPath();    // $XDG_CONFIG_HOME/autostart/tavik.desktop
QString ApplicationsEntryPath(); // $XDG_DATA_HOME/applications/tavik.desktop
QString AddLinkEntryPath();      // $XDG_DATA_HOME/applications/tavik-addlink.desktop

// A command line split as the registry's commands are written: blanks
// separate, double quotes group and are removed.
std::vector<QString> SplitCommandLine(const QString &commandLine);
// One argument quoted for a desktop entry's Exec line, with the string-value
// escapes applied on top (so it can be written into the file as it is).
QString EscapeExecArgument(const QString &argument);
