// Which addresses the browser window opens, as plain rules without the
// window: its own navigations, the new windows pages ask for, and the video
// frames that may open in a window of their own.
#pragma once

#include <QString>

// The file address of the local help page when it is installed, else empty.
QString HelpPageFileAddress();

// Whether the window may navigate to AAddress at all: http and https
// addresses, "about:blank", and AHelpPage (the help page's own file
// address) when it is not empty. Everything else (javascript:, data:, file:,
// the engine's internal schemes, ...) is refused before anything runs.
bool IsNavigableAddress(const QString &AAddress, const QString &AHelpPage);
// The same with the installed help page.
bool IsNavigableAddress(const QString &AAddress);

// Whether the user's own request (the command line, the hand-over from a
// second start, the desktop's file handler) may open AAddress: what
// IsNavigableAddress allows, and a local file ("file:" without a host other
// than "localhost").
bool IsUserRequestAddress(const QString &AAddress);

// Whether a page's request for a new window may be followed: only http and
// https addresses, and since it replaces the page shown, only when the user's
// own click or key asked for it.
bool IsNewWindowRequestAllowed(const QString &AAddress, bool AUserInitiated);

// Whether a right-clicked frame is one of the video site's: an http or https
// address whose host is the site's domain, its "www." or "m." host, its
// no-cookie host (with or without "www.") or its short host.
bool IsVideoFrameAddress(const QString &AFrameAddress);
