// The program offered as a web browser (for http, https and HTML files);
// it is never made the default.
#pragma once

// Writes the browser registration: the client key, its capabilities, the
// program identifiers and the entry among the registered applications.
void RegisterAsDefaultBrowser();
// True when the registered open command names this program's executable.
bool IsRegisteredAsBrowser();
