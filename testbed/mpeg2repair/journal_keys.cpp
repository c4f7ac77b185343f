/*
 * Classifies virtual-key codes and names them from the code alone: no keyboard state is read, so
 * one code gives the same answer wherever it is asked.
 */
#include "testbed/mpeg2repair/journal_keys.h"

#include <cstdio>

bool IsModifierKey(WPARAM vk) {
  switch (vk) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU: return true;
    default: return false;
  }
}

// Digit and letter keys have the codes of their ASCII characters, hence the literals. VK_PACKET
// stands for an injected Unicode character, so it counts as well.
bool IsCharacterKey(WPARAM vk) {
  return vk == VK_SPACE || vk == VK_PACKET || (vk >= '0' && vk <= '9') ||
         (vk >= 'A' && vk <= 'Z') || (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE) ||
         (vk >= VK_OEM_1 && vk <= VK_OEM_3) || (vk >= VK_OEM_4 && vk <= VK_OEM_8) ||
         vk == VK_OEM_102;
}

std::string JournalKeyName(WPARAM vk) {
  switch (vk) {
    case VK_TAB: return "TAB";
    case VK_RETURN: return "ENTER";
    case VK_SPACE: return "SPACE";
    case VK_ESCAPE: return "ESC";
    case VK_BACK: return "BACKSPACE";
    case VK_DELETE: return "DELETE";
    case VK_INSERT: return "INSERT";
    case VK_HOME: return "HOME";
    case VK_END: return "END";
    case VK_PRIOR: return "PGUP";
    case VK_NEXT: return "PGDN";
    case VK_LEFT: return "LEFT";
    case VK_RIGHT: return "RIGHT";
    case VK_UP: return "UP";
    case VK_DOWN: return "DOWN";
    default: break;
  }
  // Room for seven characters and the terminator; the results built here take at most four, such
  // as F12 for VK_F12 or VKE7 for VK_PACKET (0xE7).
  char name[8];
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
    std::snprintf(name, sizeof name, "%c", static_cast<char>(vk));
  else if (vk >= VK_F1 && vk <= VK_F24)
    std::snprintf(name, sizeof name, "F%u", static_cast<unsigned>(vk - VK_F1 + 1));
  else
    std::snprintf(name, sizeof name, "VK%02X", static_cast<unsigned>(vk & 0xFF));
  return name;
}
