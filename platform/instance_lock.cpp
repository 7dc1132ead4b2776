#include "platform/instance_lock.h"

#include "platform/folders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tvplatform {

namespace {

constexpr char kLockName[] = "instance.lock";
constexpr char kSocketName[] = "handover";
// The lock's open files across an exec: "<file fd> <folder fd> <socket path>".
constexpr char kHeldVariable[] = "TAVIK_HELD_INSTANCE_LOCK";
// A socket path is far shorter; anything longer is no record of ours.
constexpr qsizetype kMaxRecord = 4096;

// Makes Dir (parents 0700 too) and checks that it is a real folder of ours
// that nobody else can enter. FollowLink: Dir may be a link the user made
// (a config folder kept elsewhere); the folder it leads to must pass.
bool EnsureOwnPrivateDir(const QString &dir, bool followLink = false) {
  if (!EnsurePrivateDir(dir)) return false;
  const QByteArray native = QFile::encodeName(dir);
  struct stat st {};
  if ((followLink ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return false;
  return true;
}

bool WriteAllAt(int fd, const QByteArray &bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

} // namespace

bool SocketPathFits(const QString &path) {
  return static_cast<size_t>(QFile::encodeName(path).size()) < sizeof(sockaddr_un::sun_path);
}

QString RuntimeDir() {
  QStringList candidates;
  const QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!base.isEmpty() && QDir::isAbsolutePath(base))
    candidates << JoinPath(QDir::cleanPath(base), QStringLiteral("tavik"));
  // No private run-time folder (unset, or its place taken by a link, a file
  // or another user's folder), or one so deep that the socket can't be made
  // in it: a folder inside the private config folder, which nobody else can
  // have made beforehand, unlike one in /tmp.
  candidates << JoinPath(AppDataDir(), QStringLiteral("run"));
  for (const bool mustFit : {true, false})
    for (const QString &dir : candidates)
      if ((!mustFit || SocketPathFits(JoinPath(dir, QLatin1String(kSocketName)))) && EnsureOwnPrivateDir(dir))
        return dir;
  return QString();
}

InstanceLock::~InstanceLock() {
  Release();
}

QString InstanceLock::LockFilePath() const {
  const QString dir = dir_.isEmpty() ? AppDataDir() : dir_;
  return JoinPath(dir, QLatin1String(kLockName));
}

QString InstanceLock::OwnSocketPath() const {
  if (Held()) return socket_;
  const QString dir = socketDir_.isEmpty() ? RuntimeDir() : socketDir_;
  return dir.isEmpty() ? QString() : JoinPath(dir, QLatin1String(kSocketName));
}

namespace {

// One try at an exclusive lock: 1 taken, 0 held by another, -1 not possible
// here (a file system without locks on folders).
int TryLock(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return 1;
  return errno == EWOULDBLOCK ? 0 : -1;
}

// True when Fd is open on a file of ours that Path names (FollowLink: or the
// one a link there leads to).
bool IsOpenOn(int fd, const QString &path, bool followLink) {
  struct stat open {};
  struct stat named {};
  const QByteArray native = QFile::encodeName(path);
  return fd >= 0 && ::fstat(fd, &open) == 0 &&
         (followLink ? ::stat(native.constData(), &named) : ::lstat(native.constData(), &named)) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino && open.st_uid == ::geteuid();
}

void SetCloseOnExec(int fd, bool close) {
  if (fd < 0) return;
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, close ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC));
}

} // namespace

