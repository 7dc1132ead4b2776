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

// The same replacement for content written a piece at a time: the
// constructor creates Path + ".tmp" (and missing folders), Write appends to
// it, Commit makes it durable and renames it over Path. Every failure raises
// as AtomicReplaceFile does; the temporary goes when a failure or the end of
// the writer comes before Commit, and the old file stays as it was.
class AtomicFileWriter {
public:
  explicit AtomicFileWriter(const QString &path, unsigned mode = 0600);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter &) = delete;
  AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

  void Write(const uint8_t *data, size_t size);
  void Commit();

private:
  [[noreturn]] void FailAndClean(const char *what, int err);

  QString FPath, FTmp;
  int FFd = -1;
  bool FDone = false; // committed, or the temporary removed after a failure
};

// Reads up to Data.size() bytes from the open file Fd into Data, retrying
// reads that a signal interrupted, and shrinks Data to what was read (a file
// that shrank meanwhile). A file that grew is read no further, so a size cap
// the caller checked holds. Returns 0, or the errno of a failed read; Data
// then holds a partial read that the caller must wipe if it is secret.
int ReadIntoBuffer(int Fd, std::vector<uint8_t> &Data);

} // namespace tvplatform
