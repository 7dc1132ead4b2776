// A whole file copied to a place the user chose (the move of the vault or of
// the database) is written through that place's ".tmp" file first
// (AtomicReplaceFile). A start removes the temporaries only where the
// program's own files lie, so the place is recorded in the application-data
// folder for the time of the copy, and the start after a kill during the copy
// finds its temporary there.
#pragma once

#include <QString>

namespace tvplatform {

// Held for the time of one copy to Target (one copy at a time). Records
// Target's absolute path on disk before the copy begins, and throws
// std::runtime_error with the system's reason when it can't (the copy must
// not begin then). Going, it removes the record: the copy is done or failed,
// and a failed AtomicReplaceFile has removed its temporary itself.
class CopyInProgress {
public:
  explicit CopyInProgress(const QString &target);
  ~CopyInProgress();
  CopyInProgress(const CopyInProgress &) = delete;
  CopyInProgress &operator=(const CopyInProgress &) = delete;
};

// The start's part, only for the instance that holds the instance lock:
// removes the temporary of the copy a record names (a file or a link, never
// what a link points to, nor a folder) and the record itself. A damaged
// record is removed without touching anything else.
void RemoveTemporaryOfInterruptedCopy();

} // namespace tvplatform
