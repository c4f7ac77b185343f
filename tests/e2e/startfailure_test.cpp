// The checks at the start of the form-filling stage, each with its message, log lines and exit
// status; mpeg2repair is known by its process, not by window titles.
#include <gtest/gtest.h>

#include <algorithm>

#include "testbed/support/harness.h"

namespace {

using TStrings = std::vector<std::string>;
const TStrings StartFailedLines = {"Program Started", "Starting mpeg2repair", "Program Ended"};

// A top-level window with the given title, owned by this test process.
class TBlockingWindow {
public:
  explicit TBlockingWindow(const char* title) {
    Handle = CreateWindowExA(0, "STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  ~TBlockingWindow() { DestroyWindow(Handle); }
  HWND Handle;
};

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

// Windows of this test process titled as mpeg2repair's are no part of mpeg2repair: the run
// goes through, and none of them receives a key.
TEST(StartFailure, WindowsOfOtherProgramsWithTheToolsTitlesAreIgnored) {
  TStage stage("start-foreign");
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
  stage.Write("in.mpg", "x");
  TBlockingWindow folder("mpeg2repair"), main("MPEG2Repair"), status("Status:");
  ASSERT_TRUE(folder.Handle && main.Handle && status.Handle);
  int keys = 0;
  TRunOptions options;
  options.OnTick = [&](TRunContext&) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      const bool key = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
      if (key &&
          (msg.hwnd == folder.Handle || msg.hwnd == main.Handle || msg.hwnd == status.Handle))
        ++keys;
      DispatchMessageA(&msg);
    }
  };
  TRunResult run = RunOmbravel(stage, "/SAT in.mpg out.mpg", options);
  EXPECT_EQ(run.ExitCode, 0u) << run.BoxTexts();
  EXPECT_TRUE(run.Boxes.empty()) << run.BoxTexts();
  EXPECT_EQ(keys, 0);
  EXPECT_TRUE(stage.Exists("out.mpg"));
  const TStrings log = stage.LogMessages();
  EXPECT_NE(std::find(log.begin(), log.end(), "mpeg2repair exited."), log.end());
}

// A copy of the stand-in started from another folder, before the run.
class TOtherTool {
public:
  TOtherTool(const TStage& stage, const std::string& settings) {
    const std::string dir = stage.Path("other\\");
    CreateDirectoryA(dir.c_str(), nullptr);
    CopyFileA(stage.Path("mpeg2repair.exe").c_str(), (dir + "mpeg2repair.exe").c_str(), FALSE);
    TStage::WriteFile(dir + "mpeg2repair.ini", "[mpeg2repair]\r\n" + settings);
    std::string cmd = "\"" + dir + "mpeg2repair.exe\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si,
                        &FProcess))
      FProcess = {};
  }
  ~TOtherTool() {
    if (!FProcess.hProcess) return;
    TerminateProcess(FProcess.hProcess, 0);
    WaitForSingleObject(FProcess.hProcess, 5000);
    CloseHandle(FProcess.hThread);
    CloseHandle(FProcess.hProcess);
  }
  bool Running() const {
    return FProcess.hProcess && WaitForSingleObject(FProcess.hProcess, 0) == WAIT_TIMEOUT;
  }
  // Waits up to 10 s for its window titled MPEG2Repair.
  bool WaitForWindow() const {
    for (int i = 0; i < 500; ++i) {
      if (FindTopLevelWindow(FProcess.dwProcessId, "Mpeg2RepairStandInForm", "MPEG2Repair", true))
        return true;
      Sleep(20);
    }
    return false;
  }

private:
  PROCESS_INFORMATION FProcess = {};
};

TEST(StartFailure, AnotherRepairToolRunning) {
  for (bool withWindow : {true, false}) {
    SCOPED_TRACE(withWindow ? "with its window" : "before its window");
    TStage stage("start-running");
    stage.Write("in.mpg", "x");
    TOtherTool other(stage, withWindow ? "" : "StartMs=60000\r\n");
    ASSERT_TRUE(other.Running());
    if (withWindow)
      ASSERT_TRUE(other.WaitForWindow());
    else
      Sleep(500);
    TRunResult run = RunOmbravel(stage, "in.mpg out.mpg");
    ASSERT_EQ(run.Boxes.size(), 1u) << run.BoxTexts();
    EXPECT_EQ(run.Boxes[0].Text,
              "mpeg2repair window already open.  All instances must be closed before starting.");
    EXPECT_EQ(stage.LogMessages(), StartFailedLines);
    EXPECT_EQ(run.ExitCode, 2u);
    EXPECT_FALSE(stage.Exists("mpeg2repair.journal"));  // nothing was launched
  }
}

// An mpeg2repair.exe that Windows will not start: the system's reason, on one line.
TEST(StartFailure, RepairToolThatIsNoProgram) {
  TStage stage("start-noprogram", false);
  stage.Write("mpeg2repair.exe", "not a program\r\n");
  stage.Write("in.mpg", "x");
  TRunResult run = RunOmbravel(stage, "in.mpg out.mpg");
  ASSERT_EQ(run.Boxes.size(), 1u) << run.BoxTexts();
  const std::string text = run.Boxes[0].Text;
  const std::string start = "mpeg2repair.exe could not be started: ";
  EXPECT_EQ(text.compare(0, start.size(), start), 0) << text;
  EXPECT_NE(text.find(" (error "), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 2), ").") << text;
  EXPECT_GT(text.find(" (error "), start.size()) << "no system text: " << text;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_EQ(stage.LogMessages(), StartFailedLines);
  EXPECT_EQ(run.ExitCode, 2u);
}

TEST(StartFailure, NoRepairWindowAfterTheLaunch) {
  TStage stage("start-nowindow");
  // Its window comes only after the 1.2 s that the run gives it.
  stage.ToolSettings("StartMs=5000\r\n");
  stage.Write("in.mpg", "x");
  TRunResult run = RunOmbravel(stage, "in.mpg out.mpg");
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, "Failed to activate mpeg2repair.exe");
  EXPECT_EQ(stage.LogMessages(), StartFailedLines);
  EXPECT_EQ(run.ExitCode, 2u);
  // The tool that was started is left running.
  bool shown = false;
  for (int i = 0; i < 400 && !shown; ++i, Sleep(20))
    shown = FindWindowA(nullptr, "MPEG2Repair") != nullptr;
  EXPECT_TRUE(shown);
}

}  // namespace
