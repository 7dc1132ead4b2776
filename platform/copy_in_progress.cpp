#include "platform/copy_in_progress.h"

#include "platform/atomic_file.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tvplatform {

namespace {

// Not "*.tmp": the start removes those in this folder before it reads this.
QString RecordPath() {
  return JoinPath(AppDataDir(), QStringLiteral("copy-in-progress"));
}

// A path of the system's longest is far below this; a longer record is no record of ours.
constexpr size_t kMaxRecordSize = 64 * 1024;

} // namespace

CopyInProgress::CopyInProgress(const QString &target) {
  // The start after a kill may run in another working folder.
  const QString absolute = QDir::isAbsolutePath(target) ? target : JoinPath(QDir::currentPath(), target);
  const QByteArray native = QFile::encodeName(absolute);
  AtomicReplaceFile(RecordPath(), reinterpret_cast<const uint8_t *>(native.constData()),
                    size_t(native.size()), 0600);
}

CopyInProgress::~CopyInProgress() {
  ::unlink(QFile::encodeName(RecordPath()).constData());
}

void RemoveTemporaryOfInterruptedCopy() {
  const QByteArray record = QFile::encodeName(RecordPath());
  const int fd = ::open(record.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ::unlink(record.constData()); // a link of that name, say; a missing record stays missing
    return;
  }
  std::vector<uint8_t> bytes(kMaxRecordSize + 1);
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool read = regular && ReadIntoBuffer(fd, bytes) == 0;
  ::close(fd);
  if (read && !bytes.empty() && bytes.size() <= kMaxRecordSize && bytes[0] == '/') {
    std::string temporary(bytes.begin(), bytes.end());
    if (temporary.find('\0') == std::string::npos) {
      temporary += ".tmp";
      struct stat tmp {};
      if (::lstat(temporary.c_str(), &tmp) == 0 && (S_ISREG(tmp.st_mode) || S_ISLNK(tmp.st_mode)))
        ::unlink(temporary.c_str());
    }
  }
  if (regular) ::unlink(record.constData());
}

} // namespace tvplatform
