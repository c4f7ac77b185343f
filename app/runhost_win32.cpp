/*
 * Connects the run control to the main window, the log, the desktop and the keystroke module,
 * mostly by forwarding to program-wide objects and functions. The constructor parses the command
 * line once, and the run reads that stored copy. BatchRequested parses it anew, so it needs no
 * host.
 */
#include "app/runhost_win32.h"

#include <windows.h>

#include "app/application.h"
#include "app/cmdline.h"
#include "app/desktop_win32.h"
#include "app/frmmain.h"
#include "app/msgdlg.h"
#include "app/runqueue_win32.h"
#include "app/widenames_win32.h"
#include "keys/keyboard_win32.h"
#include "keys/sndkey32.h"
#include "rtl/strutils.h"
#include "rtl/sysutils_win32.h"

bool BatchRequested() {
  return FindSwitch(ParamsFromCommandLine(WideCommandLine(), SystemWideNames().CodePage()),
                    "BATCH") > 0;
}

TWin32RunHost::TWin32RunHost() {
  // The ANSI command line would hold look-alikes of the characters the code page lacks.
  FParams = ParamsFromCommandLine(WideCommandLine(), SystemWideNames().CodePage());
  // Set after the parse, whose assignment replaces the whole of FParams.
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
  // Without the leading :: this method would call itself without end.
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
  // Keyboard() is virtual, so a derived class can put another keyboard under the gate; the ungated
  // path above does not use it.
  TGuardedKeyboard keyboard(Keyboard(), *gate);
  ::PlayKeys(keyboard, StandardOutput(), keyText.c_str(), true);
}

TKeyboard& TWin32RunHost::Keyboard() {
  return SystemKeyboard();
}

TDesktop& TWin32RunHost::Desktop() {
  return SystemDesktop();
}

uint32_t TWin32RunHost::TickCount() {
  // Callers subtract two readings in 32 bits, which survives the wrap: from 4294967290 to 10 gives
  // 16 ms.
  return GetTickCount();
}

bool IsFileOrPipe(HANDLE out) {
  // GetStdHandle gives null when the process has no standard output, and INVALID_HANDLE_VALUE when
  // it fails.
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(out);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

void WriteRedirectedStdOut(const std::string& text) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsFileOrPipe(out)) return;
  try {
    WriteReportLine(out, text);
  } catch (const std::exception&) {
    // A file or pipe that takes no more (a full disk, a reader gone): nowhere else to tell.
  }
}

void TWin32RunHost::WriteStdOut(const std::string& text) {
  WriteRedirectedStdOut(text);
}

int32_t TWin32RunHost::AbortFlag() {
  // Zero lets the run go on; the run control takes a nonzero Tag as Abort.
  return frmMain.Tag;
}

void TWin32RunHost::CloseMainWindow() {
  frmMain.Close();
}

TWideNames& TWin32RunHost::WideNames() {
  return SystemWideNames();
}
