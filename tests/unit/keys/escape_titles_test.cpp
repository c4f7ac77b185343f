// Escaping of literal text, and title lists of masks.
#include <gtest/gtest.h>

#include "keys/sndkey32.h"
#include "rtl/errors.h"
#include "tests/unit/keys/recording_keyboard.h"

namespace {

TEST(EscapeKeyText, Table) {
  const struct { const char* Source; const char* Escaped; } cases[] = {
      {"", ""},
      {"C:\\Video (2005)\\a+b.mpg", "C:\\Video {(}2005{)}\\a{+}b.mpg"},
      {"{", "{{}"},
      {"}", "{}}"},
      {"{}", "{{}{}}"},
      {"}{", "{}}{{}"},
      {"+^%~()", "{+}{^}{%}{~}{(}{)}"},
      {"[a] b\\c:d;e*f?g!h\"i", "[a] b\\c:d;e*f?g!h\"i"},
      {"a{{b}}c", "a{{}{{}b{}}{}}c"},
      // Text that looks like a placeholder for a brace stays as it is.
      {"@Right@Curly@Brace@", "@Right@Curly@Brace@"},
      {"@Right@Curly@Brace}", "@Right@Curly@Brace{}}"},
      {"{@Right@Curly@Brace@}", "{{}@Right@Curly@Brace@{}}"},
  };
  for (auto c : cases) EXPECT_EQ(EscapeKeyText(c.Source), c.Escaped) << c.Source;
}

TEST(EscapeKeyText, EscapedTextTypesEachCharacterOnce) {
  // Play the escaped text and compare with typing the characters one by one through the
  // layout.
  for (const char* source : {"C:\\a{b}c (d)+e^f%g~h.mpg", "x@Right@Curly@Brace@y.mpg",
                             "@Right@Curly@Brace}.mpg", "}}{{", "a{TAB}~"}) {
    SCOPED_TRACE(source);
    TRecordingKeyboard escaped;
    EXPECT_TRUE(PlayKeys(escaped, escaped.Output(), EscapeKeyText(source).c_str(), false));
    TRecordingKeyboard direct;
    for (const char* p = source; *p; ++p) {
      uint16_t key = direct.KeyForChar(*p);
      uint8_t vk = static_cast<uint8_t>(key & 0xFF);
      uint8_t scan = static_cast<uint8_t>(direct.ScanCodeOf(vk));
      if (key & 0x100) direct.KeyEvent(0x10, 0x2A, 0);
      direct.KeyEvent(vk, scan, 0);
      direct.KeyEvent(vk, scan, 2);
      if (key & 0x100) direct.KeyEvent(0x10, 0x2A, 2);
    }
    EXPECT_EQ(escaped.EventText(), direct.EventText());
    EXPECT_TRUE(escaped.Reports.empty());
  }
}

TEST(SplitFirstItem, Table) {
  const struct { const char* Rest; const char* Item; const char* RestAfter; } cases[] = {
      {"a;b;c", "a", "b;c"}, {"abc", "abc", ""}, {"", "", ""},
      {";b", "", "b"},       {"a;", "a", ""},    {";;", "", ";"}};
  for (auto c : cases) {
    std::string rest = c.Rest, item = "old";
    SplitFirstItem(';', rest, item);
    EXPECT_EQ(item, c.Item) << c.Rest;
    EXPECT_EQ(rest, c.RestAfter) << c.Rest;
  }
  std::string rest = "a,b;c", item;
  SplitFirstItem(',', rest, item);
  EXPECT_EQ(item, "a");
  EXPECT_EQ(rest, "b;c");
}

TEST(TitleMatchesMaskList, Table) {
  const struct { const char* Title; const char* List; bool Matches; } cases[] = {
      {"status:", "Status:", true},
      {"Status: 50%", "Status:", false},
      {"MPEG2Repair - test.mpg", "MPEG2Repair", false},
      {"mpeg2repair", "MPEG2Repair", true},
      {"mpeg2repair v2", "mpeg2*;Status:", true},
      {"Status:", "mpeg2*;Status:", true},
      {"Other", "mpeg2*;Status:", false},
      {"", ";Status:", true},          // an empty first item matches an untitled window
      {"", "a;;b", true},              // and one between separators
      {"", "Status:;", false},         // a trailing separator adds no item
      {"", "", false},                 // an empty list has no item at all
      {"x", "", false},
      {"Status:", ";Status:", true},
      {"b", "a;;b", true},
      // Found by fuzz_masks: the empty item before a last separator was not tried.
      {"", ";", true},
      {"", "x;;", true},
      {"", ";;", true},
      {"x", ";", false},
  };
  for (auto c : cases)
    EXPECT_EQ(TitleMatchesMaskList(c.Title, c.List), c.Matches) << c.Title << " / " << c.List;
}

TEST(TitleMatchesMaskList, MalformedMaskRaisesOnlyWhenReached) {
  EXPECT_THROW(TitleMatchesMaskList("Other", "Status:;[abc"), Exception);
  EXPECT_THROW(TitleMatchesMaskList("Other", "[]"), Exception);
  EXPECT_TRUE(TitleMatchesMaskList("Status:", "Status:;[abc"));  // matched before the bad item
}

}  // namespace
