// The injection primitives on their own, and the name table and report prefixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "keys/keyinject.h"
#include "keys/sndkey32.h"
#include "tests/unit/keys/recording_keyboard.h"

namespace {

// The low byte of Key is the virtual key; 0x100 adds Shift, 0x200 Ctrl and 0x400 Alt. 0x641 is
// thus Ctrl+Alt+A.
struct TTapCase {
  TKeyWithShift Key;
  uint16_t Count;
  const char* Events;
};

// In Events, "+x" marks an extended key. Modifiers go down once before all repeats and come up
// once after them, in the order they went down.
const TTapCase TapCases[] = {
    {0x141, 3, "Shift:dn A:dn A:up A:dn A:up A:dn A:up Shift:up"},
    {0x28, 1, "Down:dn+x Down:up+x"},
    {0x0D, 1, "Enter:dn Enter:up"},
    {0x741, 1, "Shift:dn Ctrl:dn Alt:dn A:dn A:up Shift:up Ctrl:up Alt:up"},  // same order
    {0x641, 0, "Ctrl:dn Alt:dn Ctrl:up Alt:up"},  // count 0: only the modifiers
    {0xF841, 1, "A:dn A:up"},                     // other shift bits are ignored
    {0x2D, 2, "Ins:dn+x Ins:up+x Ins:dn+x Ins:up+x"},
    {0x12E, 1, "Shift:dn Del:dn+x Del:up+x Shift:up"},
    {0x2C, 1, "x2C:dn x2C:up"},  // print screen is not an extended key here
};

TEST(TapKey, ModifiersAroundRepeatedKey) {
  for (const TTapCase& c : TapCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Key << " x" << c.Count);
    TRecordingKeyboard kb;
    TapKey(kb, false, c.Key, c.Count);
    EXPECT_EQ(kb.EventText(), c.Events);
  }
}

TEST(ExtendedKeys, ExactlyTheNavigationBlock) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int vk = 0; vk < 256; ++vk) {
    bool expected = (vk >= 0x21 && vk <= 0x28) || vk == 0x2D || vk == 0x2E;
    EXPECT_EQ(IsExtendedKey(static_cast<uint8_t>(vk)), expected) << std::hex << vk;
  }
}

TEST(PressKey, WithoutKeyUpAndRelease) {
  TRecordingKeyboard kb;
  // With false as the last argument no key-up is sent, so Shift stays down until ReleaseKey.
  PressKey(kb, true, 0x10, 1, false);
  PressKey(kb, true, 0x25, 2, false);
  ReleaseKey(kb, true, 0x10);
  EXPECT_EQ(kb.EventText(), "Shift:dn Left:dn+x Left:dn+x Shift:up");
  // One pump for each of the four events.
  EXPECT_EQ(kb.Pumps, 4);
}

TEST(PressKey, NumLockFlipsToggleWhateverTheCount) {
  for (uint16_t count : {0, 1, 3}) {
    for (uint8_t before : {0, 1, 0x81}) {
      SCOPED_TRACE(testing::Message() << count << " " << int(before));
      TRecordingKeyboard kb;
      kb.KeyState[0x90] = before;
      kb.KeyState[0x14] = 1;  // other toggles stay as they are
      PressKey(kb, true, 0x90, count, true);
      // Only the lowest bit, the toggle, flips: 0x81 becomes 0x80 and keeps its high bit. Counts 0
      // and 3 both flip it exactly once.
      EXPECT_EQ(kb.KeyState[0x90], before ^ 1);
      EXPECT_EQ(kb.KeyState[0x14], 1);
      // Num Lock is switched through the key state alone, without a key event.
      EXPECT_TRUE(kb.Events.empty());
    }
  }
}

TEST(ReleaseModifiers, WaitsForTheGroupAndReleasesInOrder) {
  TRecordingKeyboard kb;
  TModifierState state;
  state.ShiftHeld = state.CtrlHeld = state.AltHeld = true;
  // An open group still needs its modifiers for the keys to come, so the first call must neither
  // send events nor clear the flags.
  state.GroupOpen = true;
  ReleaseModifiers(kb, state);
  EXPECT_TRUE(kb.Events.empty());
  EXPECT_TRUE(state.ShiftHeld && state.CtrlHeld && state.AltHeld);
  state.GroupOpen = false;
  ReleaseModifiers(kb, state);
  EXPECT_EQ(kb.EventText(), "Shift:up Ctrl:up Alt:up");
  EXPECT_FALSE(state.ShiftHeld || state.CtrlHeld || state.AltHeld);
  ReleaseModifiers(kb, state);
  // The flags were cleared by the call before, so a repeated call sends no second key-up.
  EXPECT_EQ(kb.Events.size(), 3u);
}

