// Every character typed as itself: dead keys, double-byte and UTF-8 code pages, characters
// beyond U+FFFF, and a character that is none.
#include <gtest/gtest.h>

#include "keys/keyinject.h"
#include "keys/sndkey32.h"
#include "tests/unit/keys/recording_keyboard.h"

namespace {

// Plays text as the run types a path: escaped for the keyboard's code page.
bool PlayLiteral(TRecordingKeyboard& kb, const std::string& text) {
  const std::string escaped = EscapeKeyText(text, kb.CodePage());
  return PlayKeys(kb, kb.Output(), escaped.c_str(), true);
}

TEST(Typing, ACharacterOnADeadKeyGoesAsItself) {
  const struct {
    TLayout Layout;
    std::string Text;
    std::string Events;
  } cases[] = {
      {TLayout::UsInternational, "l'eau",
       "L:dn L:up U+0027:dn U+0027:up E:dn E:up A:dn A:up U:dn U:up"},
      {TLayout::UsInternational, "a^e", "A:dn A:up U+005E:dn U+005E:up E:dn E:up"},
      {TLayout::UsInternational, "~1", "U+007E:dn U+007E:up 1:dn 1:up"},
      {TLayout::UsInternational, "\"u`e",
       "U+0022:dn U+0022:up U:dn U:up U+0060:dn U+0060:up E:dn E:up"},
      {TLayout::German, "a^e", "A:dn A:up U+005E:dn U+005E:up E:dn E:up"},
      {TLayout::German,
       "\xB4"
       "e`e",
       "U+00B4:dn U+00B4:up E:dn E:up U+0060:dn U+0060:up E:dn E:up"},
      // The same characters on a layout where they are plain keys.
      {TLayout::Us, "l'e~1",
       "L:dn L:up xDE:dn xDE:up E:dn E:up Shift:dn xC0:dn xC0:up Shift:up 1:dn 1:up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TRecordingKeyboard kb(c.Layout);
    EXPECT_TRUE(PlayLiteral(kb, c.Text));
    EXPECT_EQ(kb.EventText(), c.Events);
    // What the window would show: a dead key would have joined the next character (léau).
    EXPECT_EQ(kb.TypedText(), c.Text);
    EXPECT_TRUE(kb.KeysDown().empty());
  }
}

TEST(Typing, TheRecordingLayoutJoinsADeadKeyWithTheNextCharacter) {
  // The check above relies on this: a tapped dead key changes what the next key types.
  TRecordingKeyboard kb(TLayout::UsInternational);
  TapKey(kb, false, 0xDE, 1);   // '
  TapKey(kb, false, 0x45, 1);   // e
  TapKey(kb, false, 0x136, 1);  // ^
  TapKey(kb, false, 0x31, 1);   // 1
  EXPECT_EQ(kb.TypedText(), "\xE9^1");
}

TEST(Typing, WholeCharactersOfADoubleByteCodePage) {
  const struct {
    std::string Text;  // code page 932
    std::string Events;
  } cases[] = {
      // 表 is 95 5C: its second byte is the backslash.
      {"C:\\\x95\x5C\\a.mpg",
       "Shift:dn C:dn C:up Shift:up Shift:dn xBA:dn xBA:up Shift:up xDC:dn xDC:up U+8868:dn "
       "U+8868:up xDC:dn xDC:up A:dn A:up xBE:dn xBE:up M:dn M:up P:dn P:up G:dn G:up"},
      // ソ is 83 5C as well; a backslash after it is a backslash.
      {"\x83\x5C\\", "U+30BD:dn U+30BD:up xDC:dn xDC:up"},
      // ボ (83 7B) and 本 (96 7B) end in "{", マ (83 7D) in "}": none is a brace of the language.
      {"\x83\x7B\x96\x7B\x83\x7D", "U+30DC:dn U+30DC:up U+672C:dn U+672C:up U+30DE:dn U+30DE:up"},
      // A half-width katakana is one byte.
      {"\xB1+", "U+FF71:dn U+FF71:up Shift:dn xBB:dn xBB:up Shift:up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TRecordingKeyboard kb;
    kb.Cp = &CodePage932();
    EXPECT_TRUE(PlayLiteral(kb, c.Text));
    EXPECT_EQ(kb.EventText(), c.Events);
    EXPECT_TRUE(kb.Reports.empty());
  }
  // Escaped byte by byte, the same text would break its characters apart.
  EXPECT_EQ(EscapeKeyText("\x83\x7B", CodePage932()), "\x83\x7B");
  EXPECT_EQ(EscapeKeyText("\x83\x7B"), "\x83{{}");
}

TEST(Typing, UtfEightCodePageAndCharactersBeyondTheBasicPlane) {
  TRecordingKeyboard kb;
  kb.Cp = &CodePageUtf8();
  // é (C3 A9), Ж (D0 96), and U+1F600 (F0 9F 98 80) as its surrogate pair.
  EXPECT_TRUE(PlayLiteral(kb, "\xC3\xA9\xD0\x96\xF0\x9F\x98\x80z"));
  EXPECT_EQ(kb.EventText(),
            "U+00E9:dn U+00E9:up U+0416:dn U+0416:up U+D83D:dn U+D83D:up U+DE00:dn U+DE00:up "
            "Z:dn Z:up");
}

TEST(Typing, ACharacterThatIsNoneStopsTheTextAndIsNamed) {
  const struct {
    const TCodePage* Cp;
    std::string Text;
    std::string Named;  // its bytes in the message
    std::string Typed;  // what went out before it
  } cases[] = {
      {&CodePage932(), "ab\x95", "95", "ab"},  // a lead byte with nothing after it
      {&CodePage932(),
       "a\x88\x9F"
       "b",
       "88 9F", "a"},                          // a pair the code page does not define
      {&CodePage932(), "+a\x80", "80", "A"},   // no character; Shift held is let go
      {&CodePageUtf8(), "a\x80z", "80", "a"},  // a stray continuation byte
      {&CodePageUtf8(), "\xC3(", "C3", ""},    // a lead byte without its continuation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Named);
    TRecordingKeyboard kb;
    kb.Cp = c.Cp;
    try {
      PlayKeys(kb, kb.Output(), c.Text.c_str(), true);
      ADD_FAILURE() << "no error";
    } catch (const ECharNotTyped& e) {
      EXPECT_EQ(std::string(e.what()), "A character of the text cannot be typed: the bytes " +
                                           c.Named + " are no character of the code page");
    }
    EXPECT_EQ(kb.TypedText(), c.Typed);
    EXPECT_TRUE(kb.KeysDown().empty());
  }
}

}  // namespace
