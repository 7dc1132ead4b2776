// The program's input prompts on the real dialogs: the platform's text input
// dialog, the shared name-and-value and directory dialogs and the installed-
// application picker. The program installs them at start
// (tvplatform::SetInputPrompts), for the menu window and the browser alike.
#pragma once

#include "platform/input_prompts.h"

// The one real set; lives until the program ends.
tvplatform::IInputPrompts &DialogPrompts();
