// The browser window's keys without the window: its shortcuts by key and
// modifiers, and the keys that type nothing in the address box.
#include "browser/tv_browserkeys.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(BrowserKeys, Shortcuts) {
  using K = TWindowKey;
  const auto none = std::nullopt;
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier,
                              pad = Qt::KeypadModifier, no = Qt::NoModifier;
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
    std::optional<TWindowKey> shortcut;
  } cases[] = {
      {Qt::Key_Left, alt, K::Back},
      {Qt::Key_Right, alt, K::Forward},
      {Qt::Key_Left, alt | pad, K::Back},
      {Qt::Key_Left, no, none},
      {Qt::Key_Left, alt | shift, none},
      {Qt::Key_Left, ctrl | alt, none},
      {Qt::Key_F5, no, K::Refresh},
      {Qt::Key_F5, ctrl, none},
      // Zoom: Ctrl with or without Shift, from the keypad too; never with Alt.
      {Qt::Key_Plus, ctrl, K::ZoomIn},
      {Qt::Key_Equal, ctrl, K::ZoomIn},
      {Qt::Key_Plus, ctrl | shift, K::ZoomIn},
      {Qt::Key_Plus, ctrl | pad, K::ZoomIn},
      {Qt::Key_Minus, ctrl, K::ZoomOut},
      {Qt::Key_Minus, ctrl | pad, K::ZoomOut},
      {Qt::Key_Plus, ctrl | alt, none},
      {Qt::Key_Minus, ctrl | alt, none},
      {Qt::Key_Plus, no, none},
      {Qt::Key_Minus, shift, none},
      {Qt::Key_F11, no, K::FullScreen},
      {Qt::Key_F11, shift, none},
      {Qt::Key_Escape, no, K::Escape},
      {Qt::Key_Escape, shift, none},
      // Ctrl+L and Ctrl+D with Ctrl alone.
      {Qt::Key_L, ctrl, K::FocusURL},
      {Qt::Key_L, ctrl | shift, none},
      {Qt::Key_L, no, none},
      {Qt::Key_D, ctrl, K::AddBookmark},
      {Qt::Key_D, ctrl | alt, none},
      {Qt::Key_Q, ctrl, none},
      {Qt::Key_Back, no, none},
  };
  for (const auto &tc : cases)
    EXPECT_EQ(WindowShortcutKey(tc.key, tc.mods), tc.shortcut)
        << "key " << std::hex << tc.key << " modifiers " << tc.mods.toInt();
}

// A key the page passes on does what the same key does in the window.
TEST(BrowserKeys, PageKeysAreTheWindowsKeys) {
  const struct {
    TPageKey page;
    TWindowKey window;
  } cases[] = {
      {TPageKey::Escape, TWindowKey::Escape},
      {TPageKey::Refresh, TWindowKey::Refresh},
      {TPageKey::Back, TWindowKey::Back},
      {TPageKey::Forward, TWindowKey::Forward},
      {TPageKey::ZoomIn, TWindowKey::ZoomIn},
      {TPageKey::ZoomOut, TWindowKey::ZoomOut},
      {TPageKey::FullScreen, TWindowKey::FullScreen},
      {TPageKey::FocusURL, TWindowKey::FocusURL},
  };
  for (const auto &tc : cases)
    EXPECT_EQ(WindowKeyOf(tc.page), tc.window) << int(tc.page);
}

TEST(BrowserKeys, NonTypingKeys) {
  for (const int key :
       {int(Qt::Key_Tab), int(Qt::Key_Backtab), int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape),
        int(Qt::Key_Shift), int(Qt::Key_Control), int(Qt::Key_Alt), int(Qt::Key_AltGr), int(Qt::Key_Meta),
        int(Qt::Key_CapsLock), int(Qt::Key_Pause), int(Qt::Key_unknown), 0})
    EXPECT_TRUE(IsNonTypingKey(key)) << std::hex << key;
  // Letters, digits, the space and the editing keys all change the text.
  for (const int key : {int(Qt::Key_A), int(Qt::Key_0), int(Qt::Key_Space), int(Qt::Key_Period),
                        int(Qt::Key_Backspace), int(Qt::Key_Delete), int(Qt::Key_Left)})
    EXPECT_FALSE(IsNonTypingKey(key)) << std::hex << key;
}

} // namespace
