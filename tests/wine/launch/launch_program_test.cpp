// LaunchProgram against a real child process: launchprobe.exe (beside this test) writes its
// current directory and command line into a report file and exits with a given code.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launch/dos.h"
#include "rtl/strutils.h"
#include "rtl/sysutils_win32.h"
#include "testbed/support/files.h"

namespace {

std::string CurrentDir() {
  char buf[MAX_PATH];
  DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

std::string WithoutTrailingSlash(std::string path) {
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

struct TReport {
  bool found = false;
  std::string cwd;
  std::string commandLine;
};

TReport ReadReport(const std::string& path) {
  TReport r;
  std::string text;
  if (!ReadFileText(path, text)) return r;
  r.found = true;
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.size() > 0) r.cwd = lines[0];
  if (lines.size() > 1) r.commandLine = lines[1];
  return r;
}

// The module leaves the handles of the last launch open; the tests close them.
void CloseLastLaunch() {
  const PROCESS_INFORMATION& pi = LastLaunchedProcess();
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
}

class LaunchProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    bin = ExeFolder();
    ASSERT_FALSE(bin.empty());
    probe = bin + "launchprobe.exe";
    ASSERT_NE(GetFileAttributesA(probe.c_str()), INVALID_FILE_ATTRIBUTES) << probe;
    scratch = bin + "launch-scratch";
    CreateDirectoryA(scratch.c_str(), nullptr);  // may exist from an earlier run
    savedCwd = CurrentDir();
    // A current directory apart from the executable's folder, so a test can tell them apart.
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.c_str()));
  }
  void TearDown() override { SetCurrentDirectoryA(savedCwd.c_str()); }

  std::string Fresh(const std::string& path) {
    DeleteFileA(path.c_str());
    return path;
  }

  std::string bin, probe, scratch, savedCwd;
};

TEST_F(LaunchProgramTest, WaitGivesTheExitCodeAndInheritsTheCurrentDirectory) {
  const uint32_t codes[] = {0, 42, 3000000000u};
  for (uint32_t want : codes) {
    SCOPED_TRACE(want);
    std::string report = Fresh(scratch + "\\inherit.txt");
    std::string command = probe + " " + std::to_string(want) + " " + report;
    uint32_t code = 12345;
    EXPECT_NE(LaunchProgram(command, "", true, code), 0);
    EXPECT_EQ(code, want);
    CloseLastLaunch();
    TReport r = ReadReport(report);
    ASSERT_TRUE(r.found);
    EXPECT_TRUE(SameText(WithoutTrailingSlash(r.cwd), scratch)) << r.cwd;
    EXPECT_EQ(r.commandLine, command);
  }
}

TEST_F(LaunchProgramTest, BareProgramNameIsFoundBesideTheExecutable) {
  // The current directory (scratch) holds no launchprobe.exe: the search must reach bin.
  std::string report = Fresh(scratch + "\\bare.txt");
  uint32_t code = 0;
  EXPECT_NE(LaunchProgram("launchprobe.exe 7 " + report, "", true, code), 0);
  EXPECT_EQ(code, 7u);
  CloseLastLaunch();
  EXPECT_TRUE(ReadReport(report).found);
}

TEST_F(LaunchProgramTest, RelativeDirectoryLiesBesideTheExecutable) {
  // "launchwork" is taken below bin, and the relative command below that folder: the probe
  // must be copied there to be found at all.
  std::string work = bin + "launchwork";
  CreateDirectoryA(work.c_str(), nullptr);
  ASSERT_TRUE(CopyFileA(probe.c_str(), (work + "\\launchprobe.exe").c_str(), FALSE));
  std::string report = Fresh(work + "\\report.txt");

  uint32_t code = 0;
  EXPECT_NE(LaunchProgram("launchprobe.exe 5 report.txt", "launchwork", true, code), 0);
  EXPECT_EQ(code, 5u);
  CloseLastLaunch();
  TReport r = ReadReport(report);
  ASSERT_TRUE(r.found) << "no report in " << work;
  EXPECT_TRUE(SameText(WithoutTrailingSlash(r.cwd), work)) << r.cwd;
  EXPECT_EQ(r.commandLine, work + "\\launchprobe.exe 5 report.txt");
}

TEST_F(LaunchProgramTest, AbsoluteDirectoryAndCommandAreKept) {
  std::string report = Fresh(scratch + "\\abs.txt");
  std::string command = probe + " 9 abs.txt";
  uint32_t code = 0;
  // From another current directory, so only the working directory can put abs.txt there.
  ASSERT_TRUE(SetCurrentDirectoryA(bin.c_str()));
  EXPECT_NE(LaunchProgram(command, scratch, true, code), 0);
  EXPECT_EQ(code, 9u);
  CloseLastLaunch();
  TReport r = ReadReport(report);
  ASSERT_TRUE(r.found);
  EXPECT_TRUE(SameText(WithoutTrailingSlash(r.cwd), scratch)) << r.cwd;
  EXPECT_EQ(r.commandLine, command);
}