TEST(LookupKeyName, KnowsExactlyTheNamesOfTheLanguage) {
  std::map<std::string, TKeyWithShift> names = {
      {"BACKSPACE", 0x08}, {"BKSP", 0x08},    {"BS", 0x08},       {"BREAK", 0x03},
      {"CAPSLOCK", 0x14},  {"CLEAR", 0x0C},   {"DEL", 0x2E},      {"DELETE", 0x2E},
      {"DOWN", 0x28},      {"END", 0x23},     {"ENTER", 0x0D},    {"ESC", 0x1B},
      {"ESCAPE", 0x1B},    {"HELP", 0x2F},    {"HOME", 0x24},     {"INS", 0x2D},
      {"LEFT", 0x25},      {"NUMLOCK", 0x90}, {"PGDN", 0x22},     {"PGUP", 0x21},
      {"PRTSC", 0x2A},     {"RIGHT", 0x27},   {"SCROLLLOCK", 0x91}, {"TAB", 0x09},
      {"UP", 0x26}};
  for (int f = 1; f <= 16; ++f)
    names["F" + std::to_string(f)] = static_cast<TKeyWithShift>(0x6F + f);

  // No name more, none less, none twice: the sorted lists show which one when they differ.
  std::vector<std::string> known = KnownKeyNames();
  // The map yields its keys in sorted order, so the known names are sorted to match. They stay in
  // a vector, where a name listed twice would make the comparison fail.
  std::sort(known.begin(), known.end());
  std::vector<std::string> wanted;
  for (const auto& n : names) wanted.push_back(n.first);
  EXPECT_EQ(known, wanted);

  TRecordingKeyboard kb;
  for (const auto& n : names) EXPECT_EQ(LookupKeyName(kb.Output(), n.first), n.second) << n.first;
  EXPECT_TRUE(kb.Reports.empty());
}

TEST(LookupKeyName, UnknownNamesAreReported) {
  // Names must match exactly: lower case and a trailing space are refused, and F0 and F17 lie just
  // outside F1 to F16. Each refusal returns NoKey and adds one report.
  for (const char* name : {"INSERT", "SPACE", "PRINTSCREEN", "F17", "F0", "tab", "TAB ", ""}) {
    TRecordingKeyboard kb;
    EXPECT_EQ(LookupKeyName(kb.Output(), name), NoKey) << name;
    ASSERT_EQ(kb.Reports.size(), 1u) << name;
    EXPECT_EQ(kb.Reports[0], std::string("**ERROR: Invalid Key Name in \"") + name + "\"\r\n");
  }
}

TEST(ReportKeyError, PrefixByLevel) {
  // Levels up to 1 are warnings, 2 is an error, and 3 or more is fatal; -3 and 9 show that values
  // beyond the ends are accepted.
  const struct { int Level; const char* Line; } cases[] = {
      {-3, "WARNING: m\r\n"},  {0, "WARNING: m\r\n"},          {1, "WARNING: m\r\n"},
      {2, "**ERROR: m\r\n"},   {3, "**FATAL**ERROR: m\r\n"},   {9, "**FATAL**ERROR: m\r\n"}};
  for (auto c : cases) {
    TRecordingKeyboard kb;
    ReportKeyError(kb.Output(), c.Level, "m");
    ASSERT_EQ(kb.Reports.size(), 1u);
    EXPECT_EQ(kb.Reports[0], c.Line) << c.Level;
  }
}

}  // namespace

namespace {

TEST(TypeChar, ACharacterSentAsItselfIsPumpedAfterEachOfItsEvents) {
  TRecordingKeyboard kb;  // US: no key for é
  int pumpsAtUp = -1;
  kb.OnPump = [&] {
    // Notes the pump count at the first pump that sees both events. If both were sent before any
    // pumping, this would be 1 although the total would still be 2.
    if (kb.Events.size() == 2 && pumpsAtUp < 0) pumpsAtUp = kb.Pumps;
  };
  TypeChar(kb, true, "\xE9", 1);
  EXPECT_EQ(kb.EventText(), "U+00E9:dn U+00E9:up");
  EXPECT_EQ(kb.Pumps, 2);
  EXPECT_EQ(pumpsAtUp, 2);  // the second pump came after the second event
}

}  // namespace
