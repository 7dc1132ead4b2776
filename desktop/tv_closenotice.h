// What a close that nobody watches (a stop signal, as at the end of the
// session) could not do. Such a close says it on standard error, where nobody
// reads it, and leaves a note that the next start shows. The room for the
// note is taken while the program runs, so that a close on a full disk can
// still write it.
#pragma once

#include <QString>

namespace CloseNotice {

// Once the database file is in use: takes the room for a note in the
// application-data folder. A failure only means that a later note may not fit.
void Reserve() noexcept;
// At a close that nobody watches: Text (its first kilobytes) into the room,
// or into a new file when there is none.
void Record(const QString &Text) noexcept;
// A close with nothing to tell: the room goes.
void Release() noexcept;
// At the next start (the instance holding the instance lock only): the
// message for the note the last close left, empty when there is none. The
// note goes.
QString Take();

} // namespace CloseNotice
