// mpeg2repair known by its process on the system: a running program counts by its executable's
// name, letters in any case, whatever its folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/repairtool_win32.h"
#include "rtl/sysutils_win32.h"

namespace {

TEST(RepairToolProcess, RunningKnowsTheExecutableByItsNameInAnyLetterCase) {
  const struct {
    const char* Name;
    bool Counts;
  } cases[] = {
      {"MPEG2Repair.EXE", true},
      {"mpeg2repair.exe", true},
      {"mpeg2repair-old.exe", false},
  };
  TWin32RepairTool tool;
  ASSERT_TRUE(tool.Running().empty()) << "an mpeg2repair.exe runs already";
  const std::string dir = ExeFolder() + "repairtool-names\\";
  (void)CreateDirectoryA(dir.c_str(), nullptr);  // may be left from an earlier run
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string exe = dir + c.Name;
    ASSERT_TRUE(CopyFileA((ExeFolder() + "mpeg2repair.exe").c_str(), exe.c_str(), FALSE));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string command = "\"" + exe + "\"";
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                               dir.c_str(), &startup, &process));
    (void)WaitForInputIdle(process.hProcess, 10000);
    EXPECT_EQ(!tool.Running().empty(), c.Counts);
    (void)TerminateProcess(process.hProcess, 1);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 5000), WAIT_OBJECT_0);
    (void)CloseHandle(process.hThread);
    (void)CloseHandle(process.hProcess);
    EXPECT_TRUE(tool.Running().empty());
    (void)DeleteFileA(exe.c_str());
  }
}

// Windows only starts ending a process in TerminateProcess (Wine ends it at once, so the wait
// cannot be seen there): the end is waited for, and only when it was started.
HANDLE EndedHandle = nullptr;
bool TerminateAnswer = true;
std::vector<std::string> EndCalls;

BOOL WINAPI FakeTerminate(HANDLE process, UINT code) {
  EndCalls.push_back("terminate " + std::to_string(code) +
                     (process == EndedHandle ? "" : " other"));
  return TerminateAnswer;
}

DWORD WINAPI FakeWait(HANDLE process, DWORD ms) {
  EndCalls.push_back("wait " + std::to_string(ms) + (process == EndedHandle ? "" : " other"));
  return WAIT_OBJECT_0;
}

TEST(RepairToolProcess, AnEndThatWasStartedIsWaitedForUpToFiveSeconds) {
  EndedHandle = reinterpret_cast<HANDLE>(0x1234);
  for (bool started : {true, false}) {
    SCOPED_TRACE(started ? "started" : "refused");
    TerminateAnswer = started;
    EndCalls.clear();
    EndAndAwait(EndedHandle, FakeTerminate, FakeWait);
    const std::vector<std::string> want = started
                                              ? std::vector<std::string>{"terminate 1", "wait 5000"}
                                              : std::vector<std::string>{"terminate 1"};
    EXPECT_EQ(EndCalls, want);
  }
}

// A stand-in started in folder by the test itself, as an orphan of an earlier run would be.
struct TStartedTool {
  PROCESS_INFORMATION Process = {};
  TProcessKey Key;
  bool Start(const std::string& folder) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string command = "\"" + folder + "mpeg2repair.exe\"";
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &Process))
      return false;
    (void)WaitForInputIdle(Process.hProcess, 10000);
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(Process.hProcess, &created, &exited, &kernel, &user)) return false;
    Key = {Process.dwProcessId, (uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime};
    return true;
  }
  bool Ended(DWORD waitMs = 0) const {
    return WaitForSingleObject(Process.hProcess, waitMs) == WAIT_OBJECT_0;
  }
  ~TStartedTool() {
    if (!Process.hProcess) return;
    (void)TerminateProcess(Process.hProcess, 1);
    (void)WaitForSingleObject(Process.hProcess, 5000);
    (void)CloseHandle(Process.hThread);
    (void)CloseHandle(Process.hProcess);
  }
};

// Two stand-ins at once: each call is about the one process its key names, id and creation time
// together, and leaves the other alone. A key whose time is another's names no running process.
TEST(RepairToolProcess, IsRunningCloseProcessAndEndProcessGoByIdAndCreationTime) {
  const std::string dir = ExeFolder() + "repairtool-keys\\";
  (void)CreateDirectoryA(dir.c_str(), nullptr);  // may be left from an earlier run
  ASSERT_TRUE(CopyFileA((ExeFolder() + "mpeg2repair.exe").c_str(),
                        (dir + "mpeg2repair.exe").c_str(), FALSE));
  TStartedTool a, b;
  ASSERT_TRUE(a.Start(dir));
  ASSERT_TRUE(b.Start(dir));
  ASSERT_NE(a.Key.Created, 0u);
  const TProcessKey aAtOtherTime{a.Key.Pid, a.Key.Created + 1};
  const TProcessKey bAtATime{b.Key.Pid, a.Key.Created};
  TWin32RepairTool tool;

  EXPECT_TRUE(tool.IsRunning(a.Key));
  EXPECT_TRUE(tool.IsRunning(b.Key));
  EXPECT_FALSE(tool.IsRunning(aAtOtherTime));
  EXPECT_FALSE(tool.IsRunning(bAtATime));
  EXPECT_FALSE(tool.IsRunning({a.Key.Pid, 0}));

  // A close asked of a key that names no running process reaches nobody.
  tool.CloseProcess(aAtOtherTime);
  EXPECT_FALSE(a.Ended(1000));
  tool.CloseProcess(a.Key);
  EXPECT_TRUE(a.Ended(5000)) << "the stand-in did not close on the request";
  EXPECT_FALSE(tool.IsRunning(a.Key));
  EXPECT_FALSE(b.Ended());

  tool.EndProcess(bAtATime);
  EXPECT_FALSE(b.Ended(500));
  tool.EndProcess(b.Key);
  // Gone when EndProcess returns, not some time later.
  EXPECT_TRUE(b.Ended());
  EXPECT_FALSE(tool.IsRunning(b.Key));
}

}  // namespace
