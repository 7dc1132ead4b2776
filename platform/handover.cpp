#include "platform/handover.h"

#include "platform/instance_lock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvplatform {

namespace {

constexpr int kHeaderBytes = 12;

void PutU32(QByteArray &out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const char *p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

QByteArray Frame(uint32_t message, uint32_t param, const QByteArray &payload) {
  QByteArray out;
  out.reserve(kHeaderBytes + payload.size());
  PutU32(out, message);
  PutU32(out, param);
  PutU32(out, static_cast<uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

// Only processes of our own user may hand over, and a second start hands
// over only to one of ours: the folder is private as well, but this holds
// even if its mode is loosened later, and for a socket path the lock file
// names elsewhere.
bool PeerIsSameUser(QLocalSocket *socket) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  const int fd = static_cast<int>(socket->socketDescriptor());
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

// Frees Path for the socket. A folder there is nobody's data (the folder
// around it is the program's own), but one that holds anything is moved aside
// rather than deleted.
void ClearSocketPath(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(native.constData());
    return;
  }
  if (::rmdir(native.constData()) == 0) return;
  const QByteArray aside = QFile::encodeName(path + QStringLiteral(".moved-%1").arg(::getpid()));
  ::rename(native.constData(), aside.constData());
}

} // namespace

bool IsOccupiedByNonSocket(const QString &path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISSOCK(st.st_mode);
}

QString DecodeCopyDataText(const uint8_t *data, uint32_t byteCount) {
  QString text;
  if (!data) return text;
  const uint32_t units = byteCount / 2;
  text.reserve(static_cast<qsizetype>(units));
  for (uint32_t i = 0; i < units; ++i) {
    const char16_t unit = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (unit == 0) break;
    text.append(QChar(unit));
  }
  return text;
}

bool IsWellFormedUtf16(const QString &text) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate()) {
      if (i + 1 >= n || !text[i + 1].isLowSurrogate()) return false;
      ++i;
    } else if (c.isLowSurrogate()) {
      return false;
    }
  }
  return true;
}

int DispatchCopyData(IHandoverReceiver &receiver, uint32_t tag, const uint8_t *data, uint32_t byteCount) {
  if (tag != kTagAddLink && tag != kTagOpenURL) return 0;
  const QString text = DecodeCopyDataText(data, byteCount);
  if (!IsWellFormedUtf16(text)) return 0;
  if (tag == kTagAddLink)
    receiver.AddLinkToMenu(text);
  else
    receiver.OpenURL(text);
  return 1;
}

// ---- queue ----------------------------------------------------------------

void HandoverQueue::AddLinkToMenu(const QString &path) {
  Arrive(Kind::AddLink, path);
}
void HandoverQueue::OpenURL(const QString &url) {
  Arrive(Kind::OpenURL, url);
}
void HandoverQueue::RestoreRequested() {
  Arrive(Kind::Restore, QString());
}

void HandoverQueue::SetReceiver(IHandoverReceiver *receiver) {
  receiver_ = receiver;
  Drain();
}

void HandoverQueue::Arrive(Kind kind, const QString &text) {
  if (kept_.size() >= kMaxKept) return;
  kept_.push_back(Item{kind, text});
  Drain();
}

void HandoverQueue::Drain() {
  // A receiver may run a modal loop in which more hand-overs arrive; they
  // wait behind the one being handled, so the order stays.
  if (draining_) return;
  draining_ = true;
  struct Reset {
    bool &flag;
    ~Reset() { flag = false; }
  } reset{draining_};
  while (receiver_ && !kept_.empty()) {
    const Item item = std::move(kept_.front());
    kept_.pop_front();
    switch (item.kind) {
    case Kind::AddLink:
      receiver_->AddLinkToMenu(item.text);
      break;
    case Kind::OpenURL:
      receiver_->OpenURL(item.text);
      break;
    case Kind::Restore:
      receiver_->RestoreRequested();
      break;
    }
  }
}

