#include "journal.h"

#include <cstdio>

#include "rtl/scoped_win32.h"
#include "testbed/mpeg2repair/journal_keys.h"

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
    JournalLine("key " + mods + JournalKeyName(msg.wParam) + " " + ControlName(msg.hwnd));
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
