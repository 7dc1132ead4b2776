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
#include <utility>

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

AtomicFileWriter::AtomicFileWriter(const QString &path, unsigned mode) : FPath(path) {
  if (path.isEmpty()) throw std::runtime_error("Leeg bestandspad");
  const QString dir = QFileInfo(path).absolutePath();
  if (!QFileInfo(dir).isDir() && !EnsurePrivateDir(dir)) Fail("Kan map '%1' niet maken", dir, errno);

  FTmp = path + ".tmp";
  const QByteArray nativeTmp = QFile::encodeName(FTmp);
  ::unlink(nativeTmp.constData()); // a leftover of an earlier crash
  FFd = ::open(nativeTmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (FFd < 0) Fail("Kan '%1' niet maken", FTmp, errno);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (FFd >= 0) ::close(FFd);
  if (!FDone) ::unlink(QFile::encodeName(FTmp).constData());
}

void AtomicFileWriter::FailAndClean(const char *what, int err) {
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
  ::unlink(QFile::encodeName(FTmp).constData());
  FDone = true;
  Fail(what, FTmp, err);
}

void AtomicFileWriter::Write(const uint8_t *data, size_t size) {
  if (FFd < 0) throw std::logic_error("AtomicFileWriter: written after its end");
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(FFd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailAndClean("Kan niet schrijven naar '%1'", errno);
    }
    done += size_t(n);
  }
}

void AtomicFileWriter::Commit() {
  if (FFd < 0) throw std::logic_error("AtomicFileWriter: committed after its end");
  if (::fsync(FFd) != 0) FailAndClean("Kan '%1' niet wegschrijven", errno);
  const int fd = std::exchange(FFd, -1);
  const QByteArray nativeTmp = QFile::encodeName(FTmp);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(nativeTmp.constData());
    FDone = true;
    Fail("Kan '%1' niet sluiten", FTmp, err);
  }

  if (::rename(nativeTmp.constData(), QFile::encodeName(FPath).constData()) != 0) {
    const int err = errno;
    ::unlink(nativeTmp.constData());
    FDone = true;
    Fail("Kan '%1' niet vervangen", FPath, err);
  }
  FDone = true;

  // Make the rename itself durable.
  Fd folder;
  folder.fd = ::open(QFile::encodeName(QFileInfo(FPath).absolutePath()).constData(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.fd >= 0) ::fsync(folder.fd);
}

void AtomicReplaceFile(const QString &path, const uint8_t *data, size_t size, unsigned mode) {
  AtomicFileWriter writer(path, mode);
  writer.Write(data, size);
  writer.Commit();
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
