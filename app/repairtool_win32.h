#pragma once
// mpeg2repair as the process this run launched: its top-level windows, the foreground, its end.
#include <windows.h>

#include <string>
#include <vector>

// The window in front. While the foreground passes from one window to another the system names
// none for a moment: this waits up to 100 ms for the next one, and is nullptr only after that.
HWND SettledForegroundWindow();
// Whether window belongs to process pid (never for pid 0).
bool IsWindowOfProcess(HWND window, DWORD pid);
// The first visible top-level window of process pid whose whole title is title, letters in
// any case; nullptr when there is none.
HWND FindProcessWindow(DWORD pid, const std::string& title);
// The main window of process pid: its window titled "MPEG2Repair", else its first visible
// top-level window that has no owner; nullptr when there is none.
HWND FindMainWindow(DWORD pid);
// The visible top-level windows of process pid, in the system's order.
std::vector<HWND> ProcessWindows(DWORD pid);
// The non-empty texts of window's static controls, joined by blanks, each line break a blank.
std::string StaticTexts(HWND window);
// Brings window to the front as ActivateWindow does: SC_HOTKEY, then SC_RESTORE, each with
// the window's own handle and SendSysCommand's time limit.
void BringWindowForward(HWND window);
// A window's whole title, of any length.
std::string WindowTitle(HWND window);
