// The instance lock and the hand-over channel, within one process.
#include "platform/folders.h"
#include "platform/handover.h"
#include "platform/instance_lock.h"
#include "support/other_user_listener.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tvplatform;

namespace {

struct Recorder : IHandoverReceiver {
  QStringList events;
  void AddLinkToMenu(const QString &path) override { events << "TADD " + path; }
  void OpenURL(const QString &url) override { events << "TAVI " + url; }
  void RestoreRequested() override { events << "RESTORE"; }
};

std::vector<uint8_t> Units(std::initializer_list<char16_t> units) {
  std::vector<uint8_t> out;
  for (char16_t u : units) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  return out;
}

// Runs Work on another thread (the client side blocks) while this thread
// serves events, until it is done.
template <typename F> void WhileServing(F work) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    work();
    done = true;
  });
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  t.join();
}

void ServeFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(HandoverDecode, TextUpToByteCountAndFirstZero) {
  const struct {
    std::vector<uint8_t> bytes;
    uint32_t count;
    QString text;
  } cases[] = {
      {Units({'A', 'B', 0}), 6, "AB"},
      {Units({'A', 'B'}), 4, "AB"},              // no terminator
      {Units({'A', 'B', 'C', 'D', 0}), 4, "AB"}, // byte count 4 cuts the text
      {Units({'A', 0, 'B', 0}), 8, "A"},         // stops at the first zero
      {Units({'A', 'B', 'C'}), 5, "AB"},         // odd last byte ignored
      {Units({0}), 2, ""},
      {{}, 0, ""},
      {Units({0xD83D, 0xDE00, 0x00FC, 0}), 8, QString::fromUtf8("\U0001F600\u00FC")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecodeCopyDataText(c.bytes.data(), c.count), c.text) << c.text.toStdString();
}

TEST(HandoverDecode, KnownTagsDispatchAndAnswerOneOthersZero) {
  const auto bytes = Units({'x', 0});
  const struct {
    uint32_t tag;
    int result;
    QString event;
  } cases[] = {
      {0x54414444, 1, "TADD x"},
      {0x54415649, 1, "TAVI x"},
      {0x54414445, 0, ""},
      {0, 0, ""},
  };
  for (const auto &c : cases) {
    Recorder r;
    EXPECT_EQ(DispatchCopyData(r, c.tag, bytes.data(), 4), c.result);
    EXPECT_EQ(r.events, c.event.isEmpty() ? QStringList() : QStringList{c.event});
  }
  const QByteArray encoded = EncodeCopyDataText("ab");
  EXPECT_EQ(encoded, QByteArray("a\0b\0\0\0", 6)); // (units + 1) * 2 bytes
}

// A text that is not well-formed UTF-16 would be turned into another path or
// address on its way: the frame is refused.
TEST(HandoverDecode, UnpairedSurrogatesAreRefused) {
  const struct {
    std::vector<uint8_t> bytes;
    int result;
  } cases[] = {
      {Units({'/', 0xD800, 'a', 0}), 0}, // lone high surrogate
      {Units({'/', 0xDC00, 0}), 0},      // lone low surrogate
      {Units({'/', 'a', 0xD83D}), 0},    // high surrogate at the end
      {Units({0xDE00, 0xD83D, 0}), 0},   // a pair the wrong way round
      {Units({'/', 0xD83D, 0xDE00, 0}), 1},
  };
  for (const auto &c : cases) {
    for (uint32_t tag : {kTagAddLink, kTagOpenURL}) {
      Recorder r;
      EXPECT_EQ(DispatchCopyData(r, tag, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.result);
      EXPECT_EQ(r.events.size(), c.result);
    }
  }
}

TEST(HandoverQueue, KeepsInOrderUntilAReceiverIsSet) {
  HandoverQueue queue;
  queue.OpenURL("https://a.nl/");
  queue.AddLinkToMenu("/tmp/b");
  queue.RestoreRequested();
  EXPECT_EQ(queue.Kept(), 3u);
  Recorder r;
  queue.SetReceiver(&r);
  EXPECT_EQ(r.events, (QStringList{"TAVI https://a.nl/", "TADD /tmp/b", "RESTORE"}));
  EXPECT_EQ(queue.Kept(), 0u);
  queue.OpenURL("https://c.nl/"); // straight through now
  EXPECT_EQ(r.events.last(), "TAVI https://c.nl/");

  // Without a receiver again, a flood is kept only up to the cap.
  queue.SetReceiver(nullptr);
  for (size_t i = 0; i < HandoverQueue::kMaxKept + 10; ++i)
    queue.OpenURL(QString::number(i));
  EXPECT_EQ(queue.Kept(), HandoverQueue::kMaxKept);
  r.events.clear();
  queue.SetReceiver(&r);
  ASSERT_EQ(r.events.size(), qsizetype(HandoverQueue::kMaxKept));
  EXPECT_EQ(r.events.front(), "TAVI 0");
}

TEST(InstanceLock, SecondHolderIsRefusedUntilReleased) {
  QTemporaryDir dir;
  InstanceLock first, second;
  EXPECT_EQ(first.Acquire(dir.path()), InstanceLock::Result::Acquired);
  EXPECT_EQ(second.Acquire(dir.path()), InstanceLock::Result::AlreadyRunning);
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_EQ(second.Acquire(dir.path()), InstanceLock::Result::Acquired);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(dir.path() + "/instance.lock").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(InstanceLock, RuntimeDirIsPrivate) {
  QTemporaryDir base;
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base.path()));
  const QString dir = RuntimeDir();
  ASSERT_EQ(dir, base.path() + "/tavik");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(QFile::encodeName(dir).constData(), 0755); // loosened: narrowed again
  EXPECT_EQ(RuntimeDir(), dir);
  ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  qputenv("XDG_RUNTIME_DIR", saved);
}

// A run-time folder that isn't ours to use (it may lead anywhere, or another
// user made it beforehand) or none at all: the lock goes into the private
// config folder, and a second holder is still refused there.
TEST(InstanceLock, BrokenRuntimeDirFallsBackToTheConfigFolder) {
  const QString fallback = AppDataDir() + "/run";
  QTemporaryDir elsewhere;
  // The broken places, and none at all (the variable unset).
  std::vector<tvtest::TBrokenPlace> cases = tvtest::BrokenPlaces(elsewhere.path());
  cases.push_back({"variable unset", nullptr, false});
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.NeedsRoot && ::geteuid() != 0) continue;
    QTemporaryDir base;
    if (c.Make) {
      ASSERT_TRUE(c.Make(base.path() + "/tavik"));
      qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base.path()));
    } else {
      qunsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(RuntimeDir(), fallback);
    InstanceLock first, second;
    EXPECT_EQ(first.Acquire(), InstanceLock::Result::Acquired);
    EXPECT_EQ(second.Acquire(), InstanceLock::Result::AlreadyRunning);
    EXPECT_EQ(first.SocketPath(), fallback + "/handover");
  }
  qputenv("XDG_RUNTIME_DIR", saved);
  // Without a private place at all there is no lock.
  const QByteArray config = qgetenv("XDG_CONFIG_HOME");
  QTemporaryDir other;
  ASSERT_TRUE(QFile(other.filePath("tavik")).open(QIODevice::WriteOnly));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(other.path()));
  qunsetenv("XDG_RUNTIME_DIR");
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire(), InstanceLock::Result::Failed);
  qputenv("XDG_CONFIG_HOME", config);
  qputenv("XDG_RUNTIME_DIR", saved);
}

