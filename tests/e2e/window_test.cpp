// The main window as designed, and when the run starts.
#include <gtest/gtest.h>

#include <algorithm>

#include "testbed/support/harness.h"

namespace {

using TStrings = std::vector<std::string>;

// The empty command line brings up a message box, and OnTick makes its checks while that box is
// open. A failed ASSERT in the lambda leaves only that tick: checked stays false and the box is
// not dismissed there, so the check after the run also reports it.
TEST(Window, DesignedPlaceSizeAndControls) {
  TStage stage("window-design");
  bool checked = false;
  TRunOptions options;
  options.AnswerBoxes = false;
  options.OnTick = [&](TRunContext& ctx) {
    const TMessageBoxSeen& box = ctx.Box;
    if (!box.Handle) return;
    HWND main = ctx.MainWindow();
    ASSERT_NE(main, nullptr);
    RECT rc;
    GetWindowRect(main, &rc);
    EXPECT_EQ(rc.left, 228);
    EXPECT_EQ(rc.top, 202);
    EXPECT_EQ(rc.right - rc.left, 300);
    EXPECT_EQ(rc.bottom - rc.top, 153);
    char caption[64] = {};
    GetWindowTextA(main, caption, sizeof caption);
    EXPECT_STREQ(caption, "Ombravel");
    LONG style = GetWindowLongA(main, GWL_STYLE);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_SYSMENU);
    // While the box is up the window takes no input.
    EXPECT_FALSE(IsWindowEnabled(main));

    RECT client;
    GetClientRect(main, &client);
    HWND memo = FindWindowExA(main, nullptr, "EDIT", nullptr);
    HWND panel = FindWindowExA(main, nullptr, "TPanel", nullptr);
    ASSERT_NE(memo, nullptr);
    ASSERT_NE(panel, nullptr);
    RECT m = ChildRect(memo), p = ChildRect(panel);
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.top, 0);
    EXPECT_EQ(m.right, client.right);
    // Memo and panel must share the client area without gap or overlap: in a client area 120 high
    // the memo would cover 0 to 95 and the panel 95 to 120.
    EXPECT_EQ(m.bottom, client.bottom - 25);
    EXPECT_EQ(p.top, client.bottom - 25);
    EXPECT_EQ(p.bottom, client.bottom);
    EXPECT_EQ(p.right, client.right);
    EXPECT_FALSE(IsWindowEnabled(memo));
    LONG memoStyle = GetWindowLongA(memo, GWL_STYLE);
    EXPECT_TRUE(memoStyle & ES_MULTILINE);
    // One of these bits is enough to fail. Without ES_AUTOHSCROLL a multiline edit wraps long
    // lines, which the memo needs as it has no scroll bars.
    EXPECT_FALSE(memoStyle & (WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL));

    HWND button = FindWindowExA(panel, nullptr, "BUTTON", nullptr);
    ASSERT_NE(button, nullptr);
    char text[16] = {};
    GetWindowTextA(button, text, sizeof text);
    EXPECT_STREQ(text, "Abort");
    RECT b = ChildRect(button);
    EXPECT_EQ(b.left, 248);
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.right - b.left, 43);
    EXPECT_EQ(b.bottom - b.top, 25);
    checked = true;
    // Dismissed last, since the checks above, such as the disabled window, hold only while the box
    // is up.
    DismissMessageBox(box.Handle);
  };
  TRunResult run = RunOmbravel(stage, "", options);
  EXPECT_TRUE(checked);
  EXPECT_EQ(run.ExitCode, 1u);
}

TEST(Window, StartedMinimisedWaitsUntilRestored) {
  TStage stage("window-minimised");
  bool restored = false;
  bool quietWhileMinimised = false;
  TRunOptions options;
  options.ShowCommand = SW_SHOWMINNOACTIVE;
  options.OnTick = [&](TRunContext& ctx) {
    HWND main = ctx.MainWindow();
    // Two seconds give a run that wrongly starts while minimised the time to create its log.
    if (restored || !main || ctx.ElapsedMs < 2000) return;
    // Sampled before the restore, because restoring lets the run start and write the log.
    quietWhileMinimised = IsIconic(main) && !stage.Exists("Ombravel.LOG");
    ShowWindow(main, SW_RESTORE);
    SetForegroundWindow(main);
    restored = true;
  };
  TRunResult run = RunOmbravel(stage, "", options);
  EXPECT_TRUE(restored);
  EXPECT_TRUE(quietWhileMinimised);
  EXPECT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(stage.LogMessages(), (TStrings{"Program Started", "Program Ended"}));
}

TEST(Window, StartedMaximisedShowsMaximised) {
  TStage stage("window-maximised");
  bool zoomed = false;
  TRunOptions options;
  options.ShowCommand = SW_SHOWMAXIMIZED;
  options.OnTick = [&](TRunContext& ctx) {
    // Each tick with the box up overwrites the value, so the last such tick decides.
    if (ctx.Box.Handle && ctx.MainWindow()) zoomed = IsZoomed(ctx.MainWindow()) != 0;
  };
  TRunResult run = RunOmbravel(stage, "", options);
  EXPECT_TRUE(zoomed);
  EXPECT_EQ(run.Boxes.size(), 1u);
}

TEST(Window, SwitchingAwayAndBackStartsNoSecondRun) {
  TStage stage("window-switch");
  // WorkMs is longer than in the other tests, to leave room for two switches of at least 150 ms
  // each before the run ends.
  stage.ToolSettings("PidMs=800\r\nWorkMs=3000\r\nTracks=1\r\n");
  stage.Write("in.mpg", "x");
  int switches = 0;
  TRunOptions options;
  options.OnTick = [&](TRunContext& ctx) {
    HWND main = ctx.MainWindow();
    // Bring Ombravel forward twice while it waits for the tool to finish; it must not
    // start over.
    if (!main || switches >= 2) return;
    // The log is read anew on each tick and the line stays in it, so the second switch comes on a
    // later tick; the break keeps it to one switch a tick.
    for (const std::string& m : stage.LogMessages()) {
      if (m == "Monitoring mpeg2repair") {
        SetForegroundWindow(main);
        Sleep(150);
        SetForegroundWindow(GetDesktopWindow());
        ++switches;
        break;
      }
    }
  };
  TRunResult run = RunOmbravel(stage, "/SAT in.mpg out.mpg", options);
  TStrings log = stage.LogMessages();
  EXPECT_EQ(run.ExitCode, 0u) << run.BoxTexts();
  // Without both switches the count below would prove nothing.
  EXPECT_EQ(switches, 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Program Started"), 1);
}

}  // namespace
