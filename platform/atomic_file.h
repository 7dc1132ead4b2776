// Crash-safe replacement of a whole file.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tvplatform {

// Replaces Path with Data so that after a crash or power loss the file holds
// either its old or its new content, never a mix and never nothing: the data
// goes to Path + ".tmp" (created with Mode), which is fsync'ed and closed,
// renamed over Path, and then the folder is fsync'ed. Missing parent folders
// are created (0700). The target is never deleted first; on any failure the
// temporary is removed, the old file stays as it was, and std::runtime_error
// is raised with the system's reason.
void AtomicReplaceFile(const QString &path, const uint8_t *data, size_t size, unsigned mode = 0600);

// Reads up to Data.size() bytes from the open file Fd into Data, retrying
// reads that a signal interrupted, and shrinks Data to what was read (a file
// that shrank meanwhile). A file that grew is read no further, so a size cap
// the caller checked holds. Returns 0, or the errno of a failed read; Data
// then holds a partial read that the caller must wipe if it is secret.
int ReadIntoBuffer(int Fd, std::vector<uint8_t> &Data);

} // namespace tvplatform
