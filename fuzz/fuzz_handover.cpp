// Hand-over records from another process: tag, then the text bytes. Only
// well-formed text of a known tag reaches the receiver, cut at its first zero.
#include "platform/handover.h"

#include <cstddef>
#include <cstdint>

namespace {

struct TCheck : tvplatform::IHandoverReceiver {
  int Calls = 0;
  void Check(const QString &text) {
    ++Calls;
    if (!tvplatform::IsWellFormedUtf16(text) || text.contains(QChar(0))) __builtin_trap();
    if (tvplatform::DecodeCopyDataText(
            reinterpret_cast<const uint8_t *>(tvplatform::EncodeCopyDataText(text).constData()),
            static_cast<uint32_t>((text.size() + 1) * 2)) != text)
      __builtin_trap();
  }
  void AddLinkToMenu(const QString &path) override { Check(path); }
  void OpenURL(const QString &url) override { Check(url); }
  void RestoreRequested() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const uint32_t tag =
      uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  // Most inputs should try one of the two tags.
  const uint32_t tags[] = {tag, tvplatform::kTagAddLink, tvplatform::kTagOpenURL};
  for (const uint32_t t : tags) {
    TCheck receiver;
    const int result = tvplatform::DispatchCopyData(receiver, t, data + 4, static_cast<uint32_t>(size - 4));
    if (result != receiver.Calls) __builtin_trap();
  }
  return 0;
}
