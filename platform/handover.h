// The hand-over channel between a second start and the running instance: a
// local socket in the private run-time folder carrying frames shaped after
// the window messages they replace.
//
// Frame (all numbers little-endian):
//   u32 message     0x004A (copy data) or 0x0112 (system command)
//   u32 parameter   copy data: the tag; system command: its wParam
//   u32 byte count  copy data: bytes that follow; system command: 0
//   byte count bytes: UTF-16LE code units, normally ending with a zero unit
// A copy-data frame is answered with the receiver's result as an i32; a
// system command is not answered. One frame per connection.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace tvplatform {

class InstanceLock;

inline constexpr uint32_t kWmCopyData = 0x004A;
inline constexpr uint32_t kWmSysCommand = 0x0112;
inline constexpr uint32_t kScRestore = 0xF120;
// Four letters read as a number, the first letter in the most significant byte.
inline constexpr uint32_t kTagAddLink = 0x54414444; // "TADD"
inline constexpr uint32_t kTagOpenURL = 0x54415649; // "TAVI"
// Largest text a frame may carry; a path or an address is far smaller.
inline constexpr uint32_t kMaxHandoverBytes = 1u << 20;

// What the running instance does with a hand-over (the menu window).
class IHandoverReceiver {
public:
  virtual ~IHandoverReceiver() = default;
  virtual void AddLinkToMenu(const QString &path) = 0; // tag TADD
  virtual void OpenURL(const QString &url) = 0;        // tag TAVI
  // A second start without argument: come to the front, restored.
  virtual void RestoreRequested() = 0;
};

// The text of a copy-data record: at most ByteCount bytes read as UTF-16LE
// code units (an odd last byte is ignored), up to the first zero unit.
QString DecodeCopyDataText(const uint8_t *data, uint32_t byteCount);

// True when Text is well-formed UTF-16: every surrogate is part of a pair.
bool IsWellFormedUtf16(const QString &text);

// The copy-data handler: passes the text to the receiver for the two known
// tags and answers 1; any other tag, and a text that is not well-formed
// UTF-16 (it would name another path or address than the sender's), is
// answered 0 and not passed on.
int DispatchCopyData(IHandoverReceiver &receiver, uint32_t tag, const uint8_t *data, uint32_t byteCount);

// The record a sender builds: Text's UTF-16LE units and a zero unit;
// its size is the byte count, (units + 1) * 2.
QByteArray EncodeCopyDataText(const QString &text);

// Keeps the hand-overs that arrive before the running instance can take them
// (its first passphrase dialog is open) and passes them on, in the order they
// came, once a receiver is set; from then on each goes straight through.
class HandoverQueue : public IHandoverReceiver {
public:
  // More are dropped: nobody hands over this many links during one dialog.
  static constexpr size_t kMaxKept = 64;

  void AddLinkToMenu(const QString &path) override;
  void OpenURL(const QString &url) override;
  void RestoreRequested() override;

  // Delivers what was kept to Receiver, then passes the rest on directly;
  // nullptr keeps them again.
  void SetReceiver(IHandoverReceiver *receiver);
  size_t Kept() const { return kept_.size(); }

private:
  enum class Kind { AddLink, OpenURL, Restore };
  struct Item {
    Kind kind;
    QString text;
  };
  void Arrive(Kind kind, const QString &text);
  void Drain();

  std::deque<Item> kept_;
  IHandoverReceiver *receiver_ = nullptr;
  bool draining_ = false;
};

// True when something other than a socket lies at Path (a folder, a file, a
// link): no running instance can listen there.
bool IsOccupiedByNonSocket(const QString &path);

// The running instance's end. Listens only while the lock is held, so a stale
// socket left by a killed instance can be removed safely; accepts only
// connections from processes of the same user, and drops a connection whose
// frame is oversized, malformed or not complete within the time limit.
// Idle or slow peers can't shut a real sender out: when too many frames are
// being read at once, the connection that has waited longest goes.
class HandoverServer : public QObject {
  Q_OBJECT
public:
  explicit HandoverServer(IHandoverReceiver &receiver, QObject *parent = nullptr);
  ~HandoverServer() override;

  // Starts listening at Lock's socket path, taking the path over from
  // whatever lies there (a stale socket, a file, a folder, which is moved
  // aside when it isn't empty); false when Lock is not held or the socket
  // can't be made, and ListenProblem() then says why.
  bool Listen(const InstanceLock &lock);
  QString ListenProblem() const { return listenProblem_; }
  void Close();
  bool IsListening() const;

  // Time a client has to deliver its whole frame.
  void SetFrameTimeout(int ms) { frameTimeoutMs_ = ms; }

  // Connections whose frame is being read at once.
  static constexpr size_t kMaxReading = 64;

private:
  void OnNewConnection();
  void OnReadyRead(QLocalSocket *socket);
  void HandleFrame(const QPointer<QLocalSocket> &socket, uint32_t message, uint32_t param,
                   const QByteArray &payload);

  struct PendingFrame {
    QLocalSocket *socket = nullptr;
    uint64_t arrival = 0;
    QByteArray bytes;
    bool handled = false;
  };
  void EvictLongestWaiting();

  IHandoverReceiver &receiver_;
  std::unique_ptr<QLocalServer> server_;
  std::map<const QLocalSocket *, PendingFrame> pending_;
  int frameTimeoutMs_ = 5000;
  uint64_t arrivals_ = 0;
  QString listenProblem_;
};

// The second start's end: finds the running instance and hands over.
class HandoverClient {
public:
  HandoverClient();
  ~HandoverClient();
  HandoverClient(const HandoverClient &) = delete;
  HandoverClient &operator=(const HandoverClient &) = delete;

  // Connects to the running instance listening at SocketPath; false when
  // there is none (no socket, nobody listening, refused) within TimeoutMs.
  // A running instance that has not begun to listen yet is waited for. A
  // listener of another user is no instance of ours: the connection is
  // dropped before anything is written, and false returned with
  // OtherUserListens() true.
  bool Connect(const QString &socketPath, int timeoutMs = 2000);
  bool IsConnected() const;
  bool OtherUserListens() const { return otherUser_; }

  // Sends a copy-data frame and waits for the answer (at most TimeoutMs);
  // true when the frame was delivered. Result gets the answer, or 0 when
  // none came in time.
  bool SendCopyData(uint32_t tag, const QString &text, int *result = nullptr, int timeoutMs = 30000);
  // Sends the restore request without waiting for it to be handled.
  bool PostRestore();

private:
  bool WriteAll(const QByteArray &frame);
  std::unique_ptr<QLocalSocket> socket_;
  bool otherUser_ = false;
};

} // namespace tvplatform
