// What a local document (a page from a "file:" address) may reach: the files
// of its own folder. Plain rules over addresses and the disk, without the web
// engine; the web view applies them.
#pragma once

#include "platform/web_resource_context.h"

#include <QUrl>

namespace tvplatform {

// Whether ATarget is an existing regular file in the folder of the local
// document ADocument or below it, with links and ".." resolved first, so
// that neither leads out of the folder. False when either is not a local
// file or does not exist.
bool IsInDocumentFolder(const QUrl &ADocument, const QUrl &ATarget);

// Whether the local document ADocument may have ATarget loaded as a part of
// itself. To show itself a local page must load files, and the engine, once
// allowed to, lets it read any file; and what a page reads it can send. So it
// gets only the pictures, style sheets, fonts and media of its own folder
// (IsInDocumentFolder): nothing else, on the disk or off it. No script: none
// runs in a local document.
bool LocalPageMayLoad(const QUrl &ADocument, const QUrl &ATarget, WebResourceContext AContext);

} // namespace tvplatform
