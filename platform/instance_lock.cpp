#include "platform/instance_lock.h"

#include "platform/folders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvplatform {

namespace {

// Makes Dir (parents 0700 too) and checks that it is a real folder of ours
// that nobody else can enter.
bool EnsureOwnPrivateDir(const QString &dir) {
  if (!EnsurePrivateDir(dir)) return false;
  const QByteArray native = QFile::encodeName(dir);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return false;
  return true;
}

} // namespace

QString RuntimeDir() {
  const QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!base.isEmpty() && QDir::isAbsolutePath(base)) {
    const QString dir = JoinPath(QDir::cleanPath(base), QStringLiteral("tavik"));
    if (EnsureOwnPrivateDir(dir)) return dir;
  }
  // No private run-time folder (unset, or its place taken by a link, a file
  // or another user's folder): a folder inside the private config folder,
  // which nobody else can have made beforehand, unlike one in /tmp.
  const QString fallback = JoinPath(AppDataDir(), QStringLiteral("run"));
  return EnsureOwnPrivateDir(fallback) ? fallback : QString();
}

InstanceLock::~InstanceLock() {
  Release();
}

InstanceLock::Result InstanceLock::Acquire(const QString &dir) {
  if (fd_ >= 0) return Result::Acquired;
  dir_ = dir.isEmpty() ? RuntimeDir() : dir;
  if (dir_.isEmpty()) return Result::Failed;
  const QByteArray path = QFile::encodeName(JoinPath(dir_, QStringLiteral("instance.lock")));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::Failed;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? Result::AlreadyRunning : Result::Failed;
  }
  fd_ = fd;
  return Result::Acquired;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

QString InstanceLock::SocketPath() const {
  const QString dir = dir_.isEmpty() ? RuntimeDir() : dir_;
  return dir.isEmpty() ? QString() : JoinPath(dir, QStringLiteral("handover"));
}

} // namespace tvplatform
