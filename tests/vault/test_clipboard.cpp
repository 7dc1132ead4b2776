#include "vault/tv_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

QClipboard &Clipboard() { return *QGuiApplication::clipboard(); }

bool ClipboardEmpty() {
  const QMimeData *data = Clipboard().mimeData(QClipboard::Clipboard);
  return !data || data->formats().isEmpty();
}

// The menu window's timer, driven by hand: each Tick is one elapsed second.
class ClipboardTimer : public ::testing::Test {
protected:
  void SetUp() override {
    timer = std::make_unique<QTimer>();
    timer->start(50); // InitClipboardTimer resets whatever it was
    InitClipboardTimer(timer.get());
  }
  void TearDown() override { ClearClipboard(); }

  void Tick(int times = 1) {
    for (int i = 0; i < times; ++i)
      ASSERT_TRUE(QMetaObject::invokeMethod(timer.get(), "timeout", Qt::DirectConnection));
  }

  std::unique_ptr<QTimer> timer;
};

TEST_F(ClipboardTimer, BindingSetsOneSecondAndStops) {
  EXPECT_EQ(timer->interval(), 1000);
  EXPECT_FALSE(timer->isActive());
  // Binding the same timer again does not make ticks count twice.
  InitClipboardTimer(timer.get());
  CopyWithAutoClear("pw");
  Tick(5);
  EXPECT_EQ(Clipboard().text(), "pw");
}

TEST_F(ClipboardTimer, CopyIsMarkedSecretAndClearedOnTheTenthTick) {
  CopyWithAutoClear("s3cr3t!");
  const QMimeData *data = Clipboard().mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), "s3cr3t!");
  EXPECT_EQ(data->data("x-kde-passwordManagerHint"), QByteArray("secret"));
  EXPECT_TRUE(timer->isActive());

  Tick(9);
  EXPECT_EQ(Clipboard().text(), "s3cr3t!");
  EXPECT_TRUE(timer->isActive());
  Tick();
  EXPECT_TRUE(ClipboardEmpty());
  EXPECT_FALSE(timer->isActive());
}

TEST_F(ClipboardTimer, SecondCopyRestartsTheCount) {
  CopyWithAutoClear("first");
  Tick(5);
  CopyWithAutoClear("second");
  Tick(9);
  EXPECT_EQ(Clipboard().text(), "second");
  Tick();
  EXPECT_TRUE(ClipboardEmpty());
}

TEST_F(ClipboardTimer, WhateverTheUserCopiedMeanwhileIsClearedToo) {
  CopyWithAutoClear("generated");
  Tick(3);
  Clipboard().setText("copied by the user");
  Tick(7);
  EXPECT_TRUE(ClipboardEmpty());
}

TEST_F(ClipboardTimer, ClearNowEmptiesAndStops) {
  CopyWithAutoClear("generated");
  Tick(2);
  ClearClipboard();
  EXPECT_TRUE(ClipboardEmpty());
  EXPECT_FALSE(timer->isActive());
  // A later copy counts from ten again.
  CopyWithAutoClear("again");
  Tick(9);
  EXPECT_EQ(Clipboard().text(), "again");
  Tick();
  EXPECT_TRUE(ClipboardEmpty());
}

TEST_F(ClipboardTimer, GoneTimerLeavesCopiesOnTheClipboard) {
  timer.reset();
  CopyWithAutoClear("kept");
  EXPECT_EQ(Clipboard().text(), "kept");
  ClearClipboard();
  EXPECT_TRUE(ClipboardEmpty());
}

} // namespace
