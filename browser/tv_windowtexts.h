// The texts the browser window makes of its own: its caption, the page it
// shows when a load failed, and the report when the engine would not start.
// Pure text rules: no engine, no widgets.
#pragma once

#include <QString>

#include <cstdint>

// The text shown for a web error status.
QString WebErrorStatusText(int Status);
// The window caption for a document title, a blocked count and the
// new-password hint.
QString FormatBrowserCaption(const QString &Title, int BlockedCount, bool NewPasswordHint);
// The load-error page for a status text.
QString BuildErrorPageHTML(const QString &StatusText);
// The message shown when the web view could not be started with AResult.
QString WebViewStartFailureText(int32_t AResult);
