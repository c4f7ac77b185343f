#include "app/desktop_win32.h"

#include <windows.h>
#include <wtsapi32.h>

#include <vector>

#include "rtl/library_win32.h"

namespace {

// The desktop handle OpenInputDesktop gives, closed at the end.
class TScopedDesktop {
public:
  explicit TScopedDesktop(HDESK desk) : FDesk(desk) {}
  ~TScopedDesktop() {
    // The handle is null when OpenInputDesktop failed, and then there is nothing to close.
    if (FDesk) (void)CloseDesktop(FDesk);
  }
  // A copy would close the same handle a second time.
  TScopedDesktop(const TScopedDesktop&) = delete;
  TScopedDesktop& operator=(const TScopedDesktop&) = delete;
  HDESK Get() const { return FDesk; }

private:
  HDESK FDesk;
};

class TSystemDesktop : public TDesktop {
public:
  std::optional<uint32_t> SessionId() override {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return std::nullopt;
    return session;
  }

  std::optional<bool> WindowStationVisible() override {
    HWINSTA station = GetProcessWindowStation();  // not to be closed
    USEROBJECTFLAGS flags = {};
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
      return std::nullopt;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
  }

  // The session services are loaded for this look alone; without them there is no answer.
  std::optional<bool> SessionConnected() override {
    const TSystemLibrary wts(L"wtsapi32.dll");
    return SessionConnectedThrough(
        wts.Function<decltype(&WTSQuerySessionInformationA)>("WTSQuerySessionInformationA"),
        wts.Function<decltype(&WTSFreeMemory)>("WTSFreeMemory"));
  }

  std::optional<std::string> InputDesktopName() override {
    // Opening can be denied while a secure desktop has the input; the empty answer is then read as
    // locked by InputDesktopLocked.
    TScopedDesktop desk(OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS));
    if (!desk.Get()) return std::nullopt;
    // The first call has no buffer and is expected to fail; it only reports the size needed, in
    // bytes.
    DWORD needed = 0;
    (void)GetUserObjectInformationW(desk.Get(), UOI_NAME, nullptr, 0, &needed);
    if (needed == 0) return std::nullopt;
    // "Default" with its NUL takes 16 bytes, so 16 / 2 + 1 gives 9 characters. The extra one stays
    // zero and ends the loop below.
    std::vector<wchar_t> name(needed / sizeof(wchar_t) + 1, L'\0');
    if (!GetUserObjectInformationW(desk.Get(), UOI_NAME, name.data(),
                                   static_cast<DWORD>(name.size() * sizeof(wchar_t)), &needed))
      return std::nullopt;
    // Desktop names are plain ASCII ("Default", "Winlogon", "Screen-saver"); anything else is
    // not "Default" either way.
    std::string narrow;
    for (const wchar_t* p = name.data(); *p; ++p) narrow += *p < 0x80 ? static_cast<char>(*p) : '?';
    return narrow;
  }

  bool ScreenSaverRunning() override {
    BOOL running = FALSE;
    // Both the call and the flag it fills must be true, so a failed query counts as no screen
    // saver.
    return SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0) && running;
  }

  bool OwnWindowInFront() override {
    HWND front = GetForegroundWindow();
    DWORD pid = 0;
    // There may be no foreground window at all, for instance while activation is passing from one
    // window to another.
    if (!front || !GetWindowThreadProcessId(front, &pid)) return false;
    return pid == GetCurrentProcessId();
  }

  bool MouseButtonDown() override {
    // The high bit means the button is down now; the low bit, which may tell of an earlier press,
    // is ignored.
    for (int button : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON})
      if (GetAsyncKeyState(button) & 0x8000) return true;
    return false;
  }

  // ES_CONTINUOUS makes the request last until the next such call, and alone it withdraws it. The
  // state belongs to the calling thread, so on and off must come from the same one.
  void KeepAwake(bool on) override {
    // The previous state it answers is of no use here, and a refusal leaves nothing to do.
    (void)SetThreadExecutionState(on ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED
                                     : ES_CONTINUOUS);
  }
};

}  // namespace

std::optional<bool> SessionConnectedThrough(decltype(&WTSQuerySessionInformationA) query,
                                            decltype(&WTSFreeMemory) release) {
  // What the query gives must be freed by the release: without it, no query.
  if (!query || !release) return std::nullopt;
  LPSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSConnectState, &buffer, &bytes) ||
      !buffer)
    return std::nullopt;
  std::optional<bool> connected;
  if (bytes >= sizeof(WTS_CONNECTSTATE_CLASS))
    connected = *reinterpret_cast<WTS_CONNECTSTATE_CLASS*>(buffer) == WTSActive;
  release(buffer);
  return connected;
}

TDesktop& SystemDesktop() {
  // Made on the first call and kept until the program exits, so callers may hold the reference.
  static TSystemDesktop desktop;
  return desktop;
}
