/*
 * Stands in for a real keyboard so tests can compare what was sent as plain text. Each key or
 * character event is stored raw, formatted into the journal at once, and applied to a 256-entry
 * key state that later queries read back. Report lines join the same journal, which keeps their
 * order relative to the events. Layout and scan-code tables are built once and shared, while the
 * recorded data belongs to each keyboard. The typed text is worked out afterwards by replaying the
 * stored events through the inverted layout.
 */
#include "tests/unit/keys/recording_keyboard.h"

#include <cstdio>

#include "rtl/errors.h"

namespace {

// VkKeyScanA of the US layout for the printable characters and a few controls.
std::map<char, uint16_t> UsLayout() {
  // The low byte of an entry is the virtual key and the high byte the shift state (1 Shift, 2
  // Ctrl, 4 Alt), so 'a' gives 0x41 and 'A' gives 0x141.
  std::map<char, uint16_t> m;
  for (char c = 'a'; c <= 'z'; ++c) m[c] = static_cast<uint16_t>(c - 'a' + 0x41);
  for (char c = 'A'; c <= 'Z'; ++c) m[c] = static_cast<uint16_t>(0x100 | (c - 'A' + 0x41));
  for (char c = '0'; c <= '9'; ++c) m[c] = static_cast<uint16_t>(c);
  const char* shiftedDigits = ")!@#$%^&*(";
  // The position in the string is the digit: '!' stands at 1 and becomes 0x131, Shift with the key
  // of '1'.
  for (int d = 0; d < 10; ++d) m[shiftedDigits[d]] = static_cast<uint16_t>(0x130 + d);
  const struct { char plain, shifted; uint8_t vk; } punct[] = {
      {';', ':', 0xBA}, {'=', '+', 0xBB}, {',', '<', 0xBC}, {'-', '_', 0xBD},
      {'.', '>', 0xBE}, {'/', '?', 0xBF}, {'`', '~', 0xC0}, {'[', '{', 0xDB},
      {'\\', '|', 0xDC}, {']', '}', 0xDD}, {'\'', '"', 0xDE}};
  for (auto p : punct) {
    m[p.plain] = p.vk;
    m[p.shifted] = static_cast<uint16_t>(0x100 | p.vk);
  }
  m[' '] = 0x20;
  m['\t'] = 0x09;
  m['\r'] = 0x0D;
  m['\b'] = 0x08;
  return m;
}

// A German layout as VkKeyScanA answers it in code page 1252: AltGr is Ctrl+Alt (shift bits
// 6), accents are dead keys (so é has no key of its own), and ß, ä, ö, ü have keys.
std::map<char, uint16_t> GermanLayout() {
  std::map<char, uint16_t> m;
  for (char c = 'a'; c <= 'z'; ++c) m[c] = static_cast<uint16_t>(c - 'a' + 0x41);
  for (char c = 'A'; c <= 'Z'; ++c) m[c] = static_cast<uint16_t>(0x100 | (c - 'A' + 0x41));
  for (char c = '0'; c <= '9'; ++c) m[c] = static_cast<uint16_t>(c);
  const char* shiftedDigits = "=!\"\xA7$%&/()";  // Shift with 0, 1, ..., 9
  for (int d = 0; d < 10; ++d) m[shiftedDigits[d]] = static_cast<uint16_t>(0x130 + d);
  // Keys are written with their shift state included: 0x637 for '{' is Ctrl+Alt (2 + 4) with the
  // key 0x37, the digit 7.
  const struct { char c; uint16_t key; } keys[] = {
      {'\xDF', 0xDB}, {'?', 0x1DB}, {'\\', 0x6DB}, {'\xFC', 0xBA}, {'\xDC', 0x1BA},
      {'+', 0xBB},    {'*', 0x1BB}, {'~', 0x6BB},   {'\xF6', 0xC0}, {'\xD6', 0x1C0},
      {'\xE4', 0xDE}, {'\xC4', 0x1DE}, {'#', 0xBF},  {'\'', 0x1BF}, {',', 0xBC},
      {';', 0x1BC},   {'.', 0xBE},  {':', 0x1BE},   {'-', 0xBD},    {'_', 0x1BD},
      {'<', 0xE2},    {'>', 0x1E2}, {'|', 0x6E2},   {'{', 0x637},   {'[', 0x638},
      {']', 0x639},   {'}', 0x630}, {'@', 0x651},   {'\x80', 0x645}, {'\xB0', 0x1DC},
      {' ', 0x20},    {'\t', 0x09}, {'\r', 0x0D},   {'\b', 0x08}};
  for (auto k : keys) m[k.c] = k.key;
  // The accents, each on a dead key.
  m['^'] = 0xDC;
  m['\xB4'] = 0xDD;
  m['`'] = 0x1DD;
  return m;
}

// MapVirtualKeyA(vk, 0) of a standard keyboard.
std::map<uint8_t, uint8_t> ScanCodes() {
  std::map<uint8_t, uint8_t> m = {
      {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x10, 0x2A}, {0x11, 0x1D}, {0x12, 0x38},
      {0x14, 0x3A}, {0x1B, 0x01}, {0x20, 0x39}, {0x21, 0x49}, {0x22, 0x51}, {0x23, 0x4F},
      {0x24, 0x47}, {0x25, 0x4B}, {0x26, 0x48}, {0x27, 0x4D}, {0x28, 0x50}, {0x2D, 0x52},
      {0x2E, 0x53}, {0x90, 0x45}, {0x91, 0x46}, {0xBA, 0x27}, {0xBB, 0x0D}, {0xBC, 0x33},
      {0xBD, 0x0C}, {0xBE, 0x34}, {0xBF, 0x35}, {0xC0, 0x29}, {0xDB, 0x1A}, {0xDC, 0x2B},
      {0xDD, 0x1B}, {0xDE, 0x28}, {0x7A, 0x57}, {0x7B, 0x58}};
  // In the order A to Z, because scan codes follow the place of a key on the keyboard and not the
  // alphabet.
  const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                               0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                               0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) m[static_cast<uint8_t>(0x41 + i)] = letters[i];
  // The digit row runs 1 to 9 and then 0, so '1' gets 0x02, '9' gets 0x0A and '0' follows with
  // 0x0B.
  for (int d = 1; d <= 9; ++d) m[static_cast<uint8_t>('0' + d)] = static_cast<uint8_t>(1 + d);
  m['0'] = 0x0B;
  // Covers F1 to F10 (0x3B to 0x44); F11 and F12 do not continue that run and stand in the table
  // above.
  for (int f = 0; f < 10; ++f) m[static_cast<uint8_t>(0x70 + f)] = static_cast<uint8_t>(0x3B + f);
  return m;
}

