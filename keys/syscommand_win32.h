#pragma once
// The system commands that bring a window to the front.
#include <windows.h>

// How long a window may take to answer a system command before the sender goes on.
constexpr UINT SysCommandTimeoutMs = 5000;

// Sends WM_SYSCOMMAND command to window with the window's own handle as lParam. A window
// that does not answer within SysCommandTimeoutMs, or whose thread the system counts as hung,
// is not waited for: the answer is not looked at either way.
void SendSysCommand(HWND window, WPARAM command);
