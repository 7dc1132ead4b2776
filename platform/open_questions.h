// The end of every question the program has open, as cancelled: at a lock
// and at a stop, before anything that a question's loop runs in is freed.
#pragma once

namespace tvplatform {

// Sends OpenQuestions::Ending to the parts that keep questions of their own
// (a page's dialogs and popups), then closes every popup and menu and rejects
// every dialog that is shown. Each nested loop they run returns as cancelled
// once control is back in it.
void EndOpenQuestions();

} // namespace tvplatform
