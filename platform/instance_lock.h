// The single-instance lock: an flock'ed file in the private config folder
// (and that folder itself, for a file system that can take no new file).
// The first process to take it is the running instance; the kernel drops the
// lock when that process ends, however it ends. The holder writes the path of
// its hand-over socket into the file, so that a later start finds it even
// when the two see different run-time folders (a start from su, ssh or cron).
#pragma once

#include <QString>

namespace tvplatform {

// $XDG_RUNTIME_DIR/tavik, created 0700. When the variable is unset or not
// absolute, or that folder can't be made, is a symbolic link or no folder,
// belongs to another user or can't be narrowed to 0700, or the socket's path
// in it would be too long for a socket address, the folder "run" in the
// application-data folder instead, on the same terms. When the socket's path
// is too long in both, the first of them that will do otherwise (listening
// there fails, and says why). Empty when neither will do. Only the
// hand-over socket lives here.
QString RuntimeDir();

// True when Path is short enough for a local socket's address (the kernel
// takes at most 107 bytes).
bool SocketPathFits(const QString &path);

class InstanceLock {
public:
  enum class Result {
    Acquired,       // this process is the first instance and holds the lock
    AlreadyRunning, // another process holds it
    Failed          // no lock could be made (no private folder, I/O error)
  };

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock &) = delete;
  InstanceLock &operator=(const InstanceLock &) = delete;

  // Tries once, without waiting, to take the lock. Without Dir the lock file
  // is "instance.lock" in the application-data folder, whatever the
  // environment, and the socket goes into RuntimeDir(); with Dir (tests)
  // both are in Dir. Taking it again while held returns Acquired.
  Result Acquire(const QString &dir = QString());
  bool Held() const { return fd_ >= 0 || dirFd_ >= 0; }
  // Gives the lock up (the file stays; only the lock matters).
  void Release();

  // Keep true: the lock stays held over an exec of this process (the program
  // starting itself once more). Its files stay open in the new image, named
  // in the environment, and that image's first Acquire() takes them over, so
  // no other start can take the lock in between. Keep false, after an exec
  // that failed: the files are closed at an exec again, and nothing else
  // started from here holds the lock.
  void KeepOverExec(bool keep);

  // The folder the lock was looked for in (set by Acquire).
  QString Dir() const { return dir_; }
  // Where the running instance listens for hand-overs: this process's own
  // socket while it holds the lock; otherwise the path the holder wrote into
  // the lock file, or, while there is none, the path this process would use.
  QString SocketPath() const;
  // The socket path the lock file names; empty when it names none (no
  // holder yet, or one that has not written it yet).
  QString RecordedSocketPath() const;

private:
  bool TakeOverFromExec();
  QString LockFilePath() const;
  QString OwnSocketPath() const;

  int fd_ = -1;       // the lock file
  int dirFd_ = -1;    // its folder, locked as well
  QString dir_;       // folder of the lock file
  QString socketDir_; // folder of the socket ("" for RuntimeDir())
  QString socket_;    // this holder's socket, fixed when the lock was taken
};

} // namespace tvplatform