// The tables are static, so the reference a keyboard keeps stays valid for its whole life.
// US-International shares the US table and differs only in its dead keys.
const std::map<char, uint16_t>& LayoutTable(TLayout layout) {
  static const std::map<char, uint16_t> us = UsLayout();
  static const std::map<char, uint16_t> german = GermanLayout();
  return layout == TLayout::German ? german : us;
}

// The dead keys of each layout, as key and shift state.
std::set<TKeyWithShift> DeadKeysOf(TLayout layout) {
  switch (layout) {
    case TLayout::UsInternational: return {0xDE, 0x1DE, 0xC0, 0x1C0, 0x136};  // ' " ` ~ ^
    case TLayout::German: return {0xDC, 0xDD, 0x1DD};                         // ^ ´ `
    default: return {};
  }
}

// What a dead key's accent and the character after it make; 0 when they make nothing.
char Combined(char accent, char c) {
  const struct {
    char accent, c, made;
  } made[] = {{'\'', 'e', '\xE9'}, {'\xB4', 'e', '\xE9'}, {'^', 'e', '\xEA'}, {'`', 'e', '\xE8'},
              {'~', 'n', '\xF1'},  {'"', 'u', '\xFC'},    {'^', 'a', '\xE2'}};
  for (auto m : made)
    if (m.accent == accent && m.c == c) return m.made;
  return 0;
}

const std::map<uint8_t, uint8_t>& Scans() {
  static const std::map<uint8_t, uint8_t> scans = ScanCodes();
  return scans;
}

std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
  return buf;
}

