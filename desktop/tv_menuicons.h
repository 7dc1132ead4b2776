// Where the menu window's row icons come from. The menu window caches every
// answer; the source behind it asks the icon theme and the desktop entries,
// and tests put a counting double in its place.
#pragma once

#include <QIcon>
#include <QString>

class IMenuIconSource {
public:
  virtual ~IMenuIconSource() = default;
  // The icon of a "shell:" item: "shell:AppsFolder\<id>" names an installed
  // application by its desktop-entry id. Null when it can't be resolved.
  virtual QIcon ShellItemIcon(const QString &path) = 0;
  // A program file's own icon; the file exists. A desktop entry gives the
  // icon it names, any other file the icon of its content type.
  virtual QIcon FileOwnIcon(const QString &path) = 0;
  // The generic icon of files with extension Ext (dot included), decided by
  // the name alone: the disk is not touched.
  virtual QIcon ExtensionIcon(const QString &ext) = 0;
  // The generic folder icon.
  virtual QIcon FolderIcon() = 0;
};

// The process-wide source (the desktop's icons unless replaced).
IMenuIconSource &MenuIconSource();
// Replaces the source (tests); nullptr restores the default. The caller
// keeps ownership.
void SetMenuIconSource(IMenuIconSource *source);

// Extensions (lower case, with the dot) of program files, whose icon is the
// file's own: ".exe", and ".desktop" for the desktop entries that stand in
// for program links here.
bool IsProgramFileExtension(const QString &ext);

// The Icon key of the [Desktop Entry] group of a desktop entry; empty when
// the file can't be read or has none.
QString DesktopEntryIconName(const QString &path);
