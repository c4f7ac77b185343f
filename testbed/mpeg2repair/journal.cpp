#include "journal.h"

#include <cstdio>

#include "rtl/scoped_win32.h"

static std::string journalPath;
static DWORD startTicks = 0;
static std::string textRun;        // characters typed since the last journal line
static std::string textRunControl; // the control they went to
static DWORD textRunTicks = 0;     // when the first of them came

static void WriteJournal(const std::string& event, DWORD ticks) {
  if (journalPath.empty()) return;
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%lu ", static_cast<unsigned long>(ticks - startTicks));
  std::string line = stamp + event + "\r\n";
  // Opened and closed for every line so a test can read it at any moment. A journal that
  // cannot be written loses the line: the stand-in has nowhere else to report it.
  TScopedHandle f(CreateFileA(journalPath.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.IsValid()) return;
  DWORD written = 0;
  (void)WriteFile(f.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void JournalOpen(const std::string& path) {
  journalPath = path;
  startTicks = GetTickCount();
}

void JournalFlushText() {
  if (textRun.empty()) return;
  std::string run = "text " + textRunControl + " " + textRun;
  textRun.clear();
  WriteJournal(run, textRunTicks);
}

void JournalLine(const std::string& event) {
  JournalFlushText();
  WriteJournal(event, GetTickCount());
}

static bool IsModifierKey(WPARAM vk) {
  switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU:
    case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL:
    case VK_LMENU: case VK_RMENU:
      return true;
    default:
      return false;
  }
}

// Keys that an edit field turns into a character of its text.
static bool IsCharacterKey(WPARAM vk) {
  return vk == VK_SPACE || vk == VK_PACKET || (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') ||
         (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE) || (vk >= VK_OEM_1 && vk <= VK_OEM_3) ||
         (vk >= VK_OEM_4 && vk <= VK_OEM_8) || vk == VK_OEM_102;
}

static std::string KeyName(WPARAM vk) {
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
  char name[8];
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
    std::snprintf(name, sizeof name, "%c", static_cast<char>(vk));
  else if (vk >= VK_F1 && vk <= VK_F24)
    std::snprintf(name, sizeof name, "F%u", static_cast<unsigned>(vk - VK_F1 + 1));
  else
    std::snprintf(name, sizeof name, "VK%02X", static_cast<unsigned>(vk & 0xFF));
  return name;
}

void JournalInput(const MSG& msg) {
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
    bool alt = (msg.lParam & (1L << 29)) != 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    if (IsModifierKey(msg.wParam)) return;
    if (IsEditField(msg.hwnd) && IsCharacterKey(msg.wParam) && !alt && !ctrl) return;
    std::string mods;
    if (shift) mods += '+';
    if (ctrl) mods += '^';
    if (alt) mods += '%';
    JournalLine("key " + mods + KeyName(msg.wParam) + " " + ControlName(msg.hwnd));
  } else if (msg.message == WM_CHAR) {
    char c = static_cast<char>(msg.wParam);
    if (!IsEditField(msg.hwnd) || static_cast<unsigned char>(c) < 0x20) return;
    std::string control = ControlName(msg.hwnd);
    if (!textRun.empty() && control != textRunControl) JournalFlushText();
    if (textRun.empty()) textRunTicks = GetTickCount();
    textRunControl = control;
    textRun += c;
  }
}
