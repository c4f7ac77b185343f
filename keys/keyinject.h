#pragma once
// Key event injection: one key of a key text becomes keyboard events on a TKeyboard.
#include <cstdint>
#include <string>

#include "keys/keyboard.h"
#include "rtl/errors.h"

constexpr uint8_t VkShift = 0x10;
constexpr uint8_t VkControl = 0x11;
constexpr uint8_t VkMenu = 0x12;
constexpr uint8_t VkReturn = 0x0D;
constexpr uint8_t VkNumLock = 0x90;

// keybd_event flags.
constexpr uint32_t KeyEventExtended = 0x1;
constexpr uint32_t KeyEventKeyUp = 0x2;

// Keys sent with the extended-key flag: PageUp, PageDown, End, Home, the four arrows, Insert
// and Delete. Nothing else (Enter is not).
bool IsExtendedKey(uint8_t vkey);

// One event, then (with pumpAfterEach) the program's pending keyboard messages.
void PostKeyEvent(TKeyboard& kb, bool pumpAfterEach, uint8_t vkey, uint8_t scan, uint32_t flags);
// count times key-down (and key-up when withKeyUp). NumLock sends nothing: it flips the
// thread's NumLock toggle instead, whatever count and withKeyUp are.
void PressKey(TKeyboard& kb, bool pumpAfterEach, uint8_t vkey, uint16_t count, bool withKeyUp);
// One key-up.
void ReleaseKey(TKeyboard& kb, bool pumpAfterEach, uint8_t vkey);
// The key of key's low byte count times, with the modifiers of its shift bits pressed before
// (Shift, Ctrl, Alt) and released after, in the same order.
void TapKey(TKeyboard& kb, bool pumpAfterEach, TKeyWithShift key, uint16_t count);

// A character of a key text that is no character of the code page: nothing of it was sent.
class ECharNotTyped : public Exception {
public:
  explicit ECharNotTyped(const std::string& bytes);
};

// Types the character ch (its bytes in the code page, as CharBytes cuts them) count times:
// with its key in the current layout and the modifiers that key needs, or, where the layout
// has none or only a dead key, as that very character (a character event down and up; two,
// a surrogate pair, for a character beyond U+FFFF). Raises ECharNotTyped when ch is no
// character of the code page.
void TypeChar(TKeyboard& kb, bool pumpAfterEach, const std::string& ch, uint16_t count);

// What one call of PlayKeys holds.
struct TModifierState {
  bool GroupOpen = false;
  bool ShiftHeld = false;
  bool CtrlHeld = false;
  bool AltHeld = false;
  bool PumpAfterEach = false;
};

// Releases the held modifiers (Shift, Ctrl, Alt) unless a group is open.
void ReleaseModifiers(TKeyboard& kb, TModifierState& state);
