// The system keyboard: TKeyboard over user32, standard output for reports, and PlayKeys on
// them.
#include "keys/keyboard_win32.h"

#include "keys/sndkey32.h"
#include "rtl/errors.h"
#include "rtl/strconv_win32.h"
#include "rtl/sysutils_win32.h"

namespace {

// The keyboard message range pumped after each event: WM_KEYDOWN (0x0100) to 0x0108. Newer
// headers end WM_KEYLAST at 0x0109 (WM_UNICHAR), which stays queued here.
constexpr UINT FirstKeyMessage = 0x0100;
constexpr UINT LastKeyMessage = 0x0108;

// ToUnicodeEx: answer without changing the keyboard's state.
constexpr UINT DontChangeKeyboardState = 0x4;

// The runtime's error for output to a file that is not open.
constexpr int FileNotOpen = 103;

class TSystemKeyboard : public TKeyboard {
public:
  explicit TSystemKeyboard(TSendInput send) : FSend(send) {}

  bool KeyEvent(uint8_t vkey, uint8_t scan, uint32_t flags) override {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vkey;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    return Send(input);
  }

  bool CharEvent(uint16_t ch, bool keyUp) override {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = ch;
    input.ki.dwFlags = KEYEVENTF_UNICODE | (keyUp ? KEYEVENTF_KEYUP : 0);
    return Send(input);
  }

  std::string RefusalText() override {
    return "error " + std::to_string(FRefusal) + ": " + SystemErrorText(FRefusal);
  }

  void PumpKeyboardMessages() override {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, FirstKeyMessage, LastKeyMessage, PM_REMOVE)) {
      // Whether a character message was made, and what the window procedure answered,
      // changes nothing here.
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }

  uint8_t ScanCodeOf(uint8_t vkey) override {
    return static_cast<uint8_t>(MapVirtualKeyA(vkey, 0) & 0xFF);
  }

  TKeyWithShift KeyForChar(char c) override { return static_cast<uint16_t>(VkKeyScanA(c)); }

  int16_t KeyStateOf(uint8_t vkey) override { return GetKeyState(vkey); }

  bool ReadKeyboardState(uint8_t state[256]) override { return GetKeyboardState(state) != 0; }

  bool WriteKeyboardState(const uint8_t state[256]) override {
    // SetKeyboardState takes a non-const pointer but does not write through it.
    return SetKeyboardState(const_cast<uint8_t*>(state)) != 0;
  }

  const TCodePage& CodePage() override { return AnsiCodePage(); }

  bool IsDeadKey(TKeyWithShift key) override {
    const UINT vkey = key & 0xFF;
    const unsigned shift = (key >> 8) & 7;
    const HKL layout = GetKeyboardLayout(0);
    // Unshifted, the layout's character of the key says it with its top bit.
    if (shift == 0) return (MapVirtualKeyExW(vkey, MAPVK_VK_TO_CHAR, layout) & 0x80000000u) != 0;
    BYTE state[256] = {};
    if (shift & 1) state[VK_SHIFT] = 0x80;
    if (shift & 2) state[VK_CONTROL] = 0x80;
    if (shift & 4) state[VK_MENU] = 0x80;
    const UINT scan = MapVirtualKeyExW(vkey, MAPVK_VK_TO_VSC, layout);
    WCHAR chars[8];
    // Flag 4: the keyboard's state is left as it is (Windows 10 1607 and later).
    if (ToUnicodeEx(vkey, scan, state, chars, 8, DontChangeKeyboardState, layout) >= 0)
      return false;
    // Where the flag is not known, the dead key is now pending: the same key once more
    // types it and leaves nothing pending.
    (void)ToUnicodeEx(vkey, scan, state, chars, 8, DontChangeKeyboardState, layout);
    return true;
  }

private:
  // One event; false (and the reason kept) when the system took none.
  bool Send(INPUT& input) {
    SetLastError(NO_ERROR);
    if (FSend(1, &input, sizeof input) == 1) return true;
    FRefusal = GetLastError();
    return false;
  }

  TSendInput FSend;
  DWORD FRefusal = NO_ERROR;
};

class TStandardOutput : public TReportSink {
public:
  void WriteLine(const std::string& line) override {
    WriteReportLine(GetStdHandle(STD_OUTPUT_HANDLE), line);
  }
};

}  // namespace

void WriteReportLine(HANDLE out, const std::string& line) {
  if (out == nullptr || out == INVALID_HANDLE_VALUE) throw MakeInOutError(FileNotOpen);
  SetLastError(NO_ERROR);
  if (GetFileType(out) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
    throw MakeInOutError(FileNotOpen);
  size_t done = 0;
  while (done < line.size()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(line.size() - done);
    if (!WriteFile(out, line.data() + done, chunk, &written, nullptr) || written == 0)
      throw MakeInOutError(static_cast<int>(GetLastError()));
    done += written;
  }
}

TKeyboard& SystemKeyboard() {
  static TSystemKeyboard keyboard(SendInput);
  return keyboard;
}

std::unique_ptr<TKeyboard> MakeSystemKeyboard(TSendInput send) {
  return std::make_unique<TSystemKeyboard>(send);
}

TReportSink& StandardOutput() {
  static TStandardOutput output;
  return output;
}

bool PlayKeys(const char* text, bool pumpAfterEach) {
  return PlayKeys(SystemKeyboard(), StandardOutput(), text, pumpAfterEach);
}
