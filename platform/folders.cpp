#include "platform/folders.h"

#include <cerrno>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace tvplatform {

namespace {

QString XdgDir(const char *var, const char *fallbackBelowHome) {
  QString dir = qEnvironmentVariable(var);
  if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
    dir = JoinPath(QDir::homePath(), QString::fromLatin1(fallbackBelowHome));
  return QDir::cleanPath(dir);
}

} // namespace

QString JoinPath(const QString &dir, const QString &name) {
  if (dir.isEmpty()) return name;
  if (dir.endsWith('/')) return dir + name;
  return dir + '/' + name;
}

bool EnsurePrivateDir(const QString &dir) {
  QFileInfo fi(dir);
  if (fi.isDir()) return true;
  QString parent = fi.absolutePath();
  if (parent != dir && !QFileInfo(parent).isDir() && !EnsurePrivateDir(parent)) return false;
  QByteArray native = QFile::encodeName(dir);
  if (::mkdir(native.constData(), 0700) == 0) return true;
  const int err = errno;
  if (QFileInfo(dir).isDir()) return true; // created meanwhile by someone else
  errno = err;                             // the caller reports mkdir's reason, not that of the check
  return false;
}

namespace {

// Path made absolute and clean, its longest existing leading part replaced by
// that part's canonical form (the root always exists, so one part does).
QString ResolvedPath(const QString &path) {
  QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QString rest;
  for (;;) {
    const QFileInfo fi(at);
    if (fi.exists()) {
      const QString canonical = fi.canonicalFilePath();
      if (!canonical.isEmpty()) return rest.isEmpty() ? canonical : JoinPath(canonical, rest);
    }
    const QString parent = fi.absolutePath();
    if (parent == at) return JoinPath(at, rest);
    rest = rest.isEmpty() ? fi.fileName() : JoinPath(fi.fileName(), rest);
    at = parent;
  }
}

} // namespace

bool IsSameFile(const QString &a, const QString &b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  struct stat sa {
  }, sb{};
  if (::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
      ::stat(QFile::encodeName(b).constData(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return ResolvedPath(a) == ResolvedPath(b);
}

bool IsSameLocation(const QString &current, const QString &target) {
  const auto cleaned = [](const QString &path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  };
  return cleaned(current).compare(cleaned(target), Qt::CaseInsensitive) == 0 || IsSameFile(current, target);
}

QString AppDataDir() {
  QString dir = JoinPath(XdgDir("XDG_CONFIG_HOME", ".config"), "tavik");
  EnsurePrivateDir(dir);
  return dir;
}

QString SettingsFilePath() {
  return JoinPath(AppDataDir(), "tavik.ini");
}

QString TempDir() {
  QString dir = JoinPath(XdgDir("XDG_CACHE_HOME", ".cache"), "tavik");
  EnsurePrivateDir(dir);
  return dir;
}

namespace {

QString g_programOverride;

QString RunningExecutable() {
  // /proc/self/exe names the running file even before an application object exists.
  QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  if (exe.isEmpty() && QCoreApplication::instance()) exe = QCoreApplication::applicationFilePath();
  return exe;
}

} // namespace

QString ProgramDir() {
  return QFileInfo(RunningExecutable()).absolutePath();
}

QString ProgramExePath() {
  if (!g_programOverride.isEmpty()) return g_programOverride;
  return RunningExecutable();
}

QString ProgramExeDir() {
  QString dir = QFileInfo(ProgramExePath()).absolutePath();
  if (!dir.endsWith('/')) dir += '/';
  return dir;
}

void SetProgramExePathForTests(const QString &path) {
  g_programOverride = path;
}

QString AssetPath(const QString &name) {
  const QString own = JoinPath(ProgramDir(), name);
  if (QFileInfo::exists(own)) return own;
  const QString shared = QDir::cleanPath(JoinPath(ProgramDir(), "../share/tavik/" + name));
  if (QFileInfo::exists(shared)) return shared;
  return own;
}

QString DesktopDir() {
  return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

} // namespace tvplatform
