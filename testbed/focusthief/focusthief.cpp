// focusthief.exe: another program on the desktop, for the tests of what reaches the window in
// front. Its window "Thief" records every key and character it receives; on request (messages
// from the test) it takes the foreground once, keeps taking it back, starts taking it once
// mpeg2repair's input field holds enough characters, or opens a window titled "Status:".
//   focusthief.exe <journal>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT MsgTakeOnce = WM_APP + 1;
constexpr UINT MsgKeepTaking = WM_APP + 2;
constexpr UINT MsgStopTaking = WM_APP + 3;
constexpr UINT MsgShowStatus = WM_APP + 4;
constexpr UINT MsgTakeWhenTyped = WM_APP + 5;  // wParam: characters in the input field
constexpr UINT_PTR TimerKeep = 1;
constexpr UINT_PTR TimerWatch = 2;

std::string JournalPath;
HWND Thief = nullptr;
HWND Status = nullptr;
WPARAM TypedEnough = 0;

void Journal(const std::string& event) {
  HANDLE f = CreateFileA(JournalPath.c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  const std::string line = event + "\r\n";
  DWORD written = 0;
  (void)WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  (void)CloseHandle(f);
}

std::string Hex(WPARAM value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
  return text;
}

void TakeForeground() {
  if (GetForegroundWindow() == Thief) return;
  Journal(SetForegroundWindow(Thief) ? "took the foreground" : "could not take the foreground");
}

// Characters in mpeg2repair's input field (its first edit control); -1 while there is none.
LRESULT InputLength() {
  HWND tool = FindWindowA(nullptr, "MPEG2Repair");
  HWND input = tool ? FindWindowExA(tool, nullptr, "EDIT", nullptr) : nullptr;
  DWORD_PTR length = 0;
  if (!input || !SendMessageTimeoutA(input, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 200, &length))
    return -1;
  return static_cast<LRESULT>(length);
}

LRESULT CALLBACK ThiefProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const char* who = hwnd == Status ? "status " : "";
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: Journal(std::string(who) + "keydown " + Hex(wParam)); break;
    case WM_CHAR:
    case WM_SYSCHAR: Journal(std::string(who) + "char " + Hex(wParam)); return 0;
    case MsgTakeOnce: TakeForeground(); return 0;
    case MsgKeepTaking:
      TakeForeground();
      (void)SetTimer(hwnd, TimerKeep, 10, nullptr);
      return 0;
    case MsgStopTaking: (void)KillTimer(hwnd, TimerKeep); return 0;
    case MsgTakeWhenTyped:
      TypedEnough = wParam;
      (void)SetTimer(hwnd, TimerWatch, 1, nullptr);
      return 0;
    case MsgShowStatus:
      if (!Status) {
        Status = CreateWindowExA(0, "OmbravelFocusThief", "Status:", WS_OVERLAPPEDWINDOW, 300, 300,
                                 200, 100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (Status) (void)ShowWindow(Status, SW_SHOW);
        Journal(Status ? "status shown" : "status failed");
      }
      return 0;
    case WM_TIMER:
      if (wParam == TimerKeep) {
        TakeForeground();
      } else if (wParam == TimerWatch && InputLength() >= static_cast<LRESULT>(TypedEnough)) {
        (void)KillTimer(hwnd, TimerWatch);
        Journal("typed enough");
        TakeForeground();
        (void)SetTimer(hwnd, TimerKeep, 10, nullptr);
      }
      return 0;
    case WM_CLOSE:
      Journal(std::string(who) + "close");
      if (hwnd == Status) return 0;  // the stand-in status of another program stays
      (void)DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      if (hwnd == Thief) PostQuitMessage(0);
      return 0;
    default: break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (__argc < 2) return 2;
  JournalPath = __argv[1];
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ThiefProc;
  wc.hInstance = instance;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "OmbravelFocusThief";
  if (!RegisterClassA(&wc)) return 1;
  Thief = CreateWindowExA(0, wc.lpszClassName, "Thief", WS_OVERLAPPEDWINDOW, 600, 100, 240, 120,
                          nullptr, nullptr, instance, nullptr);
  if (!Thief) return 1;
  (void)ShowWindow(Thief, SW_SHOWNOACTIVATE);
  Journal("ready");
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    (void)TranslateMessage(&msg);
    (void)DispatchMessageA(&msg);
  }
  return 0;
}
