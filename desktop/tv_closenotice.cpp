#include "desktop/tv_closenotice.h"

#include "platform/atomic_file.h"
#include "platform/folders.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace CloseNotice {

namespace {

// The note's room: far more than a path and a reason take.
constexpr size_t kRoom = 8192;

QByteArray NotePath() {
  return QFile::encodeName(tvplatform::JoinPath(tvplatform::AppDataDir(), QStringLiteral("tavik.lastclose")));
}

// Writes Bytes (padded with zeros to the whole room, so a reserved file keeps
// its size and needs no new block) at the start of the note, durably.
bool WriteRoom(int flags, const QByteArray &bytes) {
  const int fd = ::open(NotePath().constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | flags, 0600);
  if (fd < 0) return false;
  std::vector<char> room(kRoom, '\0');
  std::copy_n(bytes.constData(), std::min<size_t>(size_t(bytes.size()), kRoom - 1), room.begin());
  size_t done = 0;
  while (done < room.size()) {
    const ssize_t n = ::write(fd, room.data() + done, room.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool ok = done == room.size() && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

} // namespace

void Reserve() noexcept {
  try {
    if (!WriteRoom(O_CREAT | O_TRUNC, QByteArray())) ::unlink(NotePath().constData());
  } catch (...) {
  }
}

void Record(const QString &Text) noexcept {
  try {
    WriteRoom(O_CREAT, Text.toUtf8());
  } catch (...) {
  }
}

void Release() noexcept {
  try {
    ::unlink(NotePath().constData());
  } catch (...) {
  }
}

QString Take() {
  const QByteArray path = NotePath();
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ::unlink(path.constData()); // a link in its place; a missing note stays missing
    return QString();
  }
  struct stat st {};
  std::vector<uint8_t> bytes(kRoom);
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool read = regular && tvplatform::ReadIntoBuffer(fd, bytes) == 0;
  ::close(fd);
  if (!regular) return QString();
  ::unlink(path.constData());
  if (!read) return QString();
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
  const QString note =
      QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()), qsizetype(end - bytes.begin()))
          .trimmed();
  if (note.isEmpty()) return QString();
  return QStringLiteral("Bij het vorige afsluiten van Tavik ging iets mis:\n\n%1").arg(note);
}

} // namespace CloseNotice
