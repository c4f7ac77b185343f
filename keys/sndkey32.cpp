// The keystroke language: reads a key text and plays it through the injection primitives.
#include "keys/sndkey32.h"

#include "keys/keyinject.h"
#include "rtl/strutils.h"

namespace {

struct TKeyName {
  const char* Name;
  uint8_t VKey;
};

const TKeyName KeyNames[] = {
    {"BACKSPACE", 0x08}, {"BKSP", 0x08},    {"BS", 0x08},         {"BREAK", 0x03},
    {"CAPSLOCK", 0x14},  {"CLEAR", 0x0C},   {"DEL", 0x2E},        {"DELETE", 0x2E},
    {"DOWN", 0x28},      {"END", 0x23},     {"ENTER", 0x0D},      {"ESC", 0x1B},
    {"ESCAPE", 0x1B},    {"F1", 0x70},      {"F2", 0x71},         {"F3", 0x72},
    {"F4", 0x73},        {"F5", 0x74},      {"F6", 0x75},         {"F7", 0x76},
    {"F8", 0x77},        {"F9", 0x78},      {"F10", 0x79},        {"F11", 0x7A},
    {"F12", 0x7B},       {"F13", 0x7C},     {"F14", 0x7D},        {"F15", 0x7E},
    {"F16", 0x7F},       {"HELP", 0x2F},    {"HOME", 0x24},       {"INS", 0x2D},
    {"LEFT", 0x25},      {"NUMLOCK", 0x90}, {"PGDN", 0x22},       {"PGUP", 0x21},
    {"PRTSC", 0x2A},     {"RIGHT", 0x27},   {"SCROLLLOCK", 0x91}, {"TAB", 0x09},
    {"UP", 0x26},
};

// Only this many characters between braces count; the rest is dropped before the name and
// the count are told apart.
constexpr size_t MaxBraceText = 20;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The keyboard and the report sink of one PlayKeys call, and what it holds.
struct TPlayer {
  TKeyboard& Kb;
  TReportSink& Reports;
  TModifierState State;
};

// Sends the key of a brace form's name and count. Raises EConvertError for a bad count.
void PlayBraceForm(TPlayer& p, std::string inner) {
  uint16_t count = 1;
  size_t blank = inner.find(' ');
  if (blank != std::string::npos) {
    // Stored modulo 65536: -1 repeats 65535 times, 0 sends nothing.
    count = static_cast<uint16_t>(StrToInt(inner.substr(blank + 1)));
    inner.erase(blank);
  }
  if (inner.size() == 1) {
    // A one-character name is that character, typed as a plain one.
    TypeChar(p.Kb, p.State.PumpAfterEach, inner, count);
    ReleaseModifiers(p.Kb, p.State);
    return;
  }
  TKeyWithShift key = LookupKeyName(p.Reports, inner);
  if (key == NoKey) return;
  TapKey(p.Kb, p.State.PumpAfterEach, key, count);
  ReleaseModifiers(p.Kb, p.State);
}

// Types a character of the text, then lets go of what was held for it.
void PlayChar(TPlayer& p, const std::string& ch) {
  TypeChar(p.Kb, p.State.PumpAfterEach, ch, 1);
  ReleaseModifiers(p.Kb, p.State);
}

// Plays text from the start; the caller releases what is left held. False on an unclosed
// brace.
bool PlayText(TPlayer& p, const std::string& text) {
  TKeyboard& kb = p.Kb;
  TModifierState& state = p.State;
  const bool pump = state.PumpAfterEach;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // A character of more than one byte is never one of the language's: its later bytes
    // (a backslash or "{" among them, in a double-byte code page) belong to it.
    const size_t bytes = kb.CodePage().CharBytes(text.data() + i, n - i);
    if (bytes > 1) {
      PlayChar(p, text.substr(i, bytes));
      i += bytes;
      continue;
    }
    char c = text[i];
    if (c == '+' || c == '^' || c == '%') {
      uint8_t vkey = c == '+' ? VkShift : c == '^' ? VkControl : VkMenu;
      (c == '+' ? state.ShiftHeld : c == '^' ? state.CtrlHeld : state.AltHeld) = true;
      PressKey(kb, pump, vkey, 1, false);
      ++i;
    } else if (c == '(') {
      state.GroupOpen = true;
      ++i;
    } else if (c == ')') {
      state.GroupOpen = false;
      ReleaseModifiers(kb, state);
      ++i;
    } else if (c == '~') {
      PressKey(kb, pump, VkReturn, 1, true);
      ReleaseModifiers(kb, state);
      ++i;
    } else if (c == '{' && i + 1 < n && text[i + 1] == '{') {
      // "{{}" types "{"; its third character is skipped without a look.
      PlayChar(p, "{");
      i += 3;
    } else if (c == '{') {
      size_t close = text.find('}', i + 1);
      if (close == std::string::npos) {
        ReportKeyError(p.Reports, 2, "No closing brace in " + Quoted(text));
        return false;
      }
      if (close + 1 < n && text[close + 1] == '}') {
        // "{...}}" types "}"; whatever stood between the braces is dropped.
        PlayChar(p, "}");
        i = close + 2;
      } else {
        std::string inner = UpperCaseAscii(text.substr(i + 1, close - i - 1).substr(0, MaxBraceText));
        i = close + 1;
        PlayBraceForm(p, inner);
      }
    } else {
      PlayChar(p, std::string(1, c));
      ++i;
    }
  }
  return true;
}

// Releases all that the text still holds, an open group's modifiers included.
void ReleaseEverythingHeld(TKeyboard& kb, TModifierState& state) {
  state.GroupOpen = false;
  ReleaseModifiers(kb, state);
}

}  // namespace

bool PlayKeys(TKeyboard& kb, TReportSink& reports, const char* text, bool pumpAfterEach) {
  TPlayer p{kb, reports, {}};
  p.State.PumpAfterEach = pumpAfterEach;
  if (text == nullptr || *text == '\0') return false;
  bool whole;
  try {
    whole = PlayText(p, text);
  } catch (...) {
    // A bad count or a report that cannot be written ends the text early: nothing it pressed
    // may stay down, then the error goes on to the caller.
    ReleaseEverythingHeld(kb, p.State);
    throw;
  }
  // At the end of the text, after an unclosed brace, and with a group never closed alike.
  ReleaseEverythingHeld(kb, p.State);
  return whole;
}

TKeyWithShift LookupKeyName(TReportSink& reports, const std::string& name) {
  for (const TKeyName& k : KeyNames)
    if (name == k.Name) return k.VKey;
  ReportKeyError(reports, 2, "Invalid Key Name in " + Quoted(name));
  return NoKey;
}

std::vector<std::string> KnownKeyNames() {
  std::vector<std::string> names;
  for (const TKeyName& k : KeyNames) names.push_back(k.Name);
  return names;
}

void ReportKeyError(TReportSink& reports, int level, const std::string& msg) {
  const char* prefix = level <= 1 ? "WARNING: " : level == 2 ? "**ERROR: " : "**FATAL**ERROR: ";
  reports.WriteLine(prefix + msg + "\r\n");
}