// Flag bits are 1 extended, 2 key up, 4 character event. Anything unexpected, such as an unknown
// flag or a scan code that differs from the table, is appended to the text, so a plain string
// comparison in a test fails on it.
std::string FormatEvent(const TRecordedEvent& e) {
  if (e.Flags & 4) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", e.Char);
    return std::string(buf) + ((e.Flags & 2) ? ":up" : ":dn") +
           (e.Flags & ~6u ? "?flags=" + Hex2(e.Flags) : "");
  }
  std::string s = VKeyName(e.VKey) + ((e.Flags & 2) ? ":up" : ":dn");
  if (e.Flags & 1) s += "+x";
  if (e.Flags & ~3u) s += "?flags=" + Hex2(e.Flags);
  auto scan = Scans().find(e.VKey);
  // A key the table lacks is expected to carry scan code 0, the same answer ScanCodeOf gives for
  // it.
  uint8_t expected = scan == Scans().end() ? 0 : scan->second;
  if (e.Scan != expected) s += "?scan=" + Hex2(e.Scan);
  return s;
}

}  // namespace

std::string VKeyName(uint8_t vkey) {
  // Virtual keys of letters and digits equal their ASCII codes, so the code itself is the name.
  if ((vkey >= 'A' && vkey <= 'Z') || (vkey >= '0' && vkey <= '9'))
    return std::string(1, static_cast<char>(vkey));
  if (vkey >= 0x70 && vkey <= 0x7F) return "F" + std::to_string(vkey - 0x70 + 1);
  switch (vkey) {
    case 0x03: return "Break";
    case 0x08: return "Back";
    case 0x09: return "Tab";
    case 0x0C: return "Clear";
    case 0x0D: return "Enter";
    case 0x10: return "Shift";
    case 0x11: return "Ctrl";
    case 0x12: return "Alt";
    case 0x14: return "Caps";
    case 0x1B: return "Esc";
    case 0x20: return "Space";
    case 0x21: return "PgUp";
    case 0x22: return "PgDn";
    case 0x23: return "End";
    case 0x24: return "Home";
    case 0x25: return "Left";
    case 0x26: return "Up";
    case 0x27: return "Right";
    case 0x28: return "Down";
    case 0x2A: return "Print";
    case 0x2D: return "Ins";
    case 0x2E: return "Del";
    case 0x2F: return "Help";
    case 0x91: return "Scroll";
    default: return "x" + Hex2(vkey);
  }
}

TRecordingKeyboard::TRecordingKeyboard(TLayout layout)
    : FLayout(LayoutTable(layout)), FDeadKeys(DeadKeysOf(layout)) {}

// A refused event returns before anything changes: no event, no journal item, no key state.
bool TRecordingKeyboard::KeyEvent(uint8_t vkey, uint8_t scan, uint32_t flags) {
  if (TakesNothing && TakesNothing()) return false;
  Events.push_back({vkey, scan, flags});
  JournalItems.push_back(FormatEvent(Events.back()));
  if (flags & 2) {
    KeyState[vkey] &= 0x7F;
  } else {
    // The old down bit must be tested before it is set below. Pressing a key already down leaves
    // its toggle alone; from 0, a press gives 0x81, the release 0x01 and the next press 0x80.
    if (!(KeyState[vkey] & 0x80)) KeyState[vkey] ^= 1;  // a fresh press flips the toggle
    KeyState[vkey] |= 0x80;
  }
  return true;
}

bool TRecordingKeyboard::CharEvent(uint16_t ch, bool keyUp) {
  if (TakesNothing && TakesNothing()) return false;
  // A character event comes as VK_PACKET, which is down while the character is.
  Events.push_back({0xE7, 0, keyUp ? 6u : 4u, ch});
  JournalItems.push_back(FormatEvent(Events.back()));
  if (keyUp)
    KeyState[0xE7] &= 0x7F;
  else
    KeyState[0xE7] |= 0x80;
  return true;
}

void TRecordingKeyboard::PumpKeyboardMessages() {
  // Counted before the handler runs, so the handler already sees its own pump in the number.
  ++Pumps;
  if (OnPump) OnPump();
}

uint8_t TRecordingKeyboard::ScanCodeOf(uint8_t vkey) {
  auto it = Scans().find(vkey);
  return it == Scans().end() ? 0 : it->second;
}

TKeyWithShift TRecordingKeyboard::KeyForChar(char c) {
  // Checked before the table, so a test can take away a key the layout does have.
  if (NoKeyFor.count(c)) return NoKey;
  auto it = FLayout.find(c);
  return it == FLayout.end() ? NoKey : it->second;
}

