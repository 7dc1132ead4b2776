// A local socket listener that belongs to another user: a child process that
// becomes "nobody" (so only root can make one) and listens at a path, keeping
// what each client writes. For the check that a second start hands nothing
// to a stranger.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tvtest {

class TOtherUsersListener {
public:
  static constexpr uid_t kNobody = 65534;

  // Listens at "handover" in a folder of that user's own.
  TOtherUsersListener() {
    if (::geteuid() != 0 || !FDir.isValid()) return;
    const QByteArray dir = QFile::encodeName(FDir.filePath("nobody"));
    if (::chmod(QFile::encodeName(FDir.path()).constData(), 0755) != 0 ||
        ::mkdir(dir.constData(), 0700) != 0 || ::chown(dir.constData(), kNobody, kNobody) != 0)
      return;
    FPath = FDir.filePath("nobody/handover");
    const QByteArray path = QFile::encodeName(FPath);
    int ready[2], data[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(data) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    FChild = ::fork();
    if (FChild == 0) {
      // Only system calls from here: the child of a threaded process.
      ::close(ready[0]);
      ::close(data[0]);
      if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
          ::syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
          ::syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0)
        ::_exit(1);
      const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::memcpy(addr.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof addr.sun_path - 1));
      if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(s, 8) != 0)
        ::_exit(1);
      ::chmod(addr.sun_path, 0777); // anyone may connect
      if (::write(ready[1], "1", 1) != 1) ::_exit(1);
      for (;;) {
        const int c = ::accept(s, nullptr, nullptr);
        if (c < 0) continue;
        // Each connection: its byte count, then its bytes; a client that
        // waits for an answer is let go after a second of silence.
        char buf[4096];
        char got[65536];
        uint32_t n = 0;
        pollfd p{c, POLLIN, 0};
        while (::poll(&p, 1, 1000) > 0) {
          const ssize_t r = ::read(c, buf, sizeof buf);
          if (r <= 0) break;
          for (ssize_t i = 0; i < r && n < sizeof got; ++i)
            got[n++] = buf[i];
        }
        ::close(c);
        if (::write(data[1], &n, sizeof n) != sizeof n || ::write(data[1], got, n) != ssize_t(n)) ::_exit(1);
      }
    }
    ::close(ready[1]);
    ::close(data[1]);
    FData = data[0];
    char one = 0;
    pollfd p{ready[0], POLLIN, 0};
    FListening = FChild > 0 && ::poll(&p, 1, 5000) > 0 && ::read(ready[0], &one, 1) == 1;
    ::close(ready[0]);
  }
  ~TOtherUsersListener() { Stop(); }
  TOtherUsersListener(const TOtherUsersListener &) = delete;
  TOtherUsersListener &operator=(const TOtherUsersListener &) = delete;

  bool Listening() const { return FListening; }
  QString Path() const { return FPath; }

  // Ends the listener once no connection has ended for two seconds; what
  // each client wrote, one entry a connection.
  QList<QByteArray> Stop() {
    if (FData >= 0) {
      uint32_t n = 0;
      pollfd p{FData, POLLIN, 0};
      while (::poll(&p, 1, 2000) > 0 && ::read(FData, &n, sizeof n) == sizeof n) {
        QByteArray bytes(qsizetype(n), '\0');
        if (n && ::read(FData, bytes.data(), n) != ssize_t(n)) break;
        FReceived << bytes;
      }
      ::close(FData);
      FData = -1;
    }
    if (FChild > 0) {
      ::kill(FChild, SIGKILL);
      ::waitpid(FChild, nullptr, 0);
      FChild = -1;
    }
    return FReceived;
  }

private:
  QTemporaryDir FDir;
  QString FPath;
  pid_t FChild = -1;
  int FData = -1;
  bool FListening = false;
  QList<QByteArray> FReceived;
};

} // namespace tvtest
