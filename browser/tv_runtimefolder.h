// Where a separate engine runtime is installed.
#pragma once

#include <QString>

// The subfolder of Root whose name begins with a digit and is the greatest by
// ordinal comparison, when it holds ExeName; else an empty text.
QString FindRuntimeFolderIn(const QString &Root, const QString &ExeName);
// The separate engine runtime to start from. The engine comes with Qt on this
// system and has no runtime folder of its own, so this is always empty.
QString FindWebView2RuntimeFolder();