QByteArray EncodeCopyDataText(const QString &text) {
  QByteArray out;
  out.reserve((text.size() + 1) * 2);
  for (QChar c : text) {
    out.append(static_cast<char>(c.unicode() & 0xFF));
    out.append(static_cast<char>(c.unicode() >> 8));
  }
  out.append('\0');
  out.append('\0');
  return out;
}

// ---- server ---------------------------------------------------------------

HandoverServer::HandoverServer(IHandoverReceiver &receiver, QObject *parent)
    : QObject(parent), receiver_(receiver) {}

HandoverServer::~HandoverServer() {
  Close();
}

bool HandoverServer::Listen(const InstanceLock &lock) {
  listenProblem_.clear();
  if (!lock.Held()) {
    listenProblem_ = QStringLiteral("deze start heeft de vergrendeling niet");
    return false;
  }
  const QString path = lock.SocketPath();
  if (path.isEmpty()) {
    listenProblem_ = QStringLiteral("er is geen eigen map voor de verbinding");
    return false;
  }
  if (!SocketPathFits(path)) {
    listenProblem_ = QStringLiteral("het pad '%1' is te lang voor een verbinding").arg(path);
    return false;
  }
  Close();
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Holding the lock means no other instance owns a socket here: whatever is
  // left is stale.
  ClearSocketPath(path);
  if (!server_->listen(path)) {
    listenProblem_ = QStringLiteral("de verbinding op '%1' kon niet worden gemaakt (%2)")
                         .arg(path, server_->errorString());
    server_.reset();
    return false;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &HandoverServer::OnNewConnection);
  return true;
}

void HandoverServer::Close() {
  if (!server_) return;
  const QString path = server_->fullServerName();
  server_->close();
  // Sockets are children of the server; they go with it.
  server_.reset();
  pending_.clear();
  if (!path.isEmpty()) QFile::remove(path);
}

bool HandoverServer::IsListening() const {
  return server_ && server_->isListening();
}