int16_t TRecordingKeyboard::KeyStateOf(uint8_t vkey) {
  uint8_t s = KeyState[vkey];
  // Bit 15 tells that the key is down and bit 0 is the toggle: a state of 0x81 gives 0xFF81, which
  // is negative as a signed value.
  return static_cast<int16_t>(((s & 0x80) ? 0xFF80 : 0) | (s & 1));
}

bool TRecordingKeyboard::ReadKeyboardState(uint8_t state[256]) {
  if (KeyboardStateReadFails) return false;
  for (int i = 0; i < 256; ++i) state[i] = KeyState[i];
  return true;
}

bool TRecordingKeyboard::WriteKeyboardState(const uint8_t state[256]) {
  // Writing replaces all 256 entries, down bits included, but records no event; this counter is
  // the trace it leaves besides the state.
  ++KeyboardStateWrites;
  for (int i = 0; i < 256; ++i) KeyState[i] = state[i];
  return true;
}

void TRecordingKeyboard::TOutput::WriteLine(const std::string& line) {
  // Thrown before the line is stored, so a failed report shows up neither in Reports nor in the
  // journal.
  if (FKb.StdOutFails) throw MakeInOutError(103);
  FKb.Reports.push_back(line);
  std::string shown = line;
  if (shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "\r\n") == 0) shown.resize(shown.size() - 2);
  FKb.JournalItems.push_back("report[" + shown + "]");
}

std::string TRecordingKeyboard::TypedText() const {
  // The inverse of the layout: key and shift bits to character.
  std::map<uint16_t, char> chars;
  // Were two characters to share a key and shift state, emplace would keep the first one in map
  // order.
  for (const auto& entry : FLayout) chars.emplace(entry.second, entry.first);
  bool down[256] = {};
  std::string typed;
  char accent = 0;  // the dead key's, waiting for the next character
  // Adds one character, settling a waiting accent first: ' and e become one é, while ^ and 1 make
  // nothing together and are added as both characters.
  auto type = [&typed, &accent](char c) {
    if (accent == 0) {
      typed += c;
      return;
    }
    const char made = Combined(accent, c);
    typed += made != 0 ? std::string(1, made) : std::string(1, accent) + c;
    accent = 0;
  };
  for (const TRecordedEvent& e : Events) {
    const bool up = (e.Flags & 2) != 0;
    // Character events bypass the layout and the modifiers but still go through the accent step,
    // so one right after a dead key can be joined with it.
    if (e.Flags & 4) {
      if (!up) type(UnicodeToCp1252(e.Char));
      continue;
    }
    if (!up && e.VKey != 0x10 && e.VKey != 0x11 && e.VKey != 0x12) {
      // Modifiers are tracked from the events replayed so far, since KeyState only holds the state
      // after the last one. With Shift down, key 0x42 looks up 0x142 and finds 'B'.
      const uint16_t shift = (down[0x10] ? 1 : 0) | (down[0x11] ? 2 : 0) | (down[0x12] ? 4 : 0);
      const uint16_t key = static_cast<uint16_t>(shift << 8 | e.VKey);
      auto it = chars.find(key);
      // Enter, Tab and Backspace have layout entries but count as typing no character.
      if (it != chars.end() && it->first != 0x0D && it->first != 0x09 && it->first != 0x08) {
        // Only the first dead key waits. A second one is typed as the character after it, so ^
        // pressed twice gives "^^".
        if (FDeadKeys.count(key) && accent == 0)
          accent = it->second;
        else
          type(it->second);
      }
    }
    // Updated after the lookup and for releases too, so a modifier counts from the event after its
    // press until its release.
    down[e.VKey] = !up;
  }
  // A dead key with nothing after it still shows its accent.
  if (accent != 0) typed += accent;
  return typed;
}

// Formats Events anew on each call, so clearing Events empties this text while the journal keeps
// its items.
std::string TRecordingKeyboard::EventText() const {
  std::string s;
  for (const TRecordedEvent& e : Events) s += (s.empty() ? "" : " ") + FormatEvent(e);
  return s;
}

std::string TRecordingKeyboard::Journal() const {
  std::string s;
  for (const std::string& item : JournalItems) s += (s.empty() ? "" : " ") + item;
  return s;
}

// Reads the state and not the events, in ascending key order; a character event not yet released
// appears as 0xE7.
std::vector<int> TRecordingKeyboard::KeysDown() const {
  std::vector<int> down;
  for (int i = 0; i < 256; ++i)
    if (KeyState[i] & 0x80) down.push_back(i);
  return down;
}
