// The four checks at the start of the form-filling stage, each with its message, log lines
// and exit status.
#include <gtest/gtest.h>

#include "testbed/support/harness.h"

namespace {

using TStrings = std::vector<std::string>;
const TStrings StartFailedLines = {"Program Started", "Starting mpeg2repair", "Program Ended"};

// A top-level window with the given title, owned by this test process.
class TBlockingWindow {
public:
  explicit TBlockingWindow(const char* title) {
    Handle = CreateWindowExA(0, "STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                             100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  ~TBlockingWindow() { DestroyWindow(Handle); }
  HWND Handle;
};

void PumpOwnMessages(TRunContext&) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

TEST(StartFailure, MissingRepairTool) {
  TStage stage("start-missing", false);
  stage.Write("in.mpg", "x");
  // A tool of that name in the current directory must not be taken instead.
  CreateDirectoryA(stage.Path("cwd").c_str(), nullptr);
  TRunResult run = RunOmbravel(stage, "in.mpg out.mpg");
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, "mpeg2repair.exe and Ombravel\rmust be in the same directory.");
  EXPECT_EQ(stage.LogMessages(), StartFailedLines);
  EXPECT_EQ(run.ExitCode, 2u);
}

TEST(StartFailure, WindowsAlreadyOpen) {
  struct {
    const char* title;
    const char* message;
  } cases[] = {
      {"MPEG2REPAIR",
       "mpeg2repair window already open.  All instances must be closed before starting."},
      {"status:",
       "A window titled \"Status:\" is already open.  All instances must be closed before "
       "starting."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TStage stage("start-open");
    stage.Write("in.mpg", "x");
    TBlockingWindow blocker(c.title);
    ASSERT_NE(blocker.Handle, nullptr);
    TRunOptions options;
    options.OnTick = PumpOwnMessages;
    TRunResult run = RunOmbravel(stage, "in.mpg out.mpg", options);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_EQ(run.Boxes[0].Text, c.message);
    EXPECT_EQ(stage.LogMessages(), StartFailedLines);
    EXPECT_EQ(run.ExitCode, 2u);
    EXPECT_FALSE(stage.Exists("mpeg2repair.journal"));  // nothing was launched
  }
}

TEST(StartFailure, NoRepairWindowAfterTheLaunch) {
  TStage stage("start-nowindow");
  stage.ToolSettings("NoMainWindow=1\r\n");
  stage.Write("in.mpg", "x");
  TRunResult run = RunOmbravel(stage, "in.mpg out.mpg");
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, "Failed to activate mpeg2repair.exe");
  EXPECT_EQ(stage.LogMessages(), StartFailedLines);
  EXPECT_EQ(run.ExitCode, 2u);
  // The tool that was started is left running.
  EXPECT_NE(FindWindowA(nullptr, "Other"), nullptr);
}

}  // namespace
