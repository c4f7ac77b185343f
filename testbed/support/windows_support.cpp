/*
 * Wraps Win32 calls that find and read windows, poll a condition and drain a pipe. A window search
 * packs its criteria into a struct whose address travels through EnumWindows to the callback,
 * which writes the match back into it.
 */
#include "testbed/support/windows_support.h"

#include <vector>

namespace {

struct TSearch {
  DWORD Pid;
  const char* Class;
  const char* Title;
  bool VisibleOnly;
  HWND Found;
};

BOOL CALLBACK VisitWindow(HWND hwnd, LPARAM lParam) {
  auto* s = reinterpret_cast<TSearch*>(lParam);
  if (s->VisibleOnly && !IsWindowVisible(hwnd)) return TRUE;
  if (s->Pid != 0) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != s->Pid) return TRUE;
  }
  if (s->Class) {
    char cls[64] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    if (lstrcmpA(cls, s->Class) != 0) return TRUE;
  }
  if (s->Title && WindowText(hwnd) != s->Title) return TRUE;
  s->Found = hwnd;
  // FALSE stops the enumeration, so Found holds the first match; it stays null when no window
  // passes.
  return FALSE;
}

}  // namespace

HWND FindTopLevelWindow(DWORD pid, const char* cls, const char* title, bool visibleOnly) {
  TSearch s = {pid, cls, title, visibleOnly, nullptr};
  EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&s));  // FALSE only means "stopped early"
  return s.Found;
}

std::string WindowText(HWND hwnd) {
  int n = GetWindowTextLengthA(hwnd);
  // The spare characters leave room for the terminator, without which GetWindowTextA would cut the
  // text short.
  std::vector<char> buf(static_cast<size_t>(n > 0 ? n : 0) + 2);
  int got = GetWindowTextA(hwnd, buf.data(), static_cast<int>(buf.size()));
  return std::string(buf.data(), static_cast<size_t>(got > 0 ? got : 0));
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs, DWORD* waitedMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    // Tested before the time check, so a timeoutMs of 0 still tries once.
    const bool held = condition();
    const DWORD waited = GetTickCount() - start;
    if (held || waited >= timeoutMs) {
      if (waitedMs) *waitedMs = waited;
      return held;
    }
    Sleep(10);
  }
}

RECT ChildRect(HWND child) {
  RECT rc = {};
  GetWindowRect(child, &rc);
  // A count of 2 maps both corners of the rectangle, taken as two points.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

std::string ReadAvailable(HANDLE pipe) {
  std::string got;
  DWORD avail = 0;
  // ReadFile would block on an empty pipe, so it is called only after the peek reports bytes.
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
    char buf[256];
    DWORD read = 0;
    if (!ReadFile(pipe, buf, sizeof buf, &read, nullptr) || read == 0) break;
    got.append(buf, read);
  }
  return got;
}
