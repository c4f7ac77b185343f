// The system's code pages, each by its number: single-byte 1252, double-byte 932 and UTF-8.
// Each converts exactly or says so, never into a look-alike.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "rtl/strconv_win32.h"

namespace {

struct TConversion {
  std::string Utf8;   // a lone surrogate written as the three bytes of its value
  std::string Bytes;  // in the code page
  bool Exact;
};

struct TCodePageRows {
  const char* Name;
  UINT CodePage;
  std::vector<TConversion> Conversions;
  std::vector<std::pair<std::string, size_t>> CharBytes;  // a text, its first character's bytes
};

class SystemCodePageTest : public ::testing::TestWithParam<TCodePageRows> {};

TEST_P(SystemCodePageTest, ConvertsExactlyOrSaysSo) {
  const TWin32CodePage cp(GetParam().CodePage);
  for (const TConversion& c : GetParam().Conversions) {
    SCOPED_TRACE(HexBytes(c.Utf8));
    const TWideText wide = Utf8ToUtf16(c.Utf8);
    std::string bytes;
    EXPECT_EQ(cp.FromUtf16(wide, bytes), c.Exact);
    EXPECT_EQ(HexBytes(bytes), HexBytes(c.Bytes));
    if (c.Exact) {
      TWideText back;
      EXPECT_TRUE(cp.ToUtf16(bytes, back));
      EXPECT_EQ(back, wide);
    }
  }
  for (const auto& c : GetParam().CharBytes)
    EXPECT_EQ(cp.CharBytes(c.first.data(), c.first.size()), c.second) << HexBytes(c.first);
}

const std::string LoneSurrogate = "\xED\xA0\x80";

INSTANTIATE_TEST_SUITE_P(
    CodePages, SystemCodePageTest,
    ::testing::Values(
        TCodePageRows{"Cp1252",
                      1252,
                      {
                          {"C:\\in.mpg", "C:\\in.mpg", true},
                          {"Vidéo €", "Vid\xE9o \x80", true},
                          {"Запись.mpg", "??????.mpg", false},
                          // Best fit would make these a quotation mark, a solidus and a digit.
                          {"a＂b／c", "a?b?c", false},
                          {"２", "?", false},
                          {"表.mpg", "?.mpg", false},
                          {"\xF0\x9F\x98\x80", "??", false},  // beyond the first plane: two units
                          {LoneSurrogate, "?", false},
                          {"", "", true},
                      },
                      {{"\xE9x", 1}, {"\x95\\", 1}}},
        TCodePageRows{"Cp932",
                      932,
                      {
                          {"C:\\in.mpg", "C:\\in.mpg", true},
                          {"表.mpg", "\x95\\.mpg", true},  // the second byte is a backslash's
                          {"ｱ", "\xB1", true},             // half-width: one byte
                          {"Vidéo", "Vid?o", false},
                          {"２", "\x82\x51", true},  // a full-width digit is a character here
                          // Wine's table turns U+F8F0 into a byte that reads back as another
                          // character: only the round trip shows it.
                          {"\xEF\xA3\xB0", "\xA0", false},
                          {LoneSurrogate, "?", false},
                      },
                      {{"\x95\\", 2}, {"\xB1x", 1}, {"\x95", 1}}},
        TCodePageRows{
            "Utf8",
            CP_UTF8,
            {
                {"Vidéo €", "Vidéo €", true},
                {"Запись.mpg", "Запись.mpg", true},
                {"a＂b／c ２", "a＂b／c ２", true},
                {"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBD", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBD", true},
                {"a" + LoneSurrogate + "b", "a?b", false},
                {"", "", true},
            },
            {{"\xC3\xA9x", 2}, {"\xF0\x9F\x98\x80", 4}, {"\xC3(", 1}}}),
    [](const ::testing::TestParamInfo<TCodePageRows>& info) { return info.param.Name; });

// The program's own code page is the process's: 1252 in the test prefix.
TEST(AnsiCodePage, IsTheProcesssCodePage) {
  ASSERT_EQ(GetACP(), 1252u);
  std::string bytes;
  EXPECT_TRUE(AnsiCodePage().FromUtf16(Utf8ToUtf16("Vidéo €"), bytes));
  EXPECT_EQ(bytes, "Vid\xE9o \x80");
}

}  // namespace
