#include "app/repairtool_win32.h"

#include <vector>

#include "keys/syscommand_win32.h"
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

}  // namespace

std::vector<HWND> ProcessWindows(DWORD pid) {
  std::pair<DWORD, std::vector<HWND>> found{pid, {}};
  if (pid != 0) (void)EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&found));
  return found.second;
}

std::string StaticTexts(HWND window) {
  std::string joined;
  (void)EnumChildWindows(window, CollectStaticText, reinterpret_cast<LPARAM>(&joined));
  return joined;
}

std::string WindowTitle(HWND window) {
  int length = GetWindowTextLengthA(window);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  int got = GetWindowTextA(window, buffer.data(), length + 1);
  return std::string(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

HWND SettledForegroundWindow() {
  HWND foreground = GetForegroundWindow();
  for (int i = 0; foreground == nullptr && i < 20; ++i) {
    Sleep(5);
    foreground = GetForegroundWindow();
  }
  return foreground;
}

bool IsWindowOfProcess(HWND window, DWORD pid) {
  return window != nullptr && pid != 0 && ProcessOf(window) == pid;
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
  SendSysCommand(window, SC_HOTKEY);
  SendSysCommand(window, SC_RESTORE);
}
