#include "app/repairtool_win32.h"

// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <vector>

#include "keys/syscommand_win32.h"
#include "launch/dos.h"
#include "rtl/scoped_win32.h"
#include "rtl/strutils.h"
#include "rtl/sysutils_win32.h"

namespace {

std::string WindowTitle(HWND window);

DWORD ProcessOf(HWND window) {
  DWORD pid = 0;
  (void)GetWindowThreadProcessId(window, &pid);
  return pid;
}

struct TWindowSearch {
  DWORD Pid;
  const std::string* Title;  // nullptr: the first visible window without owner
  HWND Found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TWindowSearch*>(param);
  if (ProcessOf(window) != search->Pid || !IsWindowVisible(window)) return TRUE;
  if (search->Title ? SameText(WindowTitle(window), *search->Title)
                    : GetWindow(window, GW_OWNER) == nullptr) {
    search->Found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindWindowOf(DWORD pid, const std::string* title) {
  if (pid == 0) return nullptr;
  TWindowSearch search{pid, title, nullptr};
  // EnumWindows also reports false when the callback stops it early; the search tells all.
  (void)EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  auto* found = reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(param);
  if (ProcessOf(window) == found->first && IsWindowVisible(window)) found->second.push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectStaticText(HWND child, LPARAM param) {
  char cls[16] = {};
  if (GetClassNameA(child, cls, sizeof cls) == 0 || lstrcmpiA(cls, "Static") != 0) return TRUE;
  std::string text = WindowTitle(child);
  std::string flat;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    flat += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  }
  if (flat.empty()) return TRUE;
  auto* joined = reinterpret_cast<std::string*>(param);
  *joined += (joined->empty() ? "" : " ") + flat;
  return TRUE;
}

// The visible top-level windows of process pid, in the system's order.
std::vector<HWND> ProcessWindows(DWORD pid) {
  std::pair<DWORD, std::vector<HWND>> found{pid, {}};
  if (pid != 0) (void)EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&found));
  return found.second;
}

// The non-empty texts of window's static controls, joined by blanks, each line break a blank.
std::string StaticTexts(HWND window) {
  std::string joined;
  (void)EnumChildWindows(window, CollectStaticText, reinterpret_cast<LPARAM>(&joined));
  return joined;
}

// A window's whole title, of any length.
std::string WindowTitle(HWND window) {
  int length = GetWindowTextLengthA(window);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  int got = GetWindowTextA(window, buffer.data(), length + 1);
  return std::string(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

// The window in front. While the foreground passes from one window to another the system names
// none for a moment: this waits up to 100 ms for the next one, and is nullptr only after that.
HWND SettledForegroundWindow() {
  HWND foreground = GetForegroundWindow();
  for (int i = 0; foreground == nullptr && i < 20; ++i) {
    Sleep(5);
    foreground = GetForegroundWindow();
  }
  return foreground;
}

// Whether window belongs to process pid (never for pid 0).
bool IsWindowOfProcess(HWND window, DWORD pid) {
  return window != nullptr && pid != 0 && ProcessOf(window) == pid;
}

// The first visible top-level window of process pid whose whole title is title, letters in
// any case; nullptr when there is none.
HWND FindProcessWindow(DWORD pid, const std::string& title) {
  return FindWindowOf(pid, &title);
}

// The main window of process pid: its window titled "MPEG2Repair", else its first visible
// top-level window that has no owner; nullptr when there is none.
HWND FindMainWindow(DWORD pid) {
  const std::string mainTitle = "MPEG2Repair";
  HWND main = FindWindowOf(pid, &mainTitle);
  return main ? main : FindWindowOf(pid, nullptr);
}

// Brings window to the front as ActivateWindow does: SC_HOTKEY, then SC_RESTORE, each with
// the window's own handle and SendSysCommand's time limit.
void BringWindowForward(HWND window) {
  SendSysCommand(window, SC_HOTKEY);
  SendSysCommand(window, SC_RESTORE);
}

// The file name of an image path; the list gives the bare name, some systems a whole path.
const wchar_t* ImageFileName(const wchar_t* image) {
  const wchar_t* name = image;
  for (const wchar_t* p = image; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  return name;
}

}  // namespace

bool TWin32RepairTool::AnyRunning() {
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

bool TWin32RepairTool::Launch(const std::string& command) {
  uint32_t exitCode = 0;
  if (::LaunchProgram(command, std::string(), false, exitCode) == 0) return false;
  FProcess = LastLaunchedProcess().hProcess;
  FPid = LastLaunchedProcess().dwProcessId;
  FInFront = nullptr;
  return true;
}

uint32_t TWin32RepairTool::LaunchError() {
  return LastLaunchError();
}

std::string TWin32RepairTool::ErrorText(uint32_t error) {
  return SystemErrorText(error);
}

bool TWin32RepairTool::Launched() {
  return FProcess != nullptr;
}

bool TWin32RepairTool::HasEnded() {
  return FProcess != nullptr && WaitForSingleObject(FProcess, 0) == WAIT_OBJECT_0;
}

uint32_t TWin32RepairTool::ExitCode() {
  DWORD code = 0;
  if (!FProcess || !GetExitCodeProcess(FProcess, &code)) return 0;
  return code;
}

bool TWin32RepairTool::HasForeground(std::string& title) {
  HWND foreground = SettledForegroundWindow();
  if (foreground != nullptr && foreground == FInFront) {
    title = FInFrontTitle;
    return true;
  }
  title = foreground ? WindowTitle(foreground) : std::string();
  if (!IsWindowOfProcess(foreground, FPid)) return false;
  FInFront = foreground;
  FInFrontTitle = title;
  return true;
}

bool TWin32RepairTool::ActivateMain() {
  HWND main = FindMainWindow(FPid);
  if (!main) return false;
  BringWindowForward(main);
  return true;
}

bool TWin32RepairTool::ActivateTitled(const std::string& title) {
  HWND window = FindProcessWindow(FPid, title);
  if (!window) return false;
  BringWindowForward(window);
  return true;
}

std::vector<TToolWindow> TWin32RepairTool::OtherWindows() {
  std::vector<TToolWindow> windows;
  const HWND main = FindMainWindow(FPid);
  for (HWND window : ProcessWindows(FPid)) {
    const std::string title = WindowTitle(window);
    if (window == main || SameText(title, "Status:")) continue;
    windows.push_back({reinterpret_cast<uint64_t>(window), title, StaticTexts(window)});
  }
  return windows;
}

void TWin32RepairTool::CloseMain() {
  HWND main = FindMainWindow(FPid);
  if (main) (void)PostMessageA(main, WM_CLOSE, 0, 0);
}

void TWin32RepairTool::CloseTitled(const std::string& title) {
  HWND window = FindProcessWindow(FPid, title);
  if (window) (void)PostMessageA(window, WM_CLOSE, 0, 0);
}

void TWin32RepairTool::Terminate() {
  if (!FProcess) return;
  // The process is gone only once the system has finished ending it; a run that goes on at
  // once could still find it, and so could the next run's start check. What the wait answers
  // changes nothing here.
  if (TerminateProcess(FProcess, 1)) (void)WaitForSingleObject(FProcess, 5000);
}
