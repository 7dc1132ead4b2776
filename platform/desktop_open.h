// Handing things to the desktop: documents, folders and addresses go to the
// handler the desktop picks for them, programs are started directly and
// detached (never through a command interpreter). Behind one interface so that
// tests see what would be opened or started without anything starting.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace tvplatform {

// One program start.
struct ProgramStart {
  QString Program;
  QStringList Arguments;
  // Empty: the caller's working folder.
  QString WorkingDirectory;
  // Appended to the started program's PATH; empty: the environment as it is.
  QString PathAddition;
};

class IDesktopOpen {
public:
  virtual ~IDesktopOpen() = default;
  // Opens a document, folder or address with the handler the desktop picks.
  virtual void OpenUrl(const QUrl &url) = 0;
  // Starts a program detached from this one.
  virtual void StartProgram(const ProgramStart &start) = 0;
};

// The process-wide service (QDesktopServices and QProcess unless replaced).
IDesktopOpen &DesktopOpen();

// Replaces it (tests); passing nullptr restores the default. The caller keeps
// ownership and must outlive its use.
void SetDesktopOpen(IDesktopOpen *service);

} // namespace tvplatform
