/*
 * Gives the keyboard tests real windows that write down what reaches them. The window procedure
 * turns key messages into short text items and keeps system commands in a record per window, which
 * tests read and clear through RecordOf. Input is only queued until a message loop runs, so the
 * helpers that create, focus or destroy windows finish by pumping. Windows and pumping must share
 * one thread, as the records have no lock.
 */
#include "tests/wine/keys/test_window.h"

#include <cstdio>
#include <map>

namespace keystest {
namespace {

std::map<HWND, TWindowRecord> Records;

// Left arrow down becomes "kd:25+x": the low byte of wParam in hex, then "+x" if bit 24 of lParam,
// the extended flag, is set.
void Add(HWND window, const char* kind, WPARAM wParam, LPARAM lParam) {
  char item[32];
  if (std::string(kind).find("ch") != std::string::npos)  // "ch"/"sch": the character
    std::snprintf(item, sizeof item, "%s:%c", kind, static_cast<char>(wParam));
  else
    std::snprintf(item, sizeof item, "%s:%02X%s", kind, static_cast<unsigned>(wParam & 0xFF),
                  (lParam & (1 << 24)) ? "+x" : "");
  std::string& keys = Records[window].Keys;
  if (!keys.empty()) keys += ' ';
  keys += item;
}

LRESULT CALLBACK TestWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KEYDOWN: Add(window, "kd", wParam, lParam); return 0;
    case WM_KEYUP: Add(window, "ku", wParam, lParam); return 0;
    // Returning 0 keeps Alt combinations from the default procedure, which would open menus or
    // close the window.
    case WM_SYSKEYDOWN: Add(window, "skd", wParam, lParam); return 0;
    case WM_SYSKEYUP: Add(window, "sku", wParam, lParam); return 0;
    case WM_CHAR: Add(window, "ch", wParam, lParam); return 0;
    case WM_SYSCHAR: Add(window, "sch", wParam, lParam); return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wParam itself, so they are masked off before
      // comparing.
      Records[window].SysCommands.push_back({wParam & 0xFFF0, lParam});
      if ((wParam & 0xFFF0) == SC_HOTKEY) {
        // For SC_HOTKEY, lParam carries the window to bring forward. SC_RESTORE goes on to the
        // default procedure.
        SetForegroundWindow(reinterpret_cast<HWND>(lParam));
        return 0;
      }
      break;
    default: break;
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

const char* ClassName() {
  static const char* name = [] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TestWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "OmbravelKeysTestWindow";
    RegisterClassA(&wc);
    return "OmbravelKeysTestWindow";
  }();
  return name;
}

}  // namespace

HWND CreateTestWindow(const std::string& title) {
  HWND window = CreateWindowExA(0, ClassName(), title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                100, 100, 400, 200, nullptr, nullptr, GetModuleHandleA(nullptr),
                                nullptr);
  // Starts a fresh record, dropping whatever arrived during creation.
  Records[window] = TWindowRecord{};
  PumpAll();
  return window;
}

TWindowRecord& RecordOf(HWND window) { return Records[window]; }

HWND CreateEditChild(HWND parent) {
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 380,
                              24, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  PumpAll();
  return edit;
}

void DestroyTestWindow(HWND window) {
  DestroyWindow(window);
  // Erased only after DestroyWindow, whose messages could still add to the record.
  Records.erase(window);
  PumpAll();
}

void FocusWindow(HWND window, HWND focus) {
  SetForegroundWindow(window);
  SetFocus(focus ? focus : window);
  PumpAll();
}

void PumpAll() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Posts the character message for a key-down; without it there would be no "ch" items.
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace keystest