void HandoverServer::OnNewConnection() {
  while (server_ && server_->hasPendingConnections()) {
    QLocalSocket *socket = server_->nextPendingConnection();
    if (!socket) break;
    if (!PeerIsSameUser(socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    EvictLongestWaiting();
    pending_[socket] = PendingFrame{socket, ++arrivals_, {}, false};
    connect(socket, &QObject::destroyed, this, [this, socket] { pending_.erase(socket); });
    auto *deadline = new QTimer(socket);
    deadline->setObjectName(QStringLiteral("deadline"));
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    deadline->start(frameTimeoutMs_);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::errorOccurred, socket, &QObject::deleteLater);
    if (socket->bytesAvailable() > 0) OnReadyRead(socket);
  }
}

void HandoverServer::EvictLongestWaiting() {
  // A sender writes its whole frame at once, so the one that has waited
  // longest for the rest of its frame is the idle or the slowest peer.
  size_t reading = 0;
  PendingFrame *oldest = nullptr;
  for (auto &[key, frame] : pending_) {
    if (frame.handled) continue;
    ++reading;
    if (!oldest || frame.arrival < oldest->arrival) oldest = &frame;
  }
  if (reading < kMaxReading || !oldest) return;
  QLocalSocket *socket = oldest->socket;
  pending_.erase(socket);
  socket->abort();
  socket->deleteLater();
}

void HandoverServer::OnReadyRead(QLocalSocket *socket) {
  auto it = pending_.find(socket);
  if (it == pending_.end() || it->second.handled) {
    socket->readAll(); // nothing more is expected on this connection
    return;
  }
  QByteArray &buf = it->second.bytes;
  for (;;) {
    qint64 need = kHeaderBytes - buf.size();
    if (need <= 0) {
      const uint32_t message = GetU32(buf.constData());
      const uint32_t count = GetU32(buf.constData() + 8);
      const bool known = message == kWmCopyData || (message == kWmSysCommand && count == 0);
      if (!known || count > kMaxHandoverBytes) {
        socket->abort();
        return;
      }
      need = kHeaderBytes + static_cast<qint64>(count) - buf.size();
    }
    if (need == 0) break;
    const QByteArray chunk = socket->read(need);
    if (chunk.isEmpty()) return; // wait for more
    buf.append(chunk);
  }
  it->second.handled = true;
  if (auto *deadline = socket->findChild<QTimer *>(QStringLiteral("deadline"))) deadline->stop();
  const uint32_t message = GetU32(buf.constData());
  const uint32_t param = GetU32(buf.constData() + 4);
  const QByteArray payload = buf.mid(kHeaderBytes);
  buf.clear();
  // Handled once the socket's signal has returned: the receiver's work (a
  // save, a window) must not run under the socket's own event, which a
  // disconnect meanwhile would free it in.
  QMetaObject::invokeMethod(
      this,
      [this, guard = QPointer<QLocalSocket>(socket), message, param, payload] {
        HandleFrame(guard, message, param, payload);
      },
      Qt::QueuedConnection);
}

void HandoverServer::HandleFrame(const QPointer<QLocalSocket> &guard, uint32_t message, uint32_t param,
                                 const QByteArray &payload) {
  // The sender may have gone before the frame's turn came: the frame still
  // counts, there is just no one left to answer.
  if (message == kWmSysCommand) {
    if (guard) guard->disconnectFromServer();
    if (param == kScRestore) receiver_.RestoreRequested();
    return;
  }
  const int result =
      DispatchCopyData(receiver_, param, reinterpret_cast<const uint8_t *>(payload.constData()),
                       static_cast<uint32_t>(payload.size()));
  if (!guard || guard->state() != QLocalSocket::ConnectedState) return;
  QByteArray answer;
  PutU32(answer, static_cast<uint32_t>(result));
  guard->write(answer);
  guard->flush();
  guard->disconnectFromServer();
}

// ---- client ---------------------------------------------------------------

HandoverClient::HandoverClient() : socket_(std::make_unique<QLocalSocket>()) {}

HandoverClient::~HandoverClient() {
  if (socket_->state() != QLocalSocket::UnconnectedState) socket_->abort();
}

bool HandoverClient::Connect(const QString &socketPath, int timeoutMs) {
  otherUser_ = false;
  if (socketPath.isEmpty()) return false;
  // The lock is taken a moment before the socket listens; a second start in
  // between tries again for a while instead of losing its argument.
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    socket_->abort();
    socket_->connectToServer(socketPath);
    if (socket_->waitForConnected(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
      if (PeerIsSameUser(socket_.get())) return true;
      otherUser_ = true;
      socket_->abort();
      return false;
    }
    const auto error = socket_->error();
    const bool notYet =
        error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
    if (!notYet || deadline.hasExpired()) return false;
    QThread::msleep(static_cast<unsigned long>(qMin<qint64>(50, qMax<qint64>(1, deadline.remainingTime()))));
  }
}

bool HandoverClient::IsConnected() const {
  return socket_->state() == QLocalSocket::ConnectedState;
}

bool HandoverClient::WriteAll(const QByteArray &frame) {
  if (!IsConnected()) return false;
  if (socket_->write(frame) != frame.size()) return false;
  while (socket_->bytesToWrite() > 0)
    if (!socket_->waitForBytesWritten(2000)) return false;
  return true;
}

bool HandoverClient::SendCopyData(uint32_t tag, const QString &text, int *result, int timeoutMs) {
  if (result) *result = 0;
  const QByteArray payload = EncodeCopyDataText(text);
  if (static_cast<uint32_t>(payload.size()) > kMaxHandoverBytes) return false;
  if (!WriteAll(Frame(kWmCopyData, tag, payload))) return false;
  QByteArray answer;
  QDeadlineTimer deadline(timeoutMs);
  while (answer.size() < 4 && !deadline.hasExpired()) {
    if (socket_->bytesAvailable() == 0 &&
        !socket_->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
      break;
    answer.append(socket_->read(4 - answer.size()));
  }
  if (result && answer.size() == 4) *result = static_cast<int>(GetU32(answer.constData()));
  socket_->abort();
  return true;
}

bool HandoverClient::PostRestore() {
  const bool sent = WriteAll(Frame(kWmSysCommand, kScRestore, QByteArray()));
  socket_->disconnectFromServer();
  return sent;
}

} // namespace tvplatform
