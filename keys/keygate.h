#pragma once
// Keys that reach only the window they are meant for: a keyboard that asks a gate before every
// key-down, and stops the text at the first refusal without leaving any key down.
#include <cstdint>
#include <string>
#include <utility>

#include "keys/keyboard.h"
#include "rtl/errors.h"

// Asked before every key-down and character event; a key may be pressed only while it says so.
struct TKeyGate {
  virtual ~TKeyGate() = default;
  virtual bool MayPressKeys() = 0;
};

// The gate refused a key, or the system took none of a key's events: the rest of the text was
// not sent.
class EKeysWithheld : public Exception {
public:
  explicit EKeysWithheld(std::string refusal = std::string())
      : Exception("Keys withheld"), Refusal(std::move(refusal)) {}
  // Empty when the gate refused; else why the system took nothing ("error N: <text>").
  std::string Refusal;
};

// Passes events on to an inner keyboard while the gate allows key-downs. At the first refusal
// it releases every key it holds down (key-ups always go out, so nothing is left down), then
// raises EKeysWithheld. An event the system takes nothing of stops the text the same way, with
// the system's reason in the exception. A key pressed twice (a held Shift and a capital's own)
// is held until its second key-up. Key-ups of keys it does not hold, such as those of the release
// that follows a refusal, are dropped: they were sent already.
class TGuardedKeyboard : public TKeyboardFilter {
public:
  TGuardedKeyboard(TKeyboard& inner, TKeyGate& gate) : TKeyboardFilter(inner), FGate(gate) {}

  // True, or raises EKeysWithheld.
  bool KeyEvent(uint8_t vkey, uint8_t scan, uint32_t flags) override;
  bool CharEvent(uint16_t ch, bool keyUp) override;

private:
  struct TDownKey {
    uint8_t VKey;
    uint8_t Scan;
    uint32_t Flags;  // the extended flag it went down with
  };
  // Asks the gate; on a refusal lets go of everything held and raises EKeysWithheld.
  void Admit();
  // Lets go of everything held, then raises EKeysWithheld with refusal.
  [[noreturn]] void Withhold(const std::string& refusal);

  TKeyGate& FGate;
  TDownKey FDown[256] = {};
  int FPresses[256] = {};  // key-downs not yet matched by a key-up
  uint16_t FCharDown = 0;  // the character whose event went down and not yet up
};
