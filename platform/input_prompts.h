// The modal questions the windows ask when items are added or edited, behind
// one interface so that tests can answer them. Two of them are the program's
// own dialogs, which live above this layer: the program installs the full set
// at start (desktop/tv_menuprompts.h). Until something is installed, the
// text prompt shows the platform's input dialog and the other dialogs answer
// as cancelled.
#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace tvplatform {

class IInputPrompts {
public:
  virtual ~IInputPrompts() = default;
  // A one-line text prompt owned by Owner (may be null), Offered filled in;
  // nothing when it is cancelled.
  virtual std::optional<QString> InputQuery(QWidget *owner, const QString &caption, const QString &prompt,
                                            const QString &offered) = 0;
  // The name-and-value dialog (InputNameValueDialog): true on OK, with the
  // two answers in NewName and NewValue.
  virtual bool InputNameValue(const QString &caption, const QString &valueLabel, const QString &name,
                              const QString &value, QString &newName, QString &newValue) = 0;
  // The directory dialog (InputDirectoryDialog): true on OK.
  virtual bool InputDirectory(const QString &name, const QString &path, const QString &openMode,
                              QString &newName, QString &newPath, QString &newOpenMode) = 0;
  // The installed-application picker (PickApplication): true when one was
  // chosen, with its name and launch path.
  virtual bool PickApplication(QString &name, QString &path) = 0;
};

// The process-wide prompts.
IInputPrompts &InputPrompts();

// Replaces them (the program's dialogs, or tests); passing nullptr restores
// the default. The caller keeps ownership and must outlive its use.
void SetInputPrompts(IInputPrompts *prompts);

// The platform's own text input dialog, modal; nothing when it is cancelled.
std::optional<QString> ShowInputDialog(QWidget *owner, const QString &caption, const QString &prompt,
                                       const QString &offered);

// A text prompt through InputPrompts that answers ADefault when it is
// cancelled, so that a cancel and an untouched default read the same.
QString InputBox(QWidget *owner, const QString &caption, const QString &prompt, const QString &defaultText);

} // namespace tvplatform
