// A writer killed at random moments never leaves the file empty or mixed.
#include "vault/tv_fileformat.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::vector<uint8_t> Content(uint8_t fill) {
  return std::vector<uint8_t>(256 * 1024 + fill, fill);
}

} // namespace

TEST(AtomicWriteCrash, FileIsAlwaysWholeOldOrWholeNew) {
  QTemporaryDir dir;
  const QString path = dir.filePath("tavik.vault");
  const auto a = Content(0xA1), b = Content(0xB2);
  AtomicWriteFile(path, a);

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delayUs(0, 30000);
  for (int round = 0; round < 25; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Replace the file with alternating contents until killed.
      for (unsigned i = 0;; ++i) {
        try {
          AtomicWriteFile(path, (i & 1) ? a : b);
        } catch (...) {
          _exit(3);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + delayUs(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed on its own in round " << round;

    const auto now = ReadVaultFile(path);
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
  // The next write after a crash succeeds despite a leftover temporary.
  AtomicWriteFile(path, a);
  EXPECT_EQ(ReadVaultFile(path), a);
  EXPECT_FALSE(QFile::exists(path + ".tmp"));
}
