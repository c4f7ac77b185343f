#pragma once
// Small window helpers shared by the Windows tests, the probe and the benchmark.
#include <windows.h>

#include <functional>
#include <string>

// The first top-level window that matches every condition given: of process pid (0: any),
// of class cls and with the whole title title (nullptr: any), visible if visibleOnly.
HWND FindTopLevelWindow(DWORD pid, const char* cls, const char* title, bool visibleOnly);
// A window's whole text, of any length.
std::string WindowText(HWND hwnd);
// A child window's place in its parent's client area.
RECT ChildRect(HWND child);
// Polls condition every 10 ms until it holds, for at most timeoutMs; whether it held. waitedMs,
// when given, receives how long that took.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs, DWORD* waitedMs = nullptr);
// What the pipe holds now, read without waiting for more.
std::string ReadAvailable(HANDLE pipe);
