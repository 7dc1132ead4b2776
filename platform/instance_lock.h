// The single-instance lock: an flock'ed file in the user's private run-time
// folder. The first process to take it is the running instance; the kernel
// drops the lock when that process ends, however it ends.
#pragma once

#include <QString>

namespace tvplatform {

// $XDG_RUNTIME_DIR/tavik, created 0700. When the variable is unset, or that
// folder can't be made, is a symbolic link or no folder, belongs to another
// user or can't be narrowed to 0700, the folder "run" in the application-data
// folder instead, on the same terms. Empty when neither will do: then there
// is no private place for the lock and the hand-over socket.
QString RuntimeDir();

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

  // Tries once, without waiting, to take the lock in Dir (RuntimeDir() when
  // empty). Taking it again while held returns Acquired.
  Result Acquire(const QString &dir = QString());
  bool Held() const { return fd_ >= 0; }
  // Gives the lock up (the file stays; only the lock matters).
  void Release();

  // The folder the lock was looked for in (set by Acquire).
  QString Dir() const { return dir_; }
  // Where the running instance listens for hand-overs (in Dir(), or in
  // RuntimeDir() before Acquire).
  QString SocketPath() const;

private:
  int fd_ = -1;
  QString dir_;
};

} // namespace tvplatform
