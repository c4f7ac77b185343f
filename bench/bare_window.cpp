// bare_window: the floor the benchmark holds Ombravel's start-up and memory against. A window
// program with nothing else in it: it shows a window of Ombravel's size, arms the same 100 ms
// timer on its first activation, writes one line to the file named on its command line when the
// timer fires, and stays until its window is closed.
//   bare_window FILE
#include <windows.h>

#include <cstdlib>

namespace {

constexpr UINT_PTR StartTimerId = 1;
constexpr UINT StartTimerInterval = 100;
constexpr char Line[] = "Program Started\r\n";

const char* OutputFile = nullptr;
bool Activated = false;

void WriteTheLine() {
  HANDLE h = CreateFileA(OutputFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;  // the benchmark sees no line and reports it
  DWORD written = 0;
  (void)WriteFile(h, Line, sizeof Line - 1, &written, nullptr);
  (void)CloseHandle(h);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !Activated) {
        Activated = true;
        // Without a timer the line is never written, which the benchmark reports.
        (void)SetTimer(hwnd, StartTimerId, StartTimerInterval, nullptr);
      }
      break;
    case WM_TIMER:
      if (wParam == StartTimerId) {
        (void)KillTimer(hwnd, StartTimerId);
        WriteTheLine();
        return 0;
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (__argc != 2) return 2;
  OutputFile = __argv[1];
  WNDCLASSA wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = "OmbravelBareWindow";
  if (!RegisterClassA(&wc)) return 1;
  HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "Bare window", WS_OVERLAPPEDWINDOW, 228, 202,
                              300, 153, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;
  (void)ShowWindow(hwnd, SW_SHOWNORMAL);
  (void)UpdateWindow(hwnd);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
