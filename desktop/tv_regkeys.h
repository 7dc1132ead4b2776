// The registry keys the program writes its desktop registrations under, in
// one place so registering, testing for and removing them can't drift apart.
#pragma once

#include <QString>

namespace regkeys {

// Start at log-in: the value "Tavik" holds the command.
inline const QString kRun = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
inline const QString kRunValue = QStringLiteral("Tavik");
// The uninstall entry.
inline const QString kUninstall =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavik");
// The browser client, its open command and its capabilities.
inline const QString kBrowser = QStringLiteral("Software\\Clients\\StartMenuInternet\\Tavik");
inline const QString kBrowserOpenCommand = kBrowser + QStringLiteral("\\shell\\open\\command");
inline const QString kBrowserCapabilities = kBrowser + QStringLiteral("\\Capabilities");
// The list of registered applications: the value "Tavik" names the capabilities.
inline const QString kRegisteredApplications = QStringLiteral("Software\\RegisteredApplications");
inline const QString kRegisteredApplicationsValue = QStringLiteral("Tavik");
// The program identifiers the browser's capabilities point at.
inline const QString kProgIdHttp = QStringLiteral("Software\\Classes\\TavikBrowser.URL.http");
inline const QString kProgIdHttps = QStringLiteral("Software\\Classes\\TavikBrowser.URL.https");
inline const QString kProgIdHtml = QStringLiteral("Software\\Classes\\TavikBrowser.HTML");

// The "add to Tavik" verb for Target ("*" for all files, "Directory").
inline QString ContextMenuVerb(const QString &target) {
  return QStringLiteral("Software\\Classes\\%1\\shell\\TavikAdd").arg(target);
}

} // namespace regkeys
