#pragma once
// Top-level windows for the keys tests: they record the key messages they receive (with the
// extended bit of lParam) and the WM_SYSCOMMANDs, and on SC_HOTKEY bring the window named by
// lParam to the front, as Windows' own handling would (Wine's does not).
#include <windows.h>

#include <string>
#include <vector>

namespace keystest {

struct TSysCommand {
  WPARAM Command;
  LPARAM Param;
};

struct TWindowRecord {
  std::string Keys;  // "kd:41 ch:a ku:41 skd:12+x ..." in arrival order
  std::vector<TSysCommand> SysCommands;
};

// A visible top-level window with the given title; its record lives as long as the window.
HWND CreateTestWindow(const std::string& title);
TWindowRecord& RecordOf(HWND window);
// An EDIT child filling the window (ES_AUTOHSCROLL), whose key messages go to the EDIT itself.
HWND CreateEditChild(HWND parent);
void DestroyTestWindow(HWND window);
// Brings window to the front with the keyboard focus on focus (or on window).
void FocusWindow(HWND window, HWND focus = nullptr);
// Dispatches whatever is queued for this thread.
void PumpAll();

}  // namespace keystest
