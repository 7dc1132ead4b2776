#include "desktop/tv_launch.h"

#include "desktop/dlg_apppicker.h"
#include "platform/ini_file.h"
#include "store/tv_menuconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// The terminal keeps a shell open after the tool, in the same folder. The
// tool's path is a positional argument of a fixed script, never part of it.
const QString kTerminal = QStringLiteral("x-terminal-emulator");
const QString kKeepOpenScript = QStringLiteral("\"$1\"; exec \"${SHELL:-/bin/sh}\"");

} // namespace

TDirectoryToolSettings ReadDirectoryToolSettings(const QString &ASettingsFile) {
  const tvplatform::IniFile ini(ASettingsFile);
  const QString section = QStringLiteral("ClaudeCode");
  return {ini.ReadString(section, QStringLiteral("Script"),
                         QDir::homePath() + QStringLiteral("/.npm-global/bin/claude")),
          ini.ReadString(section, QStringLiteral("NodeFolder"), QStringLiteral("/usr/local/bin"))};
}

QStringList SplitArguments(const QString &AArguments) {
  return QProcess::splitCommand(AArguments);
}

QString JoinArguments(const QStringList &AArguments) {
  QStringList parts;
  for (const QString &arg : AArguments) {
    bool plain = !arg.isEmpty();
    for (const QChar ch : arg)
      if (ch.isSpace() || ch == QLatin1Char('"')) plain = false;
    if (plain) {
      parts << arg;
    } else {
      QString quoted = arg;
      quoted.replace(QLatin1String("\""), QLatin1String("\"\"\""));
      parts << QLatin1Char('"') + quoted + QLatin1Char('"');
    }
  }
  return parts.join(QLatin1Char(' '));
}

void OpenMenuNode(const TMenuNode &ANode, const TDirectoryToolSettings &ATool,
                  tvplatform::IDesktopOpen &ADesktop) {
  const TMenuItemType type = ANode.ItemType();
  if (type != TMenuItemType::mitApp && type != TMenuItemType::mitFile && type != TMenuItemType::mitDirectory)
    return;
  const QString &path = ANode.Path();

  // Shell locations first, whatever the kind.
  if (const int at = path.toLower().indexOf(QLatin1String("shell:")); at >= 0) {
    ADesktop.OpenUrl(QUrl(path.mid(at)));
    return;
  }
  const bool isFile = QFileInfo(path).isFile();
  switch (type) {
  case TMenuItemType::mitApp: {
    if (!isFile) return;
    QString program;
    QStringList args;
    if (path.endsWith(QLatin1String(".desktop")) && DesktopEntryCommand(path, program, args)) {
      ADesktop.StartProgram({program, args + SplitArguments(ANode.Arguments()), {}, {}});
    } else if (QFileInfo(path).isExecutable()) {
      ADesktop.StartProgram({path, SplitArguments(ANode.Arguments()), {}, {}});
    } else {
      ADesktop.OpenUrl(QUrl::fromLocalFile(path));
    }
    return;
  }
  case TMenuItemType::mitFile:
    if (isFile) ADesktop.OpenUrl(QUrl::fromLocalFile(path));
    return;
  default: // mitDirectory
    if (path.isEmpty()) return;
    if (ANode.OpenMode() == QLatin1String("claude"))
      ADesktop.StartProgram({kTerminal,
                             {QStringLiteral("-e"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                              kKeepOpenScript, QStringLiteral("sh"), ATool.Script},
                             path,
                             ATool.NodeFolder});
    else
      ADesktop.OpenUrl(QUrl::fromLocalFile(path));
    return;
  }
}
