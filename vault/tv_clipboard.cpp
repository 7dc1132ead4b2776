#include "vault/tv_clipboard.h"

#include "platform/clipboard.h"

#include <QPointer>
#include <QTimer>
#include <memory>

namespace {

constexpr int kClearAfterTicks = 10;
constexpr int kTickMs = 1000;

std::unique_ptr<TClipboardHelper> g_helper;
// The menu window owns the timer and may be destroyed first.
QPointer<QTimer> g_timer;
int g_countdown = 0;

} // namespace

void TClipboardHelper::DoTimerTick(QObject * /*Sender*/) {
  --g_countdown;
  if (g_countdown > 0) return;
  ClearClipboard();
  if (g_timer) g_timer->stop();
}

void InitClipboardTimer(QTimer *ATimer) {
  if (!g_helper) g_helper = std::make_unique<TClipboardHelper>();
  TClipboardHelper *helper = g_helper.get();
  // The helper's handler is the timer's only event: drop an earlier binding.
  if (g_timer) QObject::disconnect(g_timer, nullptr, helper, nullptr);
  g_timer = ATimer;
  if (!ATimer) return;
  ATimer->setInterval(kTickMs);
  ATimer->stop();
  QObject::connect(ATimer, &QTimer::timeout, helper, [helper, ATimer] { helper->DoTimerTick(ATimer); });
}

void CopyWithAutoClear(const QString &Text) {
  tvplatform::Clipboard().SetSecretText(Text);
  g_countdown = kClearAfterTicks;
  if (g_timer) g_timer->start();
}

void ClearClipboard() {
  tvplatform::Clipboard().Clear();
  g_countdown = 0;
  if (g_timer) g_timer->stop();
}
