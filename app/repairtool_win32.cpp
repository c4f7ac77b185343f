#include "app/repairtool_win32.h"

#include <vector>

#include "rtl/strutils.h"

namespace {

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

}  // namespace

std::string WindowTitle(HWND window) {
  int length = GetWindowTextLengthA(window);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  int got = GetWindowTextA(window, buffer.data(), length + 1);
  return std::string(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

bool ProcessHasForeground(DWORD pid, std::string& title) {
  HWND foreground = GetForegroundWindow();
  title = foreground ? WindowTitle(foreground) : std::string();
  return foreground != nullptr && pid != 0 && ProcessOf(foreground) == pid;
}

HWND FindProcessWindow(DWORD pid, const std::string& title) {
  return FindWindowOf(pid, &title);
}

HWND FindMainWindow(DWORD pid) {
  const std::string mainTitle = "MPEG2Repair";
  HWND main = FindWindowOf(pid, &mainTitle);
  return main ? main : FindWindowOf(pid, nullptr);
}

void BringWindowForward(HWND window) {
  (void)SendMessageA(window, WM_SYSCOMMAND, SC_HOTKEY, reinterpret_cast<LPARAM>(window));
  (void)SendMessageA(window, WM_SYSCOMMAND, SC_RESTORE, reinterpret_cast<LPARAM>(window));
}
