// The keystroke language end to end on the recording keyboard: key texts -> exact events and
// report lines, with nothing left held down afterwards.
#include <gtest/gtest.h>

#include "keys/sndkey32.h"
#include "rtl/errors.h"
#include "tests/unit/keys/recording_keyboard.h"

namespace {

struct TPlayCase {
  const char* Text;
  bool Result;
  const char* Journal;  // events and "report[...]" lines in order
};

// Shorthands for the journal texts.
#define TAP(k) k ":dn " k ":up"
#define SHIFTED(k) "Shift:dn " TAP(k) " Shift:up"

const TPlayCase PlayCases[] = {
    // Plain characters, the layout's own Shift around capitals.
    {"a", true, TAP("A")},
    {"aB1", true, TAP("A") " " SHIFTED("B") " " TAP("1")},
    {" ", true, TAP("Space")},
    // Held modifiers: exactly the next key, or the whole group.
    {"+ab", true, "Shift:dn " TAP("A") " Shift:up " TAP("B")},
    {"+(ab)", true, "Shift:dn " TAP("A") " " TAP("B") " Shift:up"},
    {"^%{DEL}", true, "Ctrl:dn Alt:dn Del:dn+x Del:up+x Ctrl:up Alt:up"},
    {"%{TAB}", true, "Alt:dn " TAP("Tab") " Alt:up"},
    {"%{F4}", true, "Alt:dn " TAP("F4") " Alt:up"},
    {"^~", true, "Ctrl:dn " TAP("Enter") " Ctrl:up"},
    {"+A", true, "Shift:dn " SHIFTED("A") " Shift:up"},
    {"+)a", true, "Shift:dn Shift:up " TAP("A")},
    // A named key inside a group keeps the group's Shift down. A brace literal presses and
    // lets go of its own Shift even inside a group, so the key after it goes out without one.
    {"+(a{TAB}b)", true, "Shift:dn " TAP("A") " " TAP("Tab") " " TAP("B") " Shift:up"},
    {"+({{}a)", true, "Shift:dn " SHIFTED("xDB") " " TAP("A") " Shift:up"},
    // "~" is Enter: a held Ctrl goes with it and is let go after it.
    {"^~a", true, "Ctrl:dn " TAP("Enter") " Ctrl:up " TAP("A")},
    {"+{}}a", true, "Shift:dn " SHIFTED("xDD") " Shift:up " TAP("A")},
    // Groups do not nest: the first ")" closes.
    {"+((a)b)", true, "Shift:dn " TAP("A") " Shift:up " TAP("B")},
    {"( )", true, TAP("Space")},
    // Names and counts.
    {"{TAB}{TAB}", true, TAP("Tab") " " TAP("Tab")},
    {"{TAB 3}", true, TAP("Tab") " " TAP("Tab") " " TAP("Tab")},
    {"{tab}", true, TAP("Tab")},
    {"{Enter}", true, TAP("Enter")},
    {"~", true, TAP("Enter")},
    {"{TAB  2}", true, TAP("Tab") " " TAP("Tab")},
    {"{TAB $2}", true, TAP("Tab") " " TAP("Tab")},
    {"{TAB x2}", true, TAP("Tab") " " TAP("Tab")},
    {"{TAB 0X2}", true, TAP("Tab") " " TAP("Tab")},
    {"{TAB +2}", true, TAP("Tab") " " TAP("Tab")},
    {"{TAB 65537}", true, TAP("Tab")},    // modulo 65536
    {"{TAB -65535}", true, TAP("Tab")},
    {"{TAB 0}", true, ""},
    {"+{TAB 0}a", true, "Shift:dn Shift:up " TAP("A")},
    {"{A 0}", true, "Shift:dn Shift:up"},  // the capital's own Shift still goes down and up
    {"{a 3}", true, "Shift:dn " TAP("A") " " TAP("A") " " TAP("A") " Shift:up"},
    {"{INS}", true, "Ins:dn+x Ins:up+x"},
    {"{BKSP}{BS}{BACKSPACE}", true, TAP("Back") " " TAP("Back") " " TAP("Back")},
    {"{PRTSC}", true, TAP("Print")},
    {"{BREAK}{CLEAR}{HELP}{ESC}{CAPSLOCK}{SCROLLLOCK}", true,
     TAP("Break") " " TAP("Clear") " " TAP("Help") " " TAP("Esc") " " TAP("Caps") " " TAP("Scroll")},
    {"{F1}{F16}", true, TAP("F1") " " TAP("F16")},
    // Extended keys, and Enter without the flag.
    {"{PGUP}{PGDN}{END}{HOME}", true,
     "PgUp:dn+x PgUp:up+x PgDn:dn+x PgDn:up+x End:dn+x End:up+x Home:dn+x Home:up+x"},
    {"{LEFT}{UP}{RIGHT}{DOWN}{DEL}", true,
     "Left:dn+x Left:up+x Up:dn+x Up:up+x Right:dn+x Right:up+x Down:dn+x Down:up+x "
     "Del:dn+x Del:up+x"},
    {"+{DOWN 2}", true, "Shift:dn Down:dn+x Down:up+x Down:dn+x Down:up+x Shift:up"},
    // NumLock sends no event at all.
    {"{NUMLOCK}", true, ""},
    {"+{NUMLOCK 3}a", true, "Shift:dn Shift:up " TAP("A")},
    // Brace literals: "{" and "}" through the layout (0xDB and 0xDD with Shift on US keys).
    {"{{}", true, SHIFTED("xDB")},
    {"{}}", true, SHIFTED("xDD")},
    {"{TAB}}", true, SHIFTED("xDD")},
    {"{{xb", true, SHIFTED("xDB") " " TAP("B")},  // third character not looked at
    {"a{{", true, TAP("A") " " SHIFTED("xDB")},
    {"+{{}a", true, "Shift:dn " SHIFTED("xDB") " Shift:up " TAP("A")},
    {"}", true, SHIFTED("xDD")},  // outside braces: through the layout
    // Escaped specials are one-character names.
    {"{+}{^}{%}{~}{(}{)}", true,
     SHIFTED("xBB") " " SHIFTED("6") " " SHIFTED("5") " " SHIFTED("xC0") " " SHIFTED("9") " "
     SHIFTED("0")},
    // Reports: the rest of the text is played, held modifiers wait for the next key.
    {"{}a", true, "report[**ERROR: Invalid Key Name in \"\"] " TAP("A")},
    {"{INSERT}", true, "report[**ERROR: Invalid Key Name in \"INSERT\"]"},
    {"{SPACE}{PRINTSCREEN}", true,
     "report[**ERROR: Invalid Key Name in \"SPACE\"] "
     "report[**ERROR: Invalid Key Name in \"PRINTSCREEN\"]"},
    {"{foo 3}", true, "report[**ERROR: Invalid Key Name in \"FOO\"]"},
    {"+{FOO}a", true, "Shift:dn report[**ERROR: Invalid Key Name in \"FOO\"] " TAP("A") " Shift:up"},
    {"{abcdefghijklmnopqrstuvwxyz}", true,
     "report[**ERROR: Invalid Key Name in \"ABCDEFGHIJKLMNOPQRST\"]"},
    // A character without a key on the layout is sent as that very character, no report.
    {"x\xE9y", true, TAP("X") " U+00E9:dn U+00E9:up " TAP("Y")},
    {"+\xE9" "a", true, "Shift:dn U+00E9:dn U+00E9:up Shift:up " TAP("A")},
    {"+{\xE9}a", true, "Shift:dn U+00E9:dn U+00E9:up Shift:up " TAP("A")},
    {"{\xE9 2}", true, "U+00E9:dn U+00E9:up U+00E9:dn U+00E9:up"},
    // 20 characters count before the count is split off: the digits past them are lost.
    {"{TAB 00000000000000002}", true, ""},
    // Unclosed brace: false at once, what was played stays played, held keys are released.
    {"abc{ENTER", false, TAP("A") " " TAP("B") " " TAP("C")
     " report[**ERROR: No closing brace in \"abc{ENTER\"]"},
    {"+{TAB", false, "Shift:dn report[**ERROR: No closing brace in \"+{TAB\"] Shift:up"},
    {"^(a{TAB", false,
     "Ctrl:dn " TAP("A") " report[**ERROR: No closing brace in \"^(a{TAB\"] Ctrl:up"},
    // A group left open at the end is released too.
    {"+(ab", true, "Shift:dn " TAP("A") " " TAP("B") " Shift:up"},
    {"%^+(", true, "Alt:dn Ctrl:dn Shift:dn Shift:up Ctrl:up Alt:up"},
    // Nothing but modifiers: released at the end.
    {"+", true, "Shift:dn Shift:up"},
};

TEST(PlayKeys, KeyTextsGiveExactEventsAndReports) {
  for (const TPlayCase& c : PlayCases) {
    SCOPED_TRACE(c.Text);
    TRecordingKeyboard kb;
    EXPECT_EQ(PlayKeys(kb, kb.Output(), c.Text, false), c.Result);
    EXPECT_EQ(kb.Journal(), c.Journal);
    EXPECT_TRUE(kb.KeysDown().empty()) << "a key is left down";
  }
}

TEST(PlayKeys, EmptyOrMissingTextSendsNothing) {
  TRecordingKeyboard kb;
  EXPECT_FALSE(PlayKeys(kb, kb.Output(), "", true));
  EXPECT_FALSE(PlayKeys(kb, kb.Output(), nullptr, true));
  EXPECT_TRUE(kb.Events.empty());
  EXPECT_EQ(kb.Pumps, 0);
}

TEST(PlayKeys, ReportLinesEndInCrLf) {
  TRecordingKeyboard kb;
  PlayKeys(kb, kb.Output(), "{}{NOPE", false);
  ASSERT_EQ(kb.Reports.size(), 2u);
  EXPECT_EQ(kb.Reports[0], "**ERROR: Invalid Key Name in \"\"\r\n");
  EXPECT_EQ(kb.Reports[1], "**ERROR: No closing brace in \"{}{NOPE\"\r\n");
}

TEST(PlayKeys, PumpsAfterEveryEventOnlyWhenAsked) {
  TRecordingKeyboard pumped;
  PlayKeys(pumped, pumped.Output(), "+(ab){DOWN 2}~", true);
  EXPECT_EQ(pumped.Events.size(), 12u);
  EXPECT_EQ(pumped.Pumps, 12);

  TRecordingKeyboard quiet;
  PlayKeys(quiet, quiet.Output(), "+(ab){DOWN 2}~", false);
  EXPECT_EQ(quiet.EventText(), pumped.EventText());
  EXPECT_EQ(quiet.Pumps, 0);
}

TEST(PlayKeys, NegativeCountRepeats65535Times) {
  TRecordingKeyboard kb;
  EXPECT_TRUE(PlayKeys(kb, kb.Output(), "{TAB -1}", false));
  ASSERT_EQ(kb.Events.size(), 2u * 65535u);
  for (size_t i = 0; i < kb.Events.size(); ++i) {
    ASSERT_EQ(kb.Events[i].VKey, 0x09);
    ASSERT_EQ(kb.Events[i].Flags, i % 2 ? 2u : 0u);
  }
}

TEST(PlayKeys, NumLockFlipsTheToggleWithoutEvents) {
  TRecordingKeyboard kb;
  kb.KeyState[0x90] = 0;
  EXPECT_TRUE(PlayKeys(kb, kb.Output(), "{NUMLOCK}", true));
  EXPECT_EQ(kb.KeyState[0x90], 1);
  EXPECT_TRUE(PlayKeys(kb, kb.Output(), "{NUMLOCK 2}", true));  // the count does not matter
  EXPECT_EQ(kb.KeyState[0x90], 0);
  EXPECT_TRUE(kb.Events.empty());
  EXPECT_EQ(kb.Pumps, 0);
}

TEST(PlayKeys, NumLockLeavesTheStateAloneWhenItCannotBeRead) {
  TRecordingKeyboard kb;
  kb.KeyState[0x90] = 1;
  kb.KeyState[0x41] = 0x81;
  kb.KeyboardStateReadFails = true;
  EXPECT_TRUE(PlayKeys(kb, kb.Output(), "{NUMLOCK}", true));
  EXPECT_EQ(kb.KeyboardStateWrites, 0);
  EXPECT_EQ(kb.KeyState[0x90], 1);
  EXPECT_EQ(kb.KeyState[0x41], 0x81);
}

TEST(PlayKeys, EscapedSpecialsWithoutKeyAreSentAsCharacters) {
  // A layout that cannot type parentheses: the escaped forms arrive as characters, the raw
  // ones still open and close a group.
  TRecordingKeyboard kb;
  kb.NoKeyFor = {'(', ')'};
  EXPECT_TRUE(PlayKeys(kb, kb.Output(), "a{(}b{)}+(c)", false));
  EXPECT_EQ(kb.Journal(), TAP("A") " U+0028:dn U+0028:up " TAP("B") " U+0029:dn U+0029:up " SHIFTED("C"));
  EXPECT_EQ(kb.TypedText(), "a(b)C");
}

// Characters of a path on two layouts: each goes out on its own key where the layout has one,
// else as that very character.
TEST(PlayKeys, CharactersOnTheLayoutOrAsThemselves) {
  const struct {
    TLayout Layout;
    const char* Text;
    const char* Events;
  } cases[] = {
      {TLayout::Us, "\xE9\xDF\x80", "U+00E9:dn U+00E9:up U+00DF:dn U+00DF:up U+20AC:dn U+20AC:up"},
      {TLayout::Us, "{{}x{}}", SHIFTED("xDB") " " TAP("X") " " SHIFTED("xDD")},
      {TLayout::German, "\xE9", "U+00E9:dn U+00E9:up"},
      {TLayout::German, "\xDF", TAP("xDB")},
      {TLayout::German, "\x80", "Ctrl:dn Alt:dn " TAP("E") " Ctrl:up Alt:up"},
      {TLayout::German, "{{}", "Ctrl:dn Alt:dn " TAP("7") " Ctrl:up Alt:up"},
      {TLayout::German, "{}}", "Ctrl:dn Alt:dn " TAP("0") " Ctrl:up Alt:up"},
      {TLayout::German, "}", "Ctrl:dn Alt:dn " TAP("0") " Ctrl:up Alt:up"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.Text);
    TRecordingKeyboard kb(c.Layout);
    EXPECT_TRUE(PlayKeys(kb, kb.Output(), c.Text, false));
    EXPECT_EQ(kb.Journal(), c.Events);
    EXPECT_TRUE(kb.KeysDown().empty()) << "a key is left down";
  }
}

TEST(PlayKeys, EscapedPathsArriveAsWrittenOnEitherLayout) {
  for (TLayout layout : {TLayout::Us, TLayout::German}) {
    for (const char* path : {"C:\\Vid\xE9os\\Stra\xDF" "e {x} (1)+2%3^4~5 \x80.mpg",
                             "D:\\}{[a]}\\@#'\";\xE4\xF6\xFC\xC9.mpg"}) {
      SCOPED_TRACE(path);
      TRecordingKeyboard kb(layout);
      EXPECT_TRUE(PlayKeys(kb, kb.Output(), EscapeKeyText(path).c_str(), true));
      EXPECT_EQ(kb.TypedText(), path);
      EXPECT_TRUE(kb.Reports.empty());
      EXPECT_TRUE(kb.KeysDown().empty());
    }
  }
}

struct TErrorCase {
  const char* Text;
  bool StdOutFails;
  const char* Message;  // the error's message
  const char* Journal;  // what happened before and while the error left
};

const TErrorCase ErrorCases[] = {
    // Bad counts: the runtime's message for an invalid integer.
    {"{ }", false, "'' is not a valid integer value", ""},
    {"{TAB 3x}", false, "'3X' is not a valid integer value", ""},
    {"{TAB 3 }", false, "'3 ' is not a valid integer value", ""},
    {"{TAB 2147483648}", false, "'2147483648' is not a valid integer value", ""},
    {"{TAB 1234567890123456789}", false, "'1234567890123456' is not a valid integer value", ""},
    {"{FOO x}", false, "'X' is not a valid integer value", ""},  // before the name is looked up
    {"a+{TAB x}b", false, "'X' is not a valid integer value", TAP("A") " Shift:dn Shift:up"},
    {"^(%a{TAB -}", false, "'-' is not a valid integer value",
     "Ctrl:dn Alt:dn " TAP("A") " Ctrl:up Alt:up"},
    // Reports that cannot be written: input/output error 103, held keys released.
    {"+{FOO}a", true, "I/O error 103", "Shift:dn Shift:up"},
    {"^{FOO}a", true, "I/O error 103", "Ctrl:dn Ctrl:up"},
    {"%(a{TAB", true, "I/O error 103", "Alt:dn " TAP("A") " Alt:up"},
};

TEST(PlayKeys, ErrorsLeaveAfterReleasingHeldKeys) {
  for (const TErrorCase& c : ErrorCases) {
    SCOPED_TRACE(c.Text);
    TRecordingKeyboard kb;
    kb.StdOutFails = c.StdOutFails;
    try {
      PlayKeys(kb, kb.Output(), c.Text, true);
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_TRUE(c.StdOutFails) << e.what();
      EXPECT_EQ(e.Code, 103);
      EXPECT_STREQ(e.what(), c.Message);
    } catch (const EConvertError& e) {
      EXPECT_FALSE(c.StdOutFails) << e.what();
      EXPECT_STREQ(e.what(), c.Message);
    }
    EXPECT_EQ(kb.Journal(), c.Journal);
    EXPECT_TRUE(kb.KeysDown().empty()) << "a key is left down";
  }
}

TEST(PlayKeys, EveryCallStartsWithNothingHeld) {
  TRecordingKeyboard kb;
  EXPECT_FALSE(PlayKeys(kb, kb.Output(), "+(a{TAB", false));
  kb.Events.clear();
  EXPECT_TRUE(PlayKeys(kb, kb.Output(), "b", false));
  EXPECT_EQ(kb.EventText(), TAP("B"));
}

}  // namespace
