// Abort by the button and by Esc, a close request during the run, a tool that stays.
#include <gtest/gtest.h>

#include <cstdio>

#include "testbed/support/harness.h"

namespace {

using TStrings = std::vector<std::string>;

// FindWindowExA looks at direct children only, so the button is reached through its panel. The
// null check matters: with a null parent the call would search the desktop's windows instead.
HWND AbortButton(HWND main) {
  HWND panel = FindWindowExA(main, nullptr, "TPanel", nullptr);
  return panel ? FindWindowExA(panel, nullptr, "BUTTON", "Abort") : nullptr;
}

// Ombravel's window is in front and its thread has put the keyboard focus on Abort, where
// the key must land.
bool ReadyForTheKey(HWND main) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  // GetFocus would tell only about the test's own thread, so the focus is asked of the thread that
  // owns Ombravel's window.
  return GetForegroundWindow() == main &&
         GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info) &&
         info.hwndFocus == AbortButton(main);
}

// The log is read afresh on each call, so this can be used to follow a run in progress. The whole
// message must match.
bool LogHas(const TStage& stage, const std::string& message) {
  for (const std::string& m : stage.LogMessages())
    if (m == message) return true;
  return false;
}

TStrings Tail(const TStrings& lines, size_t n) {
  // The count is limited to the lines there are: asking for 3 of 2 lines gives both, where an
  // unlimited step would go before the beginning.
  return TStrings(lines.end() - static_cast<long>(n < lines.size() ? n : lines.size()), lines.end());
}

TEST(Abort, DuringTheWaitForStatus) {
  const struct {
    const char* how;
    BYTE key;  // 0: the button is clicked
  } ways[] = {{"button", 0}, {"escape", VK_ESCAPE}, {"enter", VK_RETURN}, {"space", VK_SPACE}};
  for (const auto& way : ways) {
    const std::string how = way.how;
    SCOPED_TRACE(how);
    TStage stage("abort-" + how);
    stage.ToolSettings("PidMs=800\r\nNeverFinish=1\r\nTracks=1\r\n");
    stage.Write("in.mpg", "x");
    bool pressed = false;
    TRunOptions options;
    options.OnTick = [&](TRunContext& ctx) {
      // Acts once, and not before the log shows that the monitoring has begun, so that the abort
      // falls into that phase.
      if (pressed || !LogHas(stage, "Monitoring mpeg2repair")) return;
      HWND main = ctx.MainWindow();
      if (way.key == 0) {
        SendMessageA(AbortButton(main), BM_CLICK, 0, 0);
      } else {
        SetForegroundWindow(main);
        DWORD waited = 0;
        // The key is played on the system keyboard and would land in another window if sent too
        // early. This wait holds up WatchRun's loop, and its time counts towards the run's limit.
        EXPECT_TRUE(WaitFor([&] { return ReadyForTheKey(main); }, 30000, &waited))
            << "Ombravel's Abort button never had the focus in front";
        std::printf("[ abort    ] %s: Ombravel ready for the key after %lu ms\n", way.how,
                    static_cast<unsigned long>(waited));
        TapVirtualKey(way.key);
      }
      pressed = true;
    };
    TRunResult run = RunOmbravel(stage, "/SAT in.mpg out.mpg", options);
    ASSERT_FALSE(run.TimedOut);
    // Just the tail is compared, because the lines before it are the same form-filling steps as in
    // an ordinary run.
    EXPECT_EQ(Tail(stage.LogMessages(), 3),
              (TStrings{"Monitoring mpeg2repair", "Aborted by user", "Program Ended"}));
    // An abort has an exit status of its own, 3, apart from the 0 of a finished run.
    EXPECT_EQ(run.ExitCode, 3u) << run.BoxTexts();
    // The tool is left alone.
    EXPECT_NE(FindWindowA(nullptr, "MPEG2Repair"), nullptr);
    // If an ASSERT above leaves the test early, the stage's destructor ends the tool instead.
    EndStrayTools();
  }
}

TEST(Abort, CloseRequestDuringTheRunLetsItFinish) {
  TStage stage("abort-close");
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
  stage.Write("in.mpg", "x");
  bool asked = false;
  bool stayed = true;
  TRunOptions options;
  options.OnTick = [&](TRunContext& ctx) {
    // The window is looked up before the log is read. The other way round, the program could log
    // its end and close between the two looks, and stayed would wrongly become false.
    HWND main = ctx.MainWindow();
    if (!asked && LogHas(stage, "Starting mpeg2repair") && main) {
      // This is the request that the title bar's close button makes.
      PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
      asked = true;
    } else if (asked && !LogHas(stage, "Program Ended") && !main) {
      stayed = false;
    }
  };
  TRunResult run = RunOmbravel(stage, "/SAT in.mpg out.mpg", options);
  ASSERT_FALSE(run.TimedOut);
  // Without this check the test would also pass when no close request had been made at all.
  EXPECT_TRUE(asked);
  EXPECT_TRUE(stayed);
  EXPECT_FALSE(LogHas(stage, "Aborted by user"));
  EXPECT_EQ(Tail(stage.LogMessages(), 3),
            (TStrings{"mpeg2repair appears to be finished.", "mpeg2repair exited.", "Program Ended"}));
  EXPECT_EQ(run.ExitCode, 0u);
}

TEST(Abort, CloseRequestMakesMessageBoxesCloseByThemselves) {
  TStage stage("abort-close-box");
  // No window of mpeg2repair 1.2 s after the launch: "Failed to activate" is the box.
  stage.ToolSettings("StartMs=5000\r\n");
  stage.Write("in.mpg", "x");
  bool asked = false;
  TRunOptions options;
  // WatchRun still records the boxes it sees, so the empty list expected below means that no look
  // found one.
  options.AnswerBoxes = false;  // nobody answers: the box must go by itself
  options.OnTick = [&](TRunContext& ctx) {
    if (!asked && LogHas(stage, "Starting mpeg2repair") && ctx.MainWindow()) {
      PostMessageA(ctx.MainWindow(), WM_CLOSE, 0, 0);
      asked = true;
    }
  };
  TRunResult run = RunOmbravel(stage, "in.mpg out.mpg", options);
  ASSERT_FALSE(run.TimedOut);
  EXPECT_TRUE(run.Boxes.empty());
  // The log goes straight from the launch to the end, with no message about a failed activation.
  EXPECT_EQ(stage.LogMessages(), (TStrings{"Program Started", "Starting mpeg2repair", "Program Ended"}));
  EXPECT_EQ(run.ExitCode, 2u);
}

TEST(Abort, AToolThatDoesNotCloseIsReported) {
  TStage stage("abort-stays");
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\nRefuseClose=1\r\n");
  stage.Write("in.mpg", "x");
  TRunResult run = RunOmbravel(stage, "/SAT in.mpg out.mpg");
  ASSERT_FALSE(run.TimedOut);
  // The warning changes only the log: the repair itself had finished, so the exit status stays 0.
  // The tool that is left running is ended by the stage's destructor.
  EXPECT_EQ(Tail(stage.LogMessages(), 2),
            (TStrings{"failed to terminate mpeg2repair within 2 seconds.", "Program Ended"}));
  EXPECT_EQ(run.ExitCode, 0u);
}

}  // namespace
