/*
 * Counts in FPresses the key-downs the inner keyboard took, less their key-ups, so that a refusal
 * can release just what is held. Key-downs ask the gate through Admit first; key-ups do not.
 * Refusals end in Withhold, which throws.
 */
#include "keys/keygate.h"

namespace {

constexpr uint32_t KeyUpFlag = 0x2;

}  // namespace

void TGuardedKeyboard::Withhold(const std::string& refusal) {
  // The releases are the best that can be done; one the system refuses changes nothing here.
  if (FCharDown != 0) {
    (void)FInner.CharEvent(FCharDown, true);
    FCharDown = 0;
  }
  for (int vkey = 0; vkey < 256; ++vkey) {
    if (FPresses[vkey] == 0) continue;
    const TDownKey& k = FDown[vkey];
    (void)FInner.KeyEvent(k.VKey, k.Scan, k.Flags | KeyUpFlag);
    // A key pressed twice gets one release here: its count goes from 2 straight to 0.
    FPresses[vkey] = 0;
  }
  throw EKeysWithheld(refusal);
}

void TGuardedKeyboard::Admit() {
  if (!FGate.MayPressKeys()) Withhold(std::string());
}

bool TGuardedKeyboard::KeyEvent(uint8_t vkey, uint8_t scan, uint32_t flags) {
  if (flags & KeyUpFlag) {
    if (FPresses[vkey] == 0) return true;
    // Lowered before sending, so that Withhold does not repeat a refused last key-up.
    --FPresses[vkey];
    if (!FInner.KeyEvent(vkey, scan, flags)) Withhold(FInner.RefusalText());
    return true;
  }
  Admit();
  if (!FInner.KeyEvent(vkey, scan, flags)) Withhold(FInner.RefusalText());
  FDown[vkey] = {vkey, scan, flags};
  ++FPresses[vkey];
  return true;
}

bool TGuardedKeyboard::CharEvent(uint16_t ch, bool keyUp) {
  if (keyUp) {
    if (FCharDown != ch) return true;
    FCharDown = 0;
    if (!FInner.CharEvent(ch, true)) Withhold(FInner.RefusalText());
    return true;
  }
  Admit();
  if (!FInner.CharEvent(ch, false)) Withhold(FInner.RefusalText());
  FCharDown = ch;
  return true;
}