// The lock is one file in the config folder, also when the user keeps that
// folder elsewhere behind a link; a second holder is refused there.
TEST(InstanceLock, ConfigFolderBehindALinkHoldsTheLock) {
  const QByteArray config = qgetenv("XDG_CONFIG_HOME");
  QTemporaryDir base, elsewhere;
  ASSERT_TRUE(QDir().mkdir(elsewhere.filePath("tavik")));
  ASSERT_TRUE(QFile::setPermissions(elsewhere.filePath("tavik"),
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  ASSERT_TRUE(QFile::link(elsewhere.filePath("tavik"), base.filePath("tavik")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(base.path()));
  {
    InstanceLock first, second;
    EXPECT_EQ(first.Acquire(), InstanceLock::Result::Acquired);
    EXPECT_EQ(second.Acquire(), InstanceLock::Result::AlreadyRunning);
    EXPECT_TRUE(QFileInfo(elsewhere.filePath("tavik/instance.lock")).isFile());
    EXPECT_EQ(second.SocketPath(), first.SocketPath());
  }
  qputenv("XDG_CONFIG_HOME", config);
}

// The running instance takes the socket's path over from whatever lies there.
TEST(InstanceLock, ListenTakesTheSocketPathOver) {
  const struct {
    const char *name;
    std::function<bool(const QString &)> make;
  } cases[] = {
      {"empty folder", [](const QString &p) { return QDir().mkdir(p); }},
      {"folder with a file",
       [](const QString &p) { return QDir().mkdir(p) && QFile(p + "/x").open(QIODevice::WriteOnly); }},
      {"plain file", [](const QString &p) { return QFile(p).open(QIODevice::WriteOnly); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    InstanceLock lock;
    ASSERT_EQ(lock.Acquire(dir.path()), InstanceLock::Result::Acquired);
    ASSERT_TRUE(c.make(lock.SocketPath()));
    EXPECT_TRUE(IsOccupiedByNonSocket(lock.SocketPath()));
    Recorder receiver;
    HandoverServer server(receiver);
    ASSERT_TRUE(server.Listen(lock));
    EXPECT_FALSE(IsOccupiedByNonSocket(lock.SocketPath()));
  }
}

class HandoverChannel : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(lock.Acquire(dir.path()), InstanceLock::Result::Acquired);
    server.SetFrameTimeout(300);
    ASSERT_TRUE(server.Listen(lock));
  }
  QTemporaryDir dir;
  InstanceLock lock;
  Recorder receiver;
  HandoverServer server{receiver};
};

TEST_F(HandoverChannel, FramesReachTheReceiverWithItsAnswer) {
  const struct {
    uint32_t tag;
    QString text;
    int result;
    QString event;
  } cases[] = {
      {kTagAddLink, "/tmp/a b/\u00FC.txt", 1, "TADD /tmp/a b/\u00FC.txt"},
      {kTagOpenURL, "HTTPS://Example.org/", 1, "TAVI HTTPS://Example.org/"},
      {0x58595A57, "ignored", 0, ""},
      {kTagOpenURL, QString(), 1, "TAVI "},
  };
  for (const auto &c : cases) {
    receiver.events.clear();
    int result = -1;
    bool sent = false;
    WhileServing([&] {
      HandoverClient client;
      if (client.Connect(lock.SocketPath())) sent = client.SendCopyData(c.tag, c.text, &result);
    });
    EXPECT_TRUE(sent);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(receiver.events, c.event.isEmpty() ? QStringList() : QStringList{c.event});
  }
  receiver.events.clear();
  WhileServing([&] {
    HandoverClient client;
    EXPECT_TRUE(client.Connect(lock.SocketPath()));
    EXPECT_TRUE(client.PostRestore());
  });
  ServeFor(200);
  EXPECT_EQ(receiver.events, QStringList{"RESTORE"});
}

// A receiver that runs a loop of its own (as a box would) while the sender
// gives up waiting and goes: the frame counts, the server serves on, and the
// socket that went is not used under its own signal (the sanitizer build
// sees a freed one).
TEST(HandoverServerLoops, ASenderGoneWhileTheReceiverWaitsLeavesTheServerWhole) {
  struct Waiting : IHandoverReceiver {
    QStringList events;
    void AddLinkToMenu(const QString &path) override {
      events << "TADD " + path;
      QEventLoop loop;
      QTimer::singleShot(600, &loop, &QEventLoop::quit);
      loop.exec();
    }
    void OpenURL(const QString &url) override { events << "TAVI " + url; }
    void RestoreRequested() override { events << "RESTORE"; }
  } receiver;
  QTemporaryDir dir;
  InstanceLock lock;
  ASSERT_EQ(lock.Acquire(dir.path()), InstanceLock::Result::Acquired);
  HandoverServer server(receiver);
  ASSERT_TRUE(server.Listen(lock));
  WhileServing([&] {
    HandoverClient client;
    int result = -1;
    // Gives up on the answer long before the receiver is done, and goes.
    if (client.Connect(lock.SocketPath())) client.SendCopyData(kTagAddLink, "/docs/x.txt", &result, 100);
  });
  ServeFor(900);
  int result = -1;
  WhileServing([&] {
    HandoverClient client;
    if (client.Connect(lock.SocketPath())) client.SendCopyData(kTagOpenURL, "https://na.nl/", &result);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(receiver.events, (QStringList{"TADD /docs/x.txt", "TAVI https://na.nl/"}));
}

TEST_F(HandoverChannel, BadOrSlowClientsAreDroppedAndServingGoesOn) {
  // An oversized frame, an unknown message and a client that never finishes
  // its header: each connection is closed without reaching the receiver.
  auto header = [](uint32_t message, uint32_t param, uint32_t count) {
    QByteArray h;
    for (uint32_t v : {message, param, count})
      for (int i = 0; i < 4; ++i)
        h.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    return h;
  };
  const QByteArray frames[] = {header(kWmCopyData, kTagOpenURL, kMaxHandoverBytes + 2), header(0x0400, 0, 0),
                               header(kWmCopyData, kTagOpenURL, 4).left(7),
                               header(kWmCopyData, kTagOpenURL, 4) + "ab"};
  for (const QByteArray &frame : frames) {
    bool closedByServer = false;
    WhileServing([&] {
      QLocalSocket s;
      s.connectToServer(lock.SocketPath());
      if (!s.waitForConnected(2000)) return;
      s.write(frame);
      s.waitForBytesWritten(1000);
      closedByServer = s.waitForDisconnected(3000);
    });
    EXPECT_TRUE(closedByServer);
  }
  EXPECT_TRUE(receiver.events.isEmpty());
  int result = 0;
  WhileServing([&] {
    HandoverClient client;
    if (client.Connect(lock.SocketPath())) client.SendCopyData(kTagAddLink, "/x", &result);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(receiver.events, QStringList{"TADD /x"});
}

// Peers of the same user that connect and then send nothing, or only part of
// a header, can't keep a real second start out, however many there are.
TEST_F(HandoverChannel, IdleAndSlowPeersDoNotBlockAHandOver) {
  server.SetFrameTimeout(60000); // far longer than this test: no peer times out
  const int idle = static_cast<int>(HandoverServer::kMaxReading) + 16;
  int result = 0;
  int connected = 0;
  WhileServing([&] {
    std::vector<std::unique_ptr<QLocalSocket>> peers;
    for (int i = 0; i < idle; ++i) {
      auto s = std::make_unique<QLocalSocket>();
      s->connectToServer(lock.SocketPath());
      if (!s->waitForConnected(2000)) continue;
      ++connected;
      if (i % 4 == 0) { // a slow one: three bytes of its header
        s->write(QByteArray("\x4A\0\0", 3));
        s->waitForBytesWritten(1000);
      }
      peers.push_back(std::move(s));
    }
    QThread::msleep(200); // every peer has been accepted
    HandoverClient client;
    if (client.Connect(lock.SocketPath()))
      client.SendCopyData(kTagOpenURL, "https://real.nl/", &result, 5000);
  });
  EXPECT_EQ(connected, idle);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(receiver.events, QStringList{"TAVI https://real.nl/"});
}

TEST_F(HandoverChannel, ListeningNeedsTheLockAndRemovesAStaleSocket) {
  server.Close();
  EXPECT_FALSE(QFileInfo::exists(lock.SocketPath()));
  QFile stale(lock.SocketPath());
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // left behind by a killed instance
  stale.close();
  InstanceLock notHeld;
  Recorder other;
  HandoverServer second(other);
  EXPECT_FALSE(second.Listen(notHeld));
  EXPECT_TRUE(QFileInfo::exists(lock.SocketPath()));
  EXPECT_TRUE(server.Listen(lock));
  EXPECT_TRUE(server.IsListening());
  HandoverClient nobody;
  server.Close();
  EXPECT_FALSE(nobody.Connect(lock.SocketPath(), 500));
}

// A listener of another user at the path the lock file names is no instance
// of ours: the second start writes nothing to it.
TEST(HandoverClient, HandsNothingToAListenerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root";
  tvtest::TOtherUsersListener stranger;
  ASSERT_TRUE(stranger.Listening());
  HandoverClient client;
  EXPECT_FALSE(client.Connect(stranger.Path()));
  EXPECT_TRUE(client.OtherUserListens());
  EXPECT_FALSE(client.SendCopyData(kTagAddLink, "/docs/geheim-plan.txt"));
  EXPECT_FALSE(client.PostRestore());
  // It was reached, and given nothing.
  EXPECT_EQ(stranger.Stop(), QList<QByteArray>{QByteArray()});
  // The same client then hands over to one of ours.
  QTemporaryDir dir;
  InstanceLock lock;
  ASSERT_EQ(lock.Acquire(dir.path()), InstanceLock::Result::Acquired);
  Recorder receiver;
  HandoverServer server(receiver);
  ASSERT_TRUE(server.Listen(lock));
  WhileServing([&] {
    EXPECT_TRUE(client.Connect(lock.SocketPath()));
    EXPECT_FALSE(client.OtherUserListens());
    EXPECT_TRUE(client.SendCopyData(kTagAddLink, "/docs/plan.txt"));
  });
  EXPECT_EQ(receiver.events, QStringList{"TADD /docs/plan.txt"});
}

// A run-time folder so deep that the socket's path won't fit in a socket
// address: the socket goes into the config folder's "run" instead. When that
// is too deep as well, listening fails and says why.
TEST(InstanceLock, TooDeepRuntimeFolderFallsBackToOneThatFits) {
  QTemporaryDir base;
  const QString deep = base.path() + "/" + QString(130 - base.path().size() - 1, 'r');
  ASSERT_EQ(deep.size(), 130);
  ASSERT_TRUE(QDir().mkpath(deep));
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR"), config = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
  {
    EXPECT_EQ(RuntimeDir(), AppDataDir() + "/run");
    InstanceLock lock;
    ASSERT_EQ(lock.Acquire(), InstanceLock::Result::Acquired);
    EXPECT_EQ(lock.SocketPath(), AppDataDir() + "/run/handover");
    Recorder receiver;
    HandoverServer server(receiver);
    EXPECT_TRUE(server.Listen(lock)) << server.ListenProblem().toStdString();
    EXPECT_TRUE(server.ListenProblem().isEmpty());
  }
  QTemporaryDir deepConfig;
  const QString deepHome = deepConfig.path() + "/" + QString(110, 'c');
  ASSERT_TRUE(QDir().mkpath(deepHome));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(deepHome));
  {
    EXPECT_EQ(RuntimeDir(), deep + "/tavik");
    InstanceLock lock;
    ASSERT_EQ(lock.Acquire(), InstanceLock::Result::Acquired);
    Recorder receiver;
    HandoverServer server(receiver);
    EXPECT_FALSE(server.Listen(lock));
    EXPECT_EQ(server.ListenProblem(), "het pad '" + deep + "/tavik/handover' is te lang voor een verbinding");
  }
  EXPECT_TRUE(SocketPathFits(QString(107, 'a')));
  EXPECT_FALSE(SocketPathFits(QString(108, 'a')));
  EXPECT_FALSE(SocketPathFits(QString(54, QChar(0x00FC)))); // 108 bytes
  qputenv("XDG_RUNTIME_DIR", saved);
  qputenv("XDG_CONFIG_HOME", config);
}
