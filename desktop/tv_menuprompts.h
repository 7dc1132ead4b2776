// The modal questions the menu window asks when items are added or edited,
// behind one interface so tests can answer them. The default implementation
// shows the real dialogs.
#pragma once

#include <QString>

#include <optional>

class QWidget;

class IMenuPrompts {
public:
  virtual ~IMenuPrompts() = default;
  // A one-line input box; nothing when it is cancelled.
  virtual std::optional<QString> InputBox(QWidget *AOwner, const QString &ACaption, const QString &APrompt,
                                          const QString &AOffered) = 0;
  // As PickApplication, InputNameValueDialog and InputDirectoryDialog.
  virtual bool PickApplication(QString &AName, QString &APath) = 0;
  virtual bool InputNameValue(const QString &ACaption, const QString &AValueLabel, const QString &AName,
                              const QString &AValue, QString &ANewName, QString &ANewValue) = 0;
  virtual bool InputDirectory(const QString &AName, const QString &APath, const QString &AOpenMode,
                              QString &ANewName, QString &ANewPath, QString &ANewOpenMode) = 0;
};

// The process-wide prompts (the real dialogs unless replaced).
IMenuPrompts &MenuPrompts();
// Replaces them (tests); nullptr restores the default. The caller keeps
// ownership.
void SetMenuPrompts(IMenuPrompts *APrompts);
