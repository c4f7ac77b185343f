// ActivateWindow against real top-level windows of this test.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "keys/sndkey32.h"
#include "tests/wine/keys/test_window.h"

namespace {

using namespace keystest;

// Titles unique to this process, so windows of anything else cannot answer.
std::string Unique(const std::string& text) {
  return "kt" + std::to_string(GetCurrentProcessId()) + " " + text;
}

// The window was sent SC_HOTKEY then SC_RESTORE, each with its own handle as lParam.
void ExpectActivated(HWND window) {
  const auto& commands = RecordOf(window).SysCommands;
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].Command, static_cast<WPARAM>(SC_HOTKEY));
  EXPECT_EQ(commands[0].Param, reinterpret_cast<LPARAM>(window));
  EXPECT_EQ(commands[1].Command, static_cast<WPARAM>(SC_RESTORE));
  EXPECT_EQ(commands[1].Param, reinterpret_cast<LPARAM>(window));
}

// Windows made through Make are destroyed in TearDown, even when an ASSERT has ended the test
// early.
class ActivateWindowTest : public testing::Test {
protected:
  void TearDown() override {
    for (HWND w : windows) DestroyTestWindow(w);
  }
  HWND Make(const std::string& title) {
    windows.push_back(CreateTestWindow(title));
    return windows.back();
  }
  std::vector<HWND> windows;
};

TEST_F(ActivateWindowTest, ExactTitleInOtherCaseIsFoundAndBroughtToFront) {
  HWND other = Make(Unique("other"));
  HWND target = Make(Unique("status:"));
  // Another window takes the foreground first; otherwise the newly created target might hold it
  // already and the last check would prove nothing.
  FocusWindow(other);
  ASSERT_EQ(GetForegroundWindow(), other);
  EXPECT_TRUE(ActivateWindow(Unique("STATUS:").c_str()));
  ExpectActivated(target);
  EXPECT_TRUE(RecordOf(other).SysCommands.empty());
  EXPECT_EQ(GetForegroundWindow(), target);
}

TEST_F(ActivateWindowTest, TitleMustMatchWhole) {
  HWND target = Make(Unique("Status: 50%"));
  EXPECT_FALSE(ActivateWindow(Unique("Status:").c_str()));
  EXPECT_TRUE(RecordOf(target).SysCommands.empty());
}

// Asking with 80 characters fails although the title starts with them, and asking with 79
// succeeds. So the window's title is cut to 79 before the comparison, while the text asked for is
// not.
TEST_F(ActivateWindowTest, LongTitleIsMatchedByItsFirst79Characters) {
  std::string title = Unique("");
  while (title.size() < 120) title += static_cast<char>('a' + title.size() % 26);
  HWND target = Make(title);
  EXPECT_FALSE(ActivateWindow(title.substr(0, 80).c_str()));
  EXPECT_TRUE(RecordOf(target).SysCommands.empty());
  EXPECT_TRUE(ActivateWindow(title.substr(0, 79).c_str()));
  ExpectActivated(target);
}

TEST_F(ActivateWindowTest, MaskListFindsEitherTitle) {
  HWND repair = Make(Unique("mpeg2repair - in.mpg"));
  EXPECT_TRUE(ActivateWindow((Unique("mpeg2*") + ";" + Unique("Status:")).c_str()));
  ExpectActivated(repair);

  HWND status = Make(Unique("Status:"));
  DestroyTestWindow(repair);
  // The first element is repair, already destroyed above. It must leave the list, or TearDown
  // would destroy the same handle again.
  windows.erase(windows.begin());
  EXPECT_TRUE(ActivateWindow((Unique("mpeg2*") + ";" + Unique("Status:")).c_str()));
  ExpectActivated(status);
}

TEST_F(ActivateWindowTest, TitleOnlyAMaskFinds) {
  HWND target = Make(Unique("Report [final] 2.txt"));
  // Here '?' takes the "[", [!a-z] the "]", [0-9] the 2 and '*' the rest, "xt". Letter case does
  // not count outside the sets either: "report" finds "Report".
  EXPECT_TRUE(ActivateWindow(Unique("report ?FINAL[!a-z] [0-9].t*").c_str()));
  ExpectActivated(target);
}

TEST_F(ActivateWindowTest, EmptyItemFindsAnUntitledWindow) {
  HWND titled = Make(Unique("Status:"));
  HWND untitled = Make("");
  FocusWindow(untitled);  // on top of the z-order: first in the enumeration
  // The part before the semicolon is empty and matches the empty title. Both windows fit the list,
  // so the one enumerated first wins, not the one whose item comes first.
  EXPECT_TRUE(ActivateWindow((";" + Unique("Status:")).c_str()));
  ExpectActivated(untitled);
  EXPECT_TRUE(RecordOf(titled).SysCommands.empty());
}

TEST_F(ActivateWindowTest, NothingFoundOrMalformedMaskGivesFalse) {
  HWND target = Make(Unique("Status:"));
  EXPECT_FALSE(ActivateWindow(Unique("no such window").c_str()));
  EXPECT_FALSE(ActivateWindow("["));
  // The first item is well formed but matches no window; the malformed one after it must still end
  // in false, not in an exception.
  EXPECT_FALSE(ActivateWindow((Unique("x*") + ";[]").c_str()));
  EXPECT_TRUE(RecordOf(target).SysCommands.empty());
}

}  // namespace
