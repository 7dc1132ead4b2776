/*
 * Decides which files a local page may load: only resources of the listed kinds, and only existing
 * regular files under the document's own folder once both paths are made canonical.
 */
#include "platform/local_document.h"

#include <QFileInfo>

namespace tvplatform {

bool IsInDocumentFolder(const QUrl &ADocument, const QUrl &ATarget) {
  if (!ADocument.isLocalFile() || !ATarget.isLocalFile()) return false;
  const QString own = QFileInfo(ADocument.toLocalFile()).canonicalFilePath();
  const QFileInfo target(ATarget.toLocalFile());
  const QString path = target.canonicalFilePath();
  // Qt gives an empty canonical path for a file that does not exist.
  if (own.isEmpty() || path.isEmpty() || !target.isFile()) return false;
  QString folder = QFileInfo(own).path();
  // The trailing slash keeps "/a/docs2/x" from matching the folder "/a/docs".
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return path.startsWith(folder);
}

bool LocalPageMayLoad(const QUrl &ADocument, const QUrl &ATarget, WebResourceContext AContext) {
  switch (AContext) {
  case WebResourceContext::Stylesheet:
  case WebResourceContext::Image:
  case WebResourceContext::Font:
  case WebResourceContext::Media:
  case WebResourceContext::TextTrack:
    return IsInDocumentFolder(ADocument, ATarget);
  default:
    return false;
  }
}

} // namespace tvplatform
