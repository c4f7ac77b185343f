#include "testbed/support/messagebox_probe.h"

#include <vector>

namespace {

const int TextId = 0xFFFF;   // the text of the box (ours and the system's)
const int IconId = 0x0440;   // the system box's icon

struct TSearch {
  DWORD Pid;
  const char* Title;
  HWND Found;
};

BOOL CALLBACK VisitWindow(HWND hwnd, LPARAM lParam) {
  auto* s = reinterpret_cast<TSearch*>(lParam);
  char cls[64] = {};
  char title[256] = {};
  if (!IsWindowVisible(hwnd)) return TRUE;
  GetClassNameA(hwnd, cls, sizeof cls);
  GetWindowTextA(hwnd, title, sizeof title);
  if (lstrcmpA(cls, "#32770") != 0 || lstrcmpA(title, s->Title) != 0) return TRUE;
  if (s->Pid != 0) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != s->Pid) return TRUE;
  }
  s->Found = hwnd;
  return FALSE;
}

std::string WindowText(HWND hwnd) {
  int n = GetWindowTextLengthA(hwnd);
  std::vector<char> buf(static_cast<size_t>(n) + 2);
  int got = GetWindowTextA(hwnd, buf.data(), static_cast<int>(buf.size()));
  return std::string(buf.data(), static_cast<size_t>(got > 0 ? got : 0));
}

bool CountButtons(HWND box, int& buttons, bool& ok) {
  buttons = 0;
  ok = false;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[32] = {};
    GetClassNameA(c, cls, sizeof cls);
    if (lstrcmpiA(cls, "Button") != 0 || !IsWindowVisible(c)) continue;
    ++buttons;
    if (GetDlgCtrlID(c) == IDOK) ok = true;
  }
  return true;
}

}  // namespace

TMessageBoxSeen FindMessageBox(DWORD pid, const char* title) {
  TSearch s = {pid, title, nullptr};
  EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&s));  // FALSE only means "stopped early"
  TMessageBoxSeen seen;
  if (!s.Found) return seen;
  seen.Handle = s.Found;
  GetWindowRect(s.Found, &seen.Bounds);
  if (HWND text = GetDlgItem(s.Found, TextId)) {
    seen.Text = WindowText(text);
    GetWindowRect(text, &seen.TextBounds);
  }
  seen.HasIcon = GetDlgItem(s.Found, IconId) != nullptr &&
                 IsWindowVisible(GetDlgItem(s.Found, IconId));
  int buttons = 0;
  bool ok = false;
  CountButtons(s.Found, buttons, ok);
  seen.HasOnlyOk = buttons == 1 && ok;
  return seen;
}

TMessageBoxSeen WaitForMessageBox(DWORD pid, DWORD timeoutMs, const char* title) {
  DWORD start = GetTickCount();
  for (;;) {
    TMessageBoxSeen seen = FindMessageBox(pid, title);
    if (seen.Handle || GetTickCount() - start >= timeoutMs) return seen;
    Sleep(20);
  }
}

bool DismissMessageBox(HWND box) {
  HWND ok = GetDlgItem(box, IDOK);
  return PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok)) != 0;
}
