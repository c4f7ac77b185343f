#include "rtl/strconv.h"

#include <gtest/gtest.h>

namespace {

TEST(Strconv, Utf16AndUtf8BothWays) {
  const struct {
    TWideText Wide;
    std::string Utf8;
  } cases[] = {
      {u"", ""},
      {u"C:\\in.mpg", "C:\\in.mpg"},
      {u"Vid\u00E9o", "Vid\xC3\xA9o"},
      {u"\u0417\u0430\u043F\u0438\u0441\u044C", "\xD0\x97\xD0\xB0\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C"},
      {u"a\uFF02b\uFF0F",
       "a\xEF\xBC\x82"
       "b\xEF\xBC\x8F"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U0010FFFD", "\xF4\x8F\xBF\xBD"},  // the last plane
      // A surrogate without its partner, as a name may hold one, keeps its value.
      {TWideText(u"a") + char16_t(0xD800) + u"b",
       "a\xED\xA0\x80"
       "b"},
      {TWideText(1, char16_t(0xDC00)), "\xED\xB0\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.Wide), c.Utf8) << c.Utf8;
    EXPECT_EQ(Utf8ToUtf16(c.Utf8), c.Wide) << c.Utf8;
  }
}

TEST(Strconv, BytesThatStartNoCharacterBecomeReplacementCharacters) {
  const struct {
    std::string Utf8;
    TWideText Wide;
  } cases[] = {
      {"a\x80"
       "b",
       u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},
      {"\xC3(", u"\uFFFD("},
      {"\xC3\xC3", u"\uFFFD\uFFFD"},                      // a lead byte does not continue another
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // an overlong "/" is no "/"
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xFF", u"\uFFFD"},
      {"\xF8\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // no UTF-8 sequence starts with F8
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.Utf8), c.Wide) << HexBytes(c.Utf8);
}

// The UTF-8 code page holds every character but a surrogate without its partner.
TEST(Strconv, TheUtf8CodePage) {
  const char16_t high = 0xD800, low = 0xDC00;
  const struct {
    TWideText Wide;
    std::string Text;
    bool Exact;
  } cases[] = {
      {u"", "", true},
      {u"Vid\u00E9o \u20AC", "Vid\xC3\xA9o \xE2\x82\xAC", true},
      {u"\U0001F600\U0010FFFD", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBD", true},
      {TWideText(u"a") + high + u"b", "a?b", false},
      {TWideText(u"a") + high, "a?", false},
      {TWideText(1, low), "?", false},
      {TWideText(1, low) + high, "??", false},  // the wrong way round: no pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(HexBytes(Utf16ToUtf8(c.Wide)));
    std::string text = "left over";
    EXPECT_EQ(Utf16ToUtf8CodePage(c.Wide, text), c.Exact);
    EXPECT_EQ(text, c.Text);
  }
}

TEST(Strconv, Utf8CharacterLengths) {
  const struct {
    std::string Text;
    size_t Bytes;
  } cases[] = {
      {"a", 1},
      {"\xC3\xA9x", 2},
      {"\xE8\xA1\xA8", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xC3", 1},
      {"\xC3(", 1},
      {"\xE8\xA1", 1},
      {"\x80", 1},
      {"\xC3\xC3", 1},
      {"\xF8\x80\x80\x80", 1},
      {"\xF4\x8F\xBF\xBD", 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utf8CharBytes(c.Text.data(), c.Text.size()), c.Bytes) << HexBytes(c.Text);
  EXPECT_EQ(HexBytes("\x95\\"), "95 5C");
}

}  // namespace
