#include "keys/keyinject.h"

bool IsExtendedKey(uint8_t vkey) {
  switch (vkey) {
    case 0x21:  // PageUp
    case 0x22:  // PageDown
    case 0x23:  // End
    case 0x24:  // Home
    case 0x25:  // Left
    case 0x26:  // Up
    case 0x27:  // Right
    case 0x28:  // Down
    case 0x2D:  // Insert
    case 0x2E:  // Delete
      return true;
    default:
      return false;
  }
}

void PostKeyEvent(TKeyboard& kb, bool pumpAfterEach, uint8_t vkey, uint8_t scan, uint32_t flags) {
  // A keyboard that must stop on a refused event (the guarded one) raises there itself.
  (void)kb.KeyEvent(vkey, scan, flags);
  if (pumpAfterEach) kb.PumpKeyboardMessages();
}

namespace {

void ToggleNumLock(TKeyboard& kb) {
  bool wasOn = (kb.KeyStateOf(VkNumLock) & 1) != 0;
  uint8_t state[256] = {};
  // Without the current state there is nothing sound to write back.
  if (!kb.ReadKeyboardState(state)) return;
  if (wasOn)
    state[VkNumLock] &= static_cast<uint8_t>(~1u);
  else
    state[VkNumLock] |= 1;
  // A refused write leaves the toggle as it was; there is nothing more to do about it.
  (void)kb.WriteKeyboardState(state);
}

void PostCharEvent(TKeyboard& kb, bool pumpAfterEach, uint16_t ch, bool keyUp) {
  (void)kb.CharEvent(ch, keyUp);
  if (pumpAfterEach) kb.PumpKeyboardMessages();
}

}  // namespace

void PressKey(TKeyboard& kb, bool pumpAfterEach, uint8_t vkey, uint16_t count, bool withKeyUp) {
  if (vkey == VkNumLock) {
    ToggleNumLock(kb);
    return;
  }
  uint8_t scan = kb.ScanCodeOf(vkey);
  uint32_t ext = IsExtendedKey(vkey) ? KeyEventExtended : 0;
  for (unsigned i = 0; i < count; ++i) {
    PostKeyEvent(kb, pumpAfterEach, vkey, scan, ext);
    if (withKeyUp) PostKeyEvent(kb, pumpAfterEach, vkey, scan, ext | KeyEventKeyUp);
  }
}

void ReleaseKey(TKeyboard& kb, bool pumpAfterEach, uint8_t vkey) {
  PostKeyEvent(kb, pumpAfterEach, vkey, kb.ScanCodeOf(vkey), KeyEventKeyUp);
}

void TapKey(TKeyboard& kb, bool pumpAfterEach, TKeyWithShift key, uint16_t count) {
  unsigned shift = key >> 8;
  if (shift & 1) PressKey(kb, pumpAfterEach, VkShift, 1, false);
  if (shift & 2) PressKey(kb, pumpAfterEach, VkControl, 1, false);
  if (shift & 4) PressKey(kb, pumpAfterEach, VkMenu, 1, false);
  PressKey(kb, pumpAfterEach, static_cast<uint8_t>(key & 0xFF), count, true);
  if (shift & 1) ReleaseKey(kb, pumpAfterEach, VkShift);
  if (shift & 2) ReleaseKey(kb, pumpAfterEach, VkControl);
  if (shift & 4) ReleaseKey(kb, pumpAfterEach, VkMenu);
}

void ReleaseModifiers(TKeyboard& kb, TModifierState& state) {
  if (state.GroupOpen) return;
  if (state.ShiftHeld) ReleaseKey(kb, state.PumpAfterEach, VkShift);
  if (state.CtrlHeld) ReleaseKey(kb, state.PumpAfterEach, VkControl);
  if (state.AltHeld) ReleaseKey(kb, state.PumpAfterEach, VkMenu);
  state.ShiftHeld = state.CtrlHeld = state.AltHeld = false;
}

ECharNotTyped::ECharNotTyped(const std::string& bytes)
    : Exception("A character of the text cannot be typed: the bytes " + HexBytes(bytes) +
                " are no character of the code page") {}

void TypeChar(TKeyboard& kb, bool pumpAfterEach, const std::string& ch, uint16_t count) {
  TWideText wide;
  if (ch.empty()) return;
  if (!kb.CodePage().ToUtf16(ch, wide) || wide.empty()) throw ECharNotTyped(ch);
  if (ch.size() == 1) {
    // A dead key would wait for the next key and type another character with it.
    const TKeyWithShift key = kb.KeyForChar(ch[0]);
    if (key != NoKey && !kb.IsDeadKey(key)) {
      TapKey(kb, pumpAfterEach, key, count);
      return;
    }
  }
  for (unsigned i = 0; i < count; ++i) {
    for (char16_t unit : wide) {
      PostCharEvent(kb, pumpAfterEach, static_cast<uint16_t>(unit), false);
      PostCharEvent(kb, pumpAfterEach, static_cast<uint16_t>(unit), true);
    }
  }
}
