#include "desktop/tv_menuicons.h"

#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTextStream>

namespace {

// A theme name or an absolute image file, as a desktop entry's Icon key holds it.
QIcon IconFromName(const QString &name) {
  if (name.isEmpty()) return {};
  if (QDir::isAbsolutePath(name)) return QFileInfo::exists(name) ? QIcon(name) : QIcon();
  return QIcon::fromTheme(name);
}

// The desktop entry of an application id: its path below one of the
// applications folders, with "-" standing for "/" in sub-folders.
QString FindDesktopEntry(const QString &id) {
  if (id.isEmpty() || id.contains(QLatin1String("..")) || id.startsWith(QLatin1Char('/'))) return {};
  const QString file = id.endsWith(QLatin1String(".desktop")) ? id : id + QLatin1String(".desktop");
  const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
  for (const QString &dir : dirs) {
    const QString direct = QDir(dir).filePath(file);
    if (QFileInfo(direct).isFile()) return direct;
    const QString nested = QDir(dir).filePath(QString(file).replace(QLatin1Char('-'), QLatin1Char('/')));
    if (QFileInfo(nested).isFile()) return nested;
  }
  return {};
}

class TDesktopIconSource : public IMenuIconSource {
public:
  QIcon ShellItemIcon(const QString &path) override {
    static const QString kApps = QStringLiteral("shell:appsfolder\\");
    if (!path.startsWith(kApps, Qt::CaseInsensitive)) return {};
    const QString entry = FindDesktopEntry(path.mid(kApps.size()));
    if (entry.isEmpty()) return {};
    return IconFromName(DesktopEntryIconName(entry));
  }

  QIcon FileOwnIcon(const QString &path) override {
    if (path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
      return IconFromName(DesktopEntryIconName(path));
    return QFileIconProvider().icon(QFileInfo(path));
  }

  QIcon ExtensionIcon(const QString &ext) override {
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x") + ext, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    // Without an icon theme, the style's plain file icon.
    if (icon.isNull()) icon = QFileIconProvider().icon(QFileIconProvider::File);
    return icon;
  }

  QIcon FolderIcon() override {
    QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
    if (icon.isNull()) icon = QFileIconProvider().icon(QFileIconProvider::Folder);
    return icon;
  }
};

IMenuIconSource *g_override = nullptr;

} // namespace

IMenuIconSource &MenuIconSource() {
  static TDesktopIconSource desktop;
  return g_override ? *g_override : desktop;
}

void SetMenuIconSource(IMenuIconSource *source) {
  g_override = source;
}

bool IsProgramFileExtension(const QString &ext) {
  return ext == QLatin1String(".exe") || ext == QLatin1String(".desktop");
}

QString DesktopEntryIconName(const QString &path) {
  QFile file(path);
  // A desktop entry is a few kilobytes; anything far larger is not one.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > (1 << 20)) return {};
  QTextStream in(&file);
  bool inEntry = false;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inEntry = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inEntry) continue;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq > 0 && line.left(eq).trimmed() == QLatin1String("Icon")) return line.mid(eq + 1).trimmed();
  }
  return {};
}
