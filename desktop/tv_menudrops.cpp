#include "desktop/tv_menudrops.h"

#include "browser/tv_navigation.h"
#include "desktop/dlg_apppicker.h"
#include "desktop/tv_launch.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <exception>

namespace {

// The extension with its dot, with the same rule for a leading dot.
QString ExtensionOf(const QString &APath) {
  const QString name = APath.mid(APath.lastIndexOf(QLatin1Char('/')) + 1);
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 ? name.mid(dot) : QString();
}

} // namespace

QString NameWithoutExtension(const QString &APath) {
  QString name = APath.mid(APath.lastIndexOf(QLatin1Char('/')) + 1);
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0) name.truncate(dot);
  return name;
}

std::optional<TDroppedItem> ReadProgramLink(const QString &ALinkPath) {
  try {
    // Only desktop entries can be read here; a Windows link has no reader.
    if (!ALinkPath.endsWith(QLatin1String(".desktop"))) return std::nullopt;
    QString program;
    QStringList args;
    if (!DesktopEntryCommand(ALinkPath, program, args) || program.isEmpty()) return std::nullopt;
    // The link file goes once it is in the menu: keep the program it names.
    if (!program.contains(QLatin1Char('/'))) program = QStandardPaths::findExecutable(program);
    if (program.isEmpty() || !QFileInfo(program).isAbsolute()) return std::nullopt;
    return TDroppedItem{TMenuItemType::mitApp, NameWithoutExtension(ALinkPath), program, JoinArguments(args)};
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

std::optional<TDroppedItem> ReadWebLink(const QString &AURLPath) {
  try {
    if (!QFileInfo(AURLPath).isFile()) return std::nullopt;
    const tvplatform::IniFile ini(AURLPath);
    const QString section = AURLPath.endsWith(QLatin1String(".desktop")) ? QStringLiteral("Desktop Entry")
                                                                         : QStringLiteral("InternetShortcut");
    const QString url = ini.ReadString(section, QStringLiteral("URL"), QString());
    // A bookmark the browser would never open (javascript:, data:, file:,
    // ...) is no web link: refused, the dropped file stays.
    if (url.isEmpty() || !IsNavigableAddress(url)) return std::nullopt;
    return TDroppedItem{TMenuItemType::mitBookmark, NameWithoutExtension(AURLPath), url, QString()};
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

TMenuNode *GetDropzoneFolder(TMenuConfig &AConfig, TMenuNode *ARoot) {
  for (const auto &child : ARoot->Children())
    if (child->ItemType() == TMenuItemType::mitFolder && child->Name() == QLatin1String("Dropzone"))
      return child.get();
  TMenuNode *folder = AConfig.CreateNewNode(ARoot, TMenuItemType::mitFolder);
  folder->SetName(QStringLiteral("Dropzone"));
  return folder;
}

TMenuNode *AddToDropzone(TMenuConfig &AConfig, TMenuNode *ARoot, const TDroppedItem &AItem) {
  const int before = ARoot->Children().Count();
  TMenuNode *folder = GetDropzoneFolder(AConfig, ARoot);
  const bool newFolder = ARoot->Children().Count() != before;
  TMenuNode *node = AConfig.CreateNewNode(folder, AItem.Type);
  node->SetName(AItem.Name);
  node->SetPath(AItem.Path);
  node->SetArguments(AItem.Arguments);
  try {
    AConfig.SaveToDB();
  } catch (...) {
    if (newFolder)
      ARoot->Children().Remove(folder);
    else
      folder->Children().Remove(node);
    throw;
  }
  return node;
}

namespace {

bool AddDropped(TMenuConfig &AConfig, TMenuNode *ARoot, const std::optional<TDroppedItem> &AItem) {
  if (!AItem) return false;
  try {
    AddToDropzone(AConfig, ARoot, *AItem);
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

} // namespace

QString DropFolderPath() {
  return tvplatform::JoinPath(tvplatform::DesktopDir(), QStringLiteral("DropZone"));
}

QString MoveIntoDropFolder(const QString &AFilePath, const QString &ADropDir) {
  if (!QFileInfo(AFilePath).isFile()) return QString();
  if (!QDir().mkpath(ADropDir)) return QString();
  const QString base = NameWithoutExtension(AFilePath);
  const QString ext = ExtensionOf(AFilePath);
  QString target = tvplatform::JoinPath(ADropDir, base + ext);
  int n = 2;
  // Never over an existing file: QFile::rename refuses one (also when it
  // appears between the test and the move) and copies across volumes. One
  // call with all three parts: a chained arg would read a "%2" in the name
  // as a place for the next part.
  for (;;) {
    while (QFileInfo::exists(target))
      target =
          tvplatform::JoinPath(ADropDir, QStringLiteral("%1 (%2)%3").arg(base, QString::number(n++), ext));
    if (QFile::rename(AFilePath, target)) return target;
    if (!QFileInfo::exists(target) || !QFileInfo(AFilePath).isFile()) return QString();
  }
}

bool DropProgramLink(TMenuConfig &AConfig, const QString &ALinkPath) {
  return AddDropped(AConfig, AConfig.Root(), ReadProgramLink(ALinkPath));
}

bool DropWebLink(TMenuConfig &AConfig, const QString &AURLPath) {
  return AddDropped(AConfig, AConfig.BookmarkRoot(), ReadWebLink(AURLPath));
}

bool DropFile(TMenuConfig &AConfig, const QString &AFilePath, const QString &ADropDir) {
  try {
    const QString target = MoveIntoDropFolder(AFilePath, ADropDir);
    if (target.isEmpty()) return false;
    try {
      AddToDropzone(AConfig, AConfig.Root(),
                    TDroppedItem{TMenuItemType::mitFile, NameWithoutExtension(target), target, QString()});
    } catch (...) {
      QFile::rename(target, AFilePath); // back where it came from
      throw;
    }
    return true;
  } catch (const std::exception &) {
    return false;
  }
}
