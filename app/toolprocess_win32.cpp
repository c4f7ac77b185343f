#include "app/toolprocess_win32.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include "app/repairtool_win32.h"
#include "launch/dos.h"
#include "rtl/scoped_win32.h"
#include "rtl/sysutils_win32.h"

namespace {

// The file name of an image path; the list gives the bare name, some systems a whole path.
const wchar_t* ImageFileName(const wchar_t* image) {
  const wchar_t* name = image;
  for (const wchar_t* p = image; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  return name;
}

}  // namespace

bool TWin32ToolProcess::AnyRunning() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // Without the list nothing can be told; the run goes on as if none were running.
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  TScopedHandle owner(snapshot);
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (lstrcmpiW(ImageFileName(entry.szExeFile), L"mpeg2repair.exe") == 0) return true;
  }
  return false;
}

bool TWin32ToolProcess::ActivateMain() {
  HWND main = FindMainWindow(LastLaunchedProcess().dwProcessId);
  if (!main) return false;
  BringWindowForward(main);
  return true;
}

bool TWin32ToolProcess::LaunchedRunning() {
  HANDLE process = LastLaunchedProcess().hProcess;
  return process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

uint32_t TWin32ToolProcess::LaunchError() {
  return LastLaunchError();
}

std::string TWin32ToolProcess::ErrorText(uint32_t error) {
  return SystemErrorText(error);
}
