#pragma once
// The one seam between the keystroke language and the system's keyboard input. The system
// keyboard (keyboard_win32.cpp) calls user32; tests use a recording keyboard that keeps the
// 256-key state, so they can see every event and that no key is left down. No method bears
// the name of a Win32 macro, so every file sees the same struct whatever it includes first.
#include <cstdint>
#include <string>

#include "rtl/strconv.h"

// KeyWithShift: low byte virtual-key code, high byte shift bits (1 Shift, 2 Ctrl, 4 Alt).
using TKeyWithShift = uint16_t;
constexpr TKeyWithShift NoKey = 0xFFFF;

struct TKeyboard {
  virtual ~TKeyboard() = default;
  // One keyboard event (SendInput, the flags of keybd_event, extra information 0). False when
  // the system took nothing.
  virtual bool KeyEvent(uint8_t vkey, uint8_t scan, uint32_t flags) = 0;
  // One event of a character of its own rather than of a key (SendInput with
  // KEYEVENTF_UNICODE): down, or up when keyUp. False when the system took nothing.
  virtual bool CharEvent(uint16_t ch, bool keyUp) = 0;
  // Why the system took nothing at the last event it refused: "error N: <the system's text>".
  virtual std::string RefusalText() = 0;
  // Takes the program's own keyboard messages (0x0100 to 0x0108) out of its queue,
  // translates and dispatches them until none is left. Other messages stay queued.
  virtual void PumpKeyboardMessages() = 0;
  // The scan code of vkey (MapVirtualKeyA with map type 0, low 8 bits).
  virtual uint8_t ScanCodeOf(uint8_t vkey) = 0;
  // The key that types c in the current layout (VkKeyScanA); NoKey when there is none.
  virtual TKeyWithShift KeyForChar(char c) = 0;
  // GetKeyState(vkey).
  virtual int16_t KeyStateOf(uint8_t vkey) = 0;
  // GetKeyboardState / SetKeyboardState of the calling thread.
  virtual bool ReadKeyboardState(uint8_t state[256]) = 0;
  virtual bool WriteKeyboardState(const uint8_t state[256]) = 0;
  // The ANSI code page that key texts are written in.
  virtual const TCodePage& CodePage() = 0;
  // Whether key, with its shift state, is a dead key of the current layout: one that types
  // nothing itself but changes the character of the key after it.
  virtual bool IsDeadKey(TKeyWithShift key) = 0;
};

// A keyboard that passes every call on to another: a filter overrides only what it watches
// or changes.
class TKeyboardFilter : public TKeyboard {
public:
  explicit TKeyboardFilter(TKeyboard& inner) : FInner(inner) {}
  bool KeyEvent(uint8_t vkey, uint8_t scan, uint32_t flags) override {
    return FInner.KeyEvent(vkey, scan, flags);
  }
  bool CharEvent(uint16_t ch, bool keyUp) override { return FInner.CharEvent(ch, keyUp); }
  std::string RefusalText() override { return FInner.RefusalText(); }
  void PumpKeyboardMessages() override { FInner.PumpKeyboardMessages(); }
  uint8_t ScanCodeOf(uint8_t vkey) override { return FInner.ScanCodeOf(vkey); }
  TKeyWithShift KeyForChar(char c) override { return FInner.KeyForChar(c); }
  int16_t KeyStateOf(uint8_t vkey) override { return FInner.KeyStateOf(vkey); }
  bool ReadKeyboardState(uint8_t state[256]) override { return FInner.ReadKeyboardState(state); }
  bool WriteKeyboardState(const uint8_t state[256]) override {
    return FInner.WriteKeyboardState(state);
  }
  const TCodePage& CodePage() override { return FInner.CodePage(); }
  bool IsDeadKey(TKeyWithShift key) override { return FInner.IsDeadKey(key); }

protected:
  TKeyboard& FInner;
};

// Where the keystroke language writes its report lines: standard output in the program.
struct TReportSink {
  virtual ~TReportSink() = default;
  // One finished line, CR LF included. May raise EInOutError.
  virtual void WriteLine(const std::string& line) = 0;
};
