// Finding a top-level window by title or title masks and bringing it to the front.
#include <windows.h>

#include <exception>
#include <string>

#include "keys/sndkey32.h"
#include "keys/syscommand_win32.h"

namespace {

// The last window found: cleared by every ActivateWindow, set when a window is found (by the
// title lookup or from inside the enumeration).
HWND LastWindowFound = nullptr;

// Titles are read into 80 bytes, so at most 79 characters of a title are compared.
constexpr int TitleBufferSize = 80;

struct TEnumRequest {
  const char* MaskList;
  bool Failed;
};

BOOL CALLBACK FindByMask(HWND window, LPARAM param) {
  auto* request = reinterpret_cast<TEnumRequest*>(param);
  char title[TitleBufferSize] = {};
  // A title that cannot be read leaves the buffer empty: the window counts as untitled.
  int length = GetWindowTextA(window, title, TitleBufferSize);
  if (length < 0) length = 0;
  try {
    if (TitleMatchesMaskList(std::string(title, static_cast<size_t>(length)), request->MaskList)) {
      LastWindowFound = window;
      return FALSE;
    }
  } catch (const std::exception&) {
    // No error may unwind through the system's enumeration: stop it and fail the lookup.
    request->Failed = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

bool ActivateWindow(const char* title) {
  if (title == nullptr) title = "";
  LastWindowFound = FindWindowA(nullptr, title);
  if (LastWindowFound == nullptr) {
    TEnumRequest request{title, false};
    // EnumWindows also reports false when the callback stops it early, so its result tells
    // nothing the request does not.
    EnumWindows(FindByMask, reinterpret_cast<LPARAM>(&request));
    if (request.Failed) {
      LastWindowFound = nullptr;
      return false;
    }
  }
  if (LastWindowFound == nullptr) return false;
  HWND window = LastWindowFound;
  SendSysCommand(window, SC_HOTKEY);
  SendSysCommand(window, SC_RESTORE);
  return true;
}
