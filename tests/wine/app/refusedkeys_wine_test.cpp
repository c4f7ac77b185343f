// A run whose keys Windows takes none of: the real host, the real stand-in, a system keyboard
// whose SendInput refuses every event.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "app/application.h"
#include "app/frmmain.h"
#include "app/jobsettings.h"
#include "app/locale_win32.h"
#include "app/runhost_win32.h"
#include "app/runjob.h"
#include "keys/keyboard_win32.h"
#include "rtl/strutils.h"
#include "testbed/support/files.h"

namespace {

bool WriteSmallFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, "x", 1, &written, nullptr) && written == 1;
  CloseHandle(file);
  return ok;
}

UINT WINAPI TakesNothing(UINT, LPINPUT, int) {
  SetLastError(ERROR_ACCESS_DENIED);
  return 0;
}

class TRefusingHost : public TWin32RunHost {
public:
  explicit TRefusingHost(std::vector<std::string> args) {
    FRunParams.ExeName = Application.ExeName();
    FRunParams.Args = std::move(args);
  }
  const TParams& Params() override { return FRunParams; }

protected:
  TKeyboard& Keyboard() override { return *FKeyboard; }

private:
  TParams FRunParams;
  std::unique_ptr<TKeyboard> FKeyboard = MakeSystemKeyboard(TakesNothing);
};

TEST(RefusedKeys, ARunWhoseKeysWindowsRefusesStopsWithStatusSix) {
  LoadRegionalSettings();
  const std::string log = ChangeFileExt(Application.ExeName(), ".LOG");
  DeleteFileA(log.c_str());
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
  const std::string input = std::string(temp) + "ombravel-refused-in.mpg";
  const std::string output = std::string(temp) + "ombravel-refused-out.mpg";
  ASSERT_TRUE(WriteSmallFile(input));
  DeleteFileA(output.c_str());
  ASSERT_TRUE(frmMain.Create());
  frmMain.Tag = 0;

  TRefusingHost host({"/SAT", "/BATCH", input, output});
  JobSettings = TJobSettings();
  const TExitStatus status = RunJob(host);
  const bool ended = host.RepairTool().HasEnded();
  host.RepairTool().Terminate();
  // The run's end asked the application to quit: that request is not for this test program.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  Application.Terminated = false;
  DestroyWindow(frmMain.Handle);
  DeleteFileA(input.c_str());

  EXPECT_EQ(status, ExitDesktopUnusable);
  EXPECT_TRUE(ended);  // under /BATCH the run leaves no mpeg2repair behind
  const std::string text = FileText(log);
  const std::string line = "Keys withheld: Windows refused the keys (error 5: ";
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find("Finding PIDs"), std::string::npos) << text;  // nothing after the refusal
  EXPECT_NE(text.find("No more keys were sent."), std::string::npos) << text;
  DeleteFileA(log.c_str());
}

}  // namespace
