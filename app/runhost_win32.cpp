#include "app/runhost_win32.h"

#include <windows.h>

#include "app/application.h"
#include "app/cmdline.h"
#include "app/frmmain.h"
#include "app/msgdlg.h"
#include "keys/sndkey32.h"
#include "launch/dos.h"
#include "rtl/sysutils_win32.h"

TWin32RunHost::TWin32RunHost() {
  std::vector<std::string> params = SplitCommandLine(GetCommandLineA());
  FParams.ExeName = Application.ExeName();
  if (!params.empty()) FParams.Args.assign(params.begin() + 1, params.end());
}

void TWin32RunHost::ClearView() {
  frmMain.SetMemoText(std::string());
}

void TWin32RunHost::LogActivity(const std::string& msg) {
  ::LogActivity(msg);
}

void TWin32RunHost::PauseTicks(int32_t count) {
  ::PauseTicks(count);
}

void TWin32RunHost::ShowMessage(const std::string& text) {
  ::ShowMessage(text);
}

bool TWin32RunHost::FileExists(const std::string& path) {
  return ::FileExists(path);
}

bool TWin32RunHost::ActivateWindow(const std::string& title) {
  return ::ActivateWindow(title.c_str());
}

void TWin32RunHost::PlayKeys(const std::string& keyText) {
  ::PlayKeys(keyText.c_str(), true);  // the result only tells whether the text was read whole
}

int TWin32RunHost::LaunchProgram(const std::string& command) {
  uint32_t exitCode = 0;
  return ::LaunchProgram(command, std::string(), false, exitCode);
}

int32_t TWin32RunHost::AbortFlag() {
  return frmMain.Tag;
}

void TWin32RunHost::CloseMainWindow() {
  frmMain.Close();
}
