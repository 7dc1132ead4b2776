// The program's input prompts on the real dialogs: the platform's text input
// dialog, the shared name-and-value and directory dialogs and the installed-
// application picker. The program installs them at start
// (tvplatform::SetInputPrompts), for the menu window and the browser alike.
#pragma once

#include "platform/input_prompts.h"

// The one real set; lives until the program ends.
tvplatform::IInputPrompts &DialogPrompts();

// Modal dialog with a name field and one further value field. The outputs are
// emptied first and are set to the typed texts only on OK; returns true when
// OK was chosen with a non-empty name.
bool InputNameValueDialog(const QString &DialogTitle, const QString &ValueLabel, const QString &InitialName,
                          const QString &InitialValue, QString &NewName, QString &NewValue);

// Modal dialog that adds or edits a directory item: name, path (with a folder
// browser) and the program that opens it ("explorer" or "claude"). The
// outputs are emptied first and are set only on OK; returns true when OK was
// chosen with a non-empty name and path.
bool InputDirectoryDialog(const QString &InitialName, const QString &InitialPath,
                          const QString &InitialOpenMode, QString &NewName, QString &NewPath,
                          QString &NewOpenMode);
