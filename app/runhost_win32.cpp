#include "app/runhost_win32.h"

#include <windows.h>

#include "app/application.h"
#include "app/cmdline.h"
#include "app/desktop_win32.h"
#include "app/frmmain.h"
#include "app/msgdlg.h"
#include "app/repairtool_win32.h"
#include "app/runqueue_win32.h"
#include "app/widenames_win32.h"
#include "keys/keyboard_win32.h"
#include "keys/sndkey32.h"
#include "launch/dos.h"
#include "rtl/strutils.h"
#include "rtl/sysutils_win32.h"

bool BatchRequested() {
  return FindSwitch(ParamsFromCommandLine(WideCommandLine(), SystemWideNames().CodePage()),
                    "BATCH") > 0;
}

TWin32RunHost::TWin32RunHost() {
  // The ANSI command line would hold look-alikes of the characters the code page lacks.
  FParams = ParamsFromCommandLine(WideCommandLine(), SystemWideNames().CodePage());
  FParams.ExeName = Application.ExeName();
  Application.Batch = FindSwitch(FParams, "BATCH") > 0;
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

void TWin32RunHost::GiveDesktopTurn() {
  DesktopLock().Give();
}

bool TWin32RunHost::FileExists(const std::string& path) {
  return ::FileExists(path);
}

bool TWin32RunHost::ActivateWindow(const std::string& title) {
  return ::ActivateWindow(title.c_str());
}

void TWin32RunHost::PlayKeys(const std::string& keyText, TKeyGate* gate) {
  // The result only tells whether the text was read whole.
  if (!gate) {
    ::PlayKeys(keyText.c_str(), true);
    return;
  }
  TGuardedKeyboard keyboard(Keyboard(), *gate);
  ::PlayKeys(keyboard, StandardOutput(), keyText.c_str(), true);
}

TKeyboard& TWin32RunHost::Keyboard() {
  return SystemKeyboard();
}

int TWin32RunHost::LaunchProgram(const std::string& command) {
  uint32_t exitCode = 0;
  return ::LaunchProgram(command, std::string(), false, exitCode);
}

bool TWin32RunHost::ToolHasForeground(std::string& title) {
  HWND foreground = SettledForegroundWindow();
  if (foreground != nullptr && foreground == FToolInFront) {
    title = FToolInFrontTitle;
    return true;
  }
  title = foreground ? WindowTitle(foreground) : std::string();
  if (!IsWindowOfProcess(foreground, LastLaunchedProcess().dwProcessId)) return false;
  FToolInFront = foreground;
  FToolInFrontTitle = title;
  return true;
}

bool TWin32RunHost::ActivateToolWindow(const std::string& title) {
  HWND window = FindProcessWindow(LastLaunchedProcess().dwProcessId, title);
  if (!window) return false;
  BringWindowForward(window);
  return true;
}

bool TWin32RunHost::ToolHasEnded() {
  HANDLE process = LastLaunchedProcess().hProcess;
  return process != nullptr && WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

uint32_t TWin32RunHost::ToolExitCode() {
  DWORD code = 0;
  HANDLE process = LastLaunchedProcess().hProcess;
  if (!process || !GetExitCodeProcess(process, &code)) return 0;
  return code;
}

std::vector<TToolWindow> TWin32RunHost::ToolWindows() {
  std::vector<TToolWindow> windows;
  const DWORD pid = LastLaunchedProcess().dwProcessId;
  const HWND main = FindMainWindow(pid);
  for (HWND window : ProcessWindows(pid)) {
    const std::string title = WindowTitle(window);
    if (window == main || SameText(title, "Status:")) continue;
    windows.push_back({reinterpret_cast<uint64_t>(window), title, StaticTexts(window)});
  }
  return windows;
}

void TWin32RunHost::CloseToolWindow() {
  HWND main = FindMainWindow(LastLaunchedProcess().dwProcessId);
  if (main) (void)PostMessageA(main, WM_CLOSE, 0, 0);
}

void TWin32RunHost::TerminateTool() {
  HANDLE process = LastLaunchedProcess().hProcess;
  if (!process) return;
  // The process is gone only once the system has finished ending it; a run that goes on at
  // once could still find it, and so could the next run's start check. What the wait answers
  // changes nothing here.
  if (TerminateProcess(process, 1)) (void)WaitForSingleObject(process, 5000);
}

void TWin32RunHost::CloseToolWindowTitled(const std::string& title) {
  HWND window = FindProcessWindow(LastLaunchedProcess().dwProcessId, title);
  if (window) (void)PostMessageA(window, WM_CLOSE, 0, 0);
}

TDesktop& TWin32RunHost::Desktop() {
  return SystemDesktop();
}

uint32_t TWin32RunHost::TickCount() {
  return GetTickCount();
}

void TWin32RunHost::WriteStdOut(const std::string& text) {
  try {
    WriteReportLine(GetStdHandle(STD_OUTPUT_HANDLE), text);
  } catch (const std::exception&) {
    // No standard output, or none that takes the text: there is nowhere else to tell.
  }
}

int32_t TWin32RunHost::AbortFlag() {
  return frmMain.Tag;
}

void TWin32RunHost::CloseMainWindow() {
  frmMain.Close();
}

TWideNames& TWin32RunHost::WideNames() {
  return SystemWideNames();
}
