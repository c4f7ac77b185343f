#pragma once
// The one seam between the keystroke language and the system's keyboard input. The real
// keyboard (keyboard_win32.cpp) calls user32; tests use a recording keyboard that keeps the
// 256-key state, so they can see every event and that no key is left down.
#include <cstdint>
#include <string>

struct TKeyboard {
  virtual ~TKeyboard() = default;
  // One keyboard event (keybd_event with extra information 0).
  virtual void KeyEvent(uint8_t vkey, uint8_t scan, uint32_t flags) = 0;
  // Takes the program's own keyboard messages (0x0100 to 0x0108) out of its queue,
  // translates and dispatches them until none is left. Other messages stay queued.
  virtual void PumpKeyboardMessages() = 0;
  // MapVirtualKeyA(vkey, 0).
  virtual uint32_t MapVirtualKey(uint32_t vkey) = 0;
  // VkKeyScanA(c): KeyWithShift, 0xFFFF when the layout has no key for c.
  virtual uint16_t VkKeyScan(char c) = 0;
  // GetKeyState(vkey).
  virtual int16_t GetKeyState(int vkey) = 0;
  // GetKeyboardState / SetKeyboardState of the calling thread.
  virtual bool GetKeyboardState(uint8_t state[256]) = 0;
  virtual bool SetKeyboardState(const uint8_t state[256]) = 0;
  // Writes one finished report line (CR LF included) to standard output; raises
  // EInOutError 103 when the process has no usable standard output.
  virtual void WriteStdOut(const std::string& line) = 0;
};

#ifdef _WIN32
// The system keyboard of this process.
TKeyboard& SystemKeyboard();
#endif
