#include "vault/tv_clipboard.h"

#include "support/platform_doubles.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The menu window's timer, driven by hand: each Tick is one elapsed second.
// The countdown runs against a clipboard in memory; RealClipboardTimer below
// runs it against the application's own clipboard.
class ClipboardTimer : public ::testing::Test {
protected:
  void SetUp() override {
    if (UsesFake()) tvplatform::SetClipboard(&fake);
    timer = std::make_unique<QTimer>();
    timer->start(50); // InitClipboardTimer resets whatever it was
    InitClipboardTimer(timer.get());
  }
  void TearDown() override {
    ClearClipboard();
    tvplatform::SetClipboard(nullptr);
  }
  virtual bool UsesFake() const { return true; }

  void Tick(int times = 1) {
    for (int i = 0; i < times; ++i)
      ASSERT_TRUE(QMetaObject::invokeMethod(timer.get(), "timeout", Qt::DirectConnection));
  }

  tvtest::TFakeClipboard fake;
  std::unique_ptr<QTimer> timer;
};

class RealClipboardTimer : public ClipboardTimer {
protected:
  bool UsesFake() const override { return false; }
  static QClipboard &Clipboard() { return *QGuiApplication::clipboard(); }
  static bool ClipboardEmpty() {
    const QMimeData *data = Clipboard().mimeData(QClipboard::Clipboard);
    return !data || data->formats().isEmpty();
  }
};

TEST_F(ClipboardTimer, BindingSetsOneSecondAndStops) {
  EXPECT_EQ(timer->interval(), 1000);
  EXPECT_FALSE(timer->isActive());
  // Binding the same timer again does not make ticks count twice.
  InitClipboardTimer(timer.get());
  CopyWithAutoClear("pw");
  Tick(5);
  EXPECT_EQ(fake.Content, "pw");
}

TEST_F(RealClipboardTimer, CopyIsMarkedSecretAndClearedOnTheTenthTick) {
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
  EXPECT_EQ(fake.Content, "second");
  EXPECT_TRUE(fake.Secret);
  Tick();
  EXPECT_FALSE(fake.Content);
}

TEST_F(RealClipboardTimer, WhateverTheUserCopiedMeanwhileIsClearedToo) {
  CopyWithAutoClear("generated");
  Tick(3);
  Clipboard().setText("copied by the user");
  Tick(7);
  EXPECT_TRUE(ClipboardEmpty());
}

TEST_F(ClipboardTimer, ClearNowEmptiesAndStops) {
  CopyWithAutoClear("generated");
  Tick(2);
  fake.UserCopies("copied by the user");
  ClearClipboard();
  EXPECT_FALSE(fake.Content);
  EXPECT_FALSE(timer->isActive());
  // A later copy counts from ten again.
  CopyWithAutoClear("again");
  Tick(9);
  EXPECT_EQ(fake.Content, "again");
  Tick();
  EXPECT_FALSE(fake.Content);
}

TEST_F(ClipboardTimer, GoneTimerLeavesCopiesOnTheClipboard) {
  timer.reset();
  CopyWithAutoClear("kept");
  EXPECT_EQ(fake.Content, "kept");
  ClearClipboard();
  EXPECT_FALSE(fake.Content);
}

} // namespace
