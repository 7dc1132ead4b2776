#include "platform/atomic_file.h"

#include "platform/folders.h"
#include "platform/system_reason.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace tvplatform {

namespace {

// What is a text with %1 for the path.
[[noreturn]] void Fail(const char *what, const QString &path, int err) {
  throw std::runtime_error(QString::fromUtf8(what).arg(path).toStdString() + ": " + SystemReason(err));
}

// Closes a descriptor on scope exit unless released.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

} // namespace

void AtomicReplaceFile(const QString &path, const uint8_t *data, size_t size, unsigned mode) {
  if (path.isEmpty()) throw std::runtime_error("Leeg bestandspad");
  const QString dir = QFileInfo(path).absolutePath();
  if (!QFileInfo(dir).isDir() && !EnsurePrivateDir(dir)) Fail("Kan map '%1' niet maken", dir, errno);

  const QString tmp = path + ".tmp";
  const QByteArray nativeTmp = QFile::encodeName(tmp);
  const QByteArray nativePath = QFile::encodeName(path);
  ::unlink(nativeTmp.constData()); // a leftover of an earlier crash

  Fd out;
  out.fd = ::open(nativeTmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out.fd < 0) Fail("Kan '%1' niet maken", tmp, errno);

  auto failAndClean = [&](const char *what, int err) {
    if (out.fd >= 0) {
      ::close(out.fd);
      out.fd = -1;
    }
    ::unlink(nativeTmp.constData());
    Fail(what, tmp, err);
  };

  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(out.fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failAndClean("Kan niet schrijven naar '%1'", errno);
    }
    done += size_t(n);
  }
  if (::fsync(out.fd) != 0) failAndClean("Kan '%1' niet wegschrijven", errno);
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(nativeTmp.constData());
    Fail("Kan '%1' niet sluiten", tmp, err);
  }

  if (::rename(nativeTmp.constData(), nativePath.constData()) != 0) {
    int err = errno;
    ::unlink(nativeTmp.constData());
    Fail("Kan '%1' niet vervangen", path, err);
  }

  // Make the rename itself durable.
  Fd folder;
  folder.fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.fd >= 0) ::fsync(folder.fd);
}

int ReadIntoBuffer(int Fd, std::vector<uint8_t> &Data) {
  size_t done = 0;
  while (done < Data.size()) {
    const ssize_t n = ::read(Fd, Data.data() + done, Data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    done += size_t(n);
  }
  Data.resize(done);
  return 0;
}

} // namespace tvplatform
