// The system keyboard's answers about dead keys and the code page, under Wine's US layout.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "keys/keyboard_win32.h"

namespace {

TEST(SystemKeyboard, UsLayoutHasNoDeadKeyAndAskingChangesNoState) {
  TKeyboard& kb = SystemKeyboard();
  BYTE before[256], after[256];
  ASSERT_TRUE(GetKeyboardState(before));
  int asked = 0;
  for (int c = 0x20; c < 0x7F; ++c) {
    const TKeyWithShift key = kb.KeyForChar(static_cast<char>(c));
    if (key == NoKey) continue;
    ++asked;
    EXPECT_FALSE(kb.IsDeadKey(key)) << static_cast<char>(c);
  }
  EXPECT_GT(asked, 90);  // every printable character has its key on this layout
  ASSERT_TRUE(GetKeyboardState(after));
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
  // The characters after the questions still come out as typed: nothing is pending.
  WCHAR typed[4] = {};
  EXPECT_EQ(ToUnicodeEx('E', MapVirtualKeyA('E', 0), before, typed, 4, 0, GetKeyboardLayout(0)), 1);
  EXPECT_EQ(typed[0], L'e');
}

TEST(SystemKeyboard, EveryByteOfCodePage1252IsOneCharacter) {
  ASSERT_EQ(GetACP(), 1252u);
  const TCodePage& cp = SystemKeyboard().CodePage();
  for (int b = 1; b < 256; ++b) {
    const char text[2] = {static_cast<char>(b), 'x'};
    EXPECT_EQ(cp.CharBytes(text, 2), 1u) << b;
  }
}

}  // namespace
