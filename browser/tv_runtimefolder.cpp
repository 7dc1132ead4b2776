/*
 * Picks the highest subfolder of a root whose name starts with a digit, and returns it only when
 * it holds the executable.
 */
#include "browser/tv_runtimefolder.h"

#include <QDir>
#include <QFileInfo>

QString FindRuntimeFolderIn(const QString &Root, const QString &ExeName) {
  QDir dir(Root);
  // An empty Root returns before anything is read, so FindWebView2RuntimeFolder's empty arguments
  // always give an empty result.
  if (Root.isEmpty() || !dir.exists()) return {};
  QString best;
  for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (name.isEmpty() || name[0] < QLatin1Char('0') || name[0] > QLatin1Char('9')) continue;
    // Ordinal, not numeric: "9.0" beats "10.0" because '9' sorts after '1'.
    if (best.isEmpty() || QString::compare(name, best, Qt::CaseSensitive) > 0) best = name;
  }
  if (best.isEmpty()) return {};
  const QString folder = dir.filePath(best);
  return QFileInfo::exists(QDir(folder).filePath(ExeName)) ? folder : QString();
}

QString FindWebView2RuntimeFolder() {
  return FindRuntimeFolderIn(QString(), QString());
}