TEST_F(LaunchProgramTest, MissingProgramGivesZero) {
  struct TCase {
    const char* command;
    const char* directory;
    bool wait;
  };
  const TCase cases[] = {
      {"no-such-program.exe", "", false},
      {"no-such-program.exe", "", true},
      {"no-such-program.exe", "launch-scratch", true},
      {"launchprobe.exe 1 x.txt", "no-such-folder", true},  // the command moves below it
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " in '" + c.directory + "'");
    uint32_t code = 99;
    EXPECT_EQ(LaunchProgram(c.command, c.directory, c.wait, code), 0);
    EXPECT_EQ(code, 0u);
  }
}

// The system's error of the last failed launch stays until the next failure; a launch that
// works leaves it as it is.
TEST_F(LaunchProgramTest, LastFailureKeepsItsError) {
  const std::string text = scratch + "\\not-a-program.exe";
  {
    FILE* f = std::fopen(text.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a program\r\n", f);
    std::fclose(f);
  }
  uint32_t code = 0;
  EXPECT_EQ(LaunchProgram("no-such-program.exe", "", false, code), 0);
  EXPECT_EQ(LastLaunchError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(LaunchProgram("\"" + text + "\"", "", false, code), 0);
  EXPECT_EQ(LastLaunchError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  EXPECT_NE(LaunchProgram("launchprobe.exe 0 " + Fresh(scratch + "\\ok.txt"), "", true, code), 0);
  CloseLastLaunch();
  EXPECT_EQ(LastLaunchError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

TEST_F(LaunchProgramTest, WithoutWaitReturnsAtOnceAndKeepsTheProcessRecord) {
  std::string report = Fresh(scratch + "\\nowait.txt");
  uint32_t code = 99;
  DWORD t0 = GetTickCount();
  // The probe lives for six seconds; the call comes back long before.
  int result = LaunchProgram(probe + " 11 " + report + " 6000", "", false, code);
  DWORD elapsed = GetTickCount() - t0;
  std::printf("launch without wait returned after %lu ms\n", static_cast<unsigned long>(elapsed));
  EXPECT_NE(result, 0);
  EXPECT_EQ(code, 0u);
  EXPECT_LT(elapsed, 4000u) << "the call waited for the process";

  const PROCESS_INFORMATION& pi = LastLaunchedProcess();
  ASSERT_NE(pi.hProcess, nullptr);
  ASSERT_NE(pi.hThread, nullptr);
  EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
  EXPECT_EQ(GetThreadId(pi.hThread), pi.dwThreadId);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD exit = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &exit));
  EXPECT_EQ(exit, 11u);
  CloseLastLaunch();
  EXPECT_TRUE(ReadReport(report).found);
}

// A window of the test, answering a timer and posted messages while LaunchProgram waits.
int timerTicks = 0;
int postedSeen = 0;
const UINT TestMessage = WM_APP + 7;

LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER) {
    ++timerTicks;
    return 0;
  }
  if (msg == TestMessage) {
    ++postedSeen;
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(LaunchProgramTest, WaitKeepsTheCallersWindowAnswering) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "LaunchWaitCounter";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND w = CreateWindowExA(0, wc.lpszClassName, "counter", WS_OVERLAPPED, 0, 0, 50, 50, nullptr,
                           nullptr, wc.hInstance, nullptr);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(SetTimer(w, 1, 50, nullptr), 0u);
  timerTicks = postedSeen = 0;
  ASSERT_TRUE(PostMessageA(w, TestMessage, 0, 0));

  uint32_t code = 0;
  DWORD t0 = GetTickCount();
  EXPECT_NE(LaunchProgram(probe + " 3 " + Fresh(scratch + "\\pump.txt") + " 1000", "", true,
                          code),
            0);
  DWORD elapsed = GetTickCount() - t0;
  CloseLastLaunch();
  KillTimer(w, 1);
  DestroyWindow(w);
  UnregisterClassA(wc.lpszClassName, wc.hInstance);

  EXPECT_EQ(code, 3u);
  EXPECT_GE(elapsed, 1000u);
  EXPECT_LT(elapsed, 8000u);
  EXPECT_EQ(postedSeen, 1);
  // About 20 ticks of 50 ms in a second of waiting; a handful proves the pumping.
  EXPECT_GE(timerTicks, 5) << "elapsed " << elapsed << " ms";
  std::printf("wait of a 1000 ms child: %lu ms, %d timer ticks handled\n",
              static_cast<unsigned long>(elapsed), timerTicks);
}

TEST_F(LaunchProgramTest, QuitRequestMetWhileWaitingIsKept) {
  PostQuitMessage(6);
  uint32_t code = 0;
  EXPECT_NE(LaunchProgram(probe + " 0 " + Fresh(scratch + "\\quit.txt"), "", true, code), 0);
  CloseLastLaunch();
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 6u);
}

}  // namespace