InstanceLock::Result InstanceLock::Acquire(const QString &dir) {
  if (Held()) return Result::Acquired;
  // The lock is one file whatever the environment says: a start from su, ssh
  // or cron sees another run-time folder, or none, but the same config folder.
  dir_ = dir.isEmpty() ? AppDataDir() : dir;
  socketDir_ = dir;
  if (TakeOverFromExec()) return Result::Acquired;
  if (!EnsureOwnPrivateDir(dir_, dir.isEmpty())) return Result::Failed;
  // The folder itself is locked too: a read-only or full file system can't
  // take a new lock file, and a start there must still keep a second one out.
  // Every start takes both where it can, so the two never split.
  const int dirFd = ::open(QFile::encodeName(dir_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const QByteArray path = QFile::encodeName(LockFilePath());
  int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool writable = fd >= 0;
  if (fd < 0 && (errno == EROFS || errno == ENOSPC || errno == EDQUOT || errno == EACCES)) {
    fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // an earlier start made it
    writable = false;
  }
  const auto give_up = [&](Result r) {
    if (fd >= 0) ::close(fd);
    if (dirFd >= 0) ::close(dirFd);
    return r;
  };
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
                  (writable && (st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)))
    return give_up(Result::Failed);
  const int fileLock = fd >= 0 ? TryLock(fd) : -1;
  if (fileLock == 0) return give_up(Result::AlreadyRunning);
  const int dirLock = dirFd >= 0 ? TryLock(dirFd) : -1;
  if (dirLock == 0) return give_up(Result::AlreadyRunning);
  if (fileLock < 0 && dirLock < 0) return give_up(Result::Failed);
  const QString socket = OwnSocketPath();
  if (socket.isEmpty()) return give_up(Result::Failed);
  // Tells later starts where this instance listens; what a killed holder
  // wrote before is replaced. Where nothing can be written (a full disk), a
  // later start looks where it would listen itself; the lock holds anyway.
  if (fileLock > 0 && writable && (::ftruncate(fd, 0) != 0 || !WriteAllAt(fd, QFile::encodeName(socket)))) {
    // No half a path stays behind: a later start finds none, or the killed
    // holder's socket, where nobody answers.
    [[maybe_unused]] const int cleared = ::ftruncate(fd, 0);
  }
  fd_ = fileLock > 0 ? fd : -1;
  if (fileLock <= 0 && fd >= 0) ::close(fd);
  dirFd_ = dirLock > 0 ? dirFd : -1;
  if (dirLock <= 0 && dirFd >= 0) ::close(dirFd);
  socket_ = socket;
  return Result::Acquired;
}

void InstanceLock::Release() {
  for (int *fd : {&fd_, &dirFd_}) {
    if (*fd < 0) continue;
    ::flock(*fd, LOCK_UN);
    ::close(*fd);
    *fd = -1;
  }
}

void InstanceLock::KeepOverExec(bool keep) {
  if (!Held()) return;
  SetCloseOnExec(fd_, !keep);
  SetCloseOnExec(dirFd_, !keep);
  if (keep)
    ::setenv(kHeldVariable,
             QStringLiteral("%1 %2 ").arg(fd_).arg(dirFd_).append(socket_).toLocal8Bit().constData(), 1);
  else
    ::unsetenv(kHeldVariable);
}

bool InstanceLock::TakeOverFromExec() {
  const char *named = ::getenv(kHeldVariable);
  if (!named) return false;
  const QString value = QString::fromLocal8Bit(named);
  ::unsetenv(kHeldVariable);
  const QStringList parts = value.split(QLatin1Char(' '));
  if (parts.size() < 3) return false;
  const QString socket = value.section(QLatin1Char(' '), 2);
  // Only files that are this lock's own are taken over; a number that names
  // anything else is left alone, and the lock is then taken as at any start.
  const auto takeOver = [](const QString &number, const QString &path, bool followLink) {
    bool ok = false;
    const int fd = number.toInt(&ok);
    if (!ok || !IsOpenOn(fd, path, followLink)) return -1;
    if (TryLock(fd) != 1) {
      ::close(fd);
      return -1;
    }
    SetCloseOnExec(fd, true);
    return fd;
  };
  const int fd = takeOver(parts[0], LockFilePath(), false);
  // The folder was opened through a link the user made, as Acquire opens it.
  const int dirFd = takeOver(parts[1], dir_, socketDir_.isEmpty());
  if ((fd < 0 && dirFd < 0) || !QDir::isAbsolutePath(socket)) {
    for (int f : {fd, dirFd})
      if (f >= 0) ::close(f);
    return false;
  }
  fd_ = fd;
  dirFd_ = dirFd;
  socket_ = socket;
  return true;
}

QString InstanceLock::RecordedSocketPath() const {
  const QByteArray path = QFile::encodeName(LockFilePath());
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return QString();
  QByteArray bytes(kMaxRecord + 1, '\0');
  qsizetype got = 0;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
  }
  ::close(fd);
  if (got == 0 || got > kMaxRecord) return QString();
  bytes.truncate(got);
  if (bytes.contains('\0')) return QString();
  const QString socket = QFile::decodeName(bytes);
  return QDir::isAbsolutePath(socket) ? socket : QString();
}

QString InstanceLock::SocketPath() const {
  if (Held()) return OwnSocketPath();
  const QString recorded = RecordedSocketPath();
  return recorded.isEmpty() ? OwnSocketPath() : recorded;
}

} // namespace tvplatform
