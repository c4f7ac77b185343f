// mpeg2repair known by its process on the system: a running program counts by its executable's
// name, letters in any case, whatever its folder.
#include <gtest/gtest.h>
#include <windows.h>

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

}  // namespace
