// PlayKeys on the system keyboard, typing into real windows of this test.
#include <gtest/gtest.h>
#include <windows.h>

#include "keys/sndkey32.h"
#include "rtl/errors.h"
#include "tests/wine/keys/test_window.h"

namespace {

using namespace keystest;

// The high bit means down. GetKeyState follows the messages this thread has taken from its queue,
// so the answer is current only after pumping.
bool KeyIsDown(int vkey) { return (GetKeyState(vkey) & 0x8000) != 0; }

class PlayKeysOnWindow : public testing::Test {
protected:
  void SetUp() override {
    // Played keys go to whichever window has the focus, so the test stops here rather than type
    // into a foreign one.
    window = CreateTestWindow("Ombravel keys typing test");
    FocusWindow(window);
    ASSERT_EQ(GetForegroundWindow(), window);
    ASSERT_EQ(GetFocus(), window);
  }
  void TearDown() override { DestroyTestWindow(window); }
  HWND window = nullptr;
};

TEST_F(PlayKeysOnWindow, KeyMessagesArriveWhilePlaying) {
  // The expected text is the record built in test_window.cpp: kind, virtual key in hex, "+x" for
  // an extended key. For "aB", the a is key 41 down, its character, key 41 up; the capital B is
  // wrapped in Shift, kd:10 to ku:10.
  const struct { const char* Text; const char* Keys; } cases[] = {
      {"aB", "kd:41 ch:a ku:41 kd:10 kd:42 ch:B ku:42 ku:10"},
      {"{TAB}~", "kd:09 ch:\t ku:09 kd:0D ch:\r ku:0D"},
      // Extended flag on the navigation keys only.
      {"{LEFT}{DOWN}{DEL}{HOME}", "kd:25+x ku:25+x kd:28+x ku:28+x kd:2E+x ku:2E+x kd:24+x ku:24+x"},
      {"+(a1)", "kd:10 kd:41 ch:A ku:41 kd:31 ch:! ku:31 ku:10"},
      {"{{}{}}", "kd:10 kd:DB ch:{ ku:DB ku:10 kd:10 kd:DD ch:} ku:DD ku:10"},
      {"^{F4 2}", "kd:11 kd:73 ku:73 kd:73 ku:73 ku:11"},
      {"%{TAB}", "skd:12 skd:09 sch:\t sku:09 ku:12"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.Text);
    RecordOf(window).Keys.clear();
    // Pumping after each event has dispatched every message before PlayKeys returns.
    EXPECT_TRUE(PlayKeys(c.Text, true));
    EXPECT_EQ(RecordOf(window).Keys, c.Keys);
    PumpAll();
    EXPECT_EQ(RecordOf(window).Keys, c.Keys);
    EXPECT_FALSE(KeyIsDown(VK_SHIFT) || KeyIsDown(VK_CONTROL) || KeyIsDown(VK_MENU));
  }
}

TEST_F(PlayKeysOnWindow, WithoutPumpingTheMessagesWaitInTheQueue) {
  RecordOf(window).Keys.clear();
  EXPECT_TRUE(PlayKeys("ab", false));
  EXPECT_EQ(RecordOf(window).Keys, "");
  PumpAll();
  EXPECT_EQ(RecordOf(window).Keys, "kd:41 ch:a ku:41 kd:42 ch:b ku:42");
}

// NumLock leaves no key message in the record, so the toggle bit is the only sign of it. Two
// rounds check both directions and leave the toggle as it was found.
TEST_F(PlayKeysOnWindow, NumLockFlipsTheToggle) {
  for (int round = 0; round < 2; ++round) {
    bool before = (GetKeyState(VK_NUMLOCK) & 1) != 0;
    RecordOf(window).Keys.clear();
    EXPECT_TRUE(PlayKeys("{NUMLOCK}", true));
    EXPECT_EQ((GetKeyState(VK_NUMLOCK) & 1) != 0, !before) << "round " << round;
    PumpAll();
    EXPECT_EQ(RecordOf(window).Keys, "");
  }
}

// Modifiers go down before the braces are read, so each way out has to release them. A missing "}"
// gives false, a count that is no number throws, and an unclosed "(" still counts as played.
TEST_F(PlayKeysOnWindow, EarlyEndsReleaseHeldModifiers) {
  RecordOf(window).Keys.clear();
  EXPECT_FALSE(PlayKeys("^+{TAB", true));
  EXPECT_FALSE(KeyIsDown(VK_SHIFT) || KeyIsDown(VK_CONTROL));
  EXPECT_THROW(PlayKeys("%{TAB x}", true), EConvertError);
  EXPECT_FALSE(KeyIsDown(VK_MENU));
  EXPECT_TRUE(PlayKeys("+(a", true));
  EXPECT_FALSE(KeyIsDown(VK_SHIFT));
  PumpAll();
  // The record spans the three calls. Ctrl and Shift come up in reverse order, 10 before 11. Alt
  // released with no key between ends as sku:12, whereas after Alt+Tab it is ku:12.
  EXPECT_EQ(RecordOf(window).Keys,
            "kd:11 kd:10 ku:10 ku:11 skd:12 sku:12 kd:10 kd:41 ch:A ku:41 ku:10");
}

TEST(PlayKeysIntoEdit, EscapedPathIsTypedAsItStands) {
  HWND window = CreateTestWindow("Ombravel keys edit test");
  HWND edit = CreateEditChild(window);
  FocusWindow(window, edit);
  // The edit child itself needs the focus; with the focus on its parent the characters would not
  // reach the box.
  ASSERT_EQ(GetFocus(), edit);
  const std::string path =
      "C:\\Video (2005)\\a+b {x}~y%z^w @Right@Curly@Brace@ [1];'q'=\"r\"`s`,.mpg";
  EXPECT_TRUE(PlayKeys(EscapeKeyText(path).c_str(), true));
  char text[256] = {};
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_EQ(std::string(text), path);
  DestroyTestWindow(window);
}

TEST(PlayKeysIntoEdit, CharactersWithoutKeyArriveAsThemselves) {
  // é has no key on the US layout: it goes out as a character event, like ß and €.
  ASSERT_EQ(VkKeyScanA('\xE9'), -1);
  HWND window = CreateTestWindow("Ombravel keys edit test");
  HWND edit = CreateEditChild(window);
  FocusWindow(window, edit);
  ASSERT_EQ(GetFocus(), edit);
  // The literal is split after \xDF because a hex escape takes in all hex digits that follow, and
  // the "e" would be one of them.
  const std::string path = "C:\\Vid\xE9os\\Stra\xDF" "e {x} \x80 1.mpg";
  EXPECT_TRUE(PlayKeys(EscapeKeyText(path).c_str(), true));
  char text[256] = {};
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_EQ(std::string(text), path);
  DestroyTestWindow(window);
}

}  // namespace
