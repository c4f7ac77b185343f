#include "keys/keygate.h"

namespace {

constexpr uint32_t KeyUpFlag = 0x2;

}  // namespace

void TGuardedKeyboard::Admit() {
  if (FGate.MayPressKeys()) return;
  if (FCharDown != 0) {
    FInner.CharEvent(FCharDown, true);
    FCharDown = 0;
  }
  for (int vkey = 0; vkey < 256; ++vkey) {
    if (FPresses[vkey] == 0) continue;
    const TDownKey& k = FDown[vkey];
    FInner.KeyEvent(k.VKey, k.Scan, k.Flags | KeyUpFlag);
    FPresses[vkey] = 0;
  }
  throw EKeysWithheld();
}

void TGuardedKeyboard::KeyEvent(uint8_t vkey, uint8_t scan, uint32_t flags) {
  if (flags & KeyUpFlag) {
    if (FPresses[vkey] == 0) return;
    --FPresses[vkey];
    FInner.KeyEvent(vkey, scan, flags);
    return;
  }
  Admit();
  FInner.KeyEvent(vkey, scan, flags);
  FDown[vkey] = {vkey, scan, flags};
  ++FPresses[vkey];
}

void TGuardedKeyboard::CharEvent(uint16_t ch, bool keyUp) {
  if (keyUp) {
    if (FCharDown != ch) return;
    FCharDown = 0;
    FInner.CharEvent(ch, true);
    return;
  }
  Admit();
  FInner.CharEvent(ch, false);
  FCharDown = ch;
}
