#include "rtl/strutils.h"

#include <gtest/gtest.h>

#include "rtl/errors.h"

namespace {

struct TIntCase {
  const char* text;
  bool ok;
  int32_t value;
};

TEST(StrToInt, ReadsDecimalAndHexadecimalByTheRules) {
  // Decimal text must fit a signed 32-bit integer, but hexadecimal may fill all 32 bits and is
  // read as two's complement: $FFFFFFFF gives -1, while $100000000 needs a 33rd bit and fails.
  const TIntCase cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"+7", true, 7},
      {"-2", true, -2},
      {"   12", true, 12},          // leading blanks are skipped
      {"\t12", false, 0},           // tabs are not
      {"12 ", false, 0},            // nothing may follow the digits
      {"2x", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"2147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"-2147483648", true, INT32_MIN},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$2", true, 2},
      {"x1F", true, 31},
      {"X1f", true, 31},
      {"0x2", true, 2},
      {"0XfF", true, 255},
      {"$FFFFFFFF", true, -1},
      {"$80000000", true, INT32_MIN},
      {"$100000000", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"-$2", false, 0},            // no sign before a hexadecimal prefix
      {"$2G", false, 0},
      {"007", true, 7},
  };
  for (const TIntCase& c : cases) {
    // No row expects 12345, so a success that stored nothing is caught. After a failure v is not
    // looked at.
    int32_t v = 12345;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(StrToInt, RaisesConvertErrorWithTheText) {
  try {
    StrToInt("12a");
    FAIL() << "no error raised";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }
  EXPECT_EQ(StrToInt(" -5"), -5);
}

TEST(TextHelpers, Case) {
  EXPECT_TRUE(SameText("/LogOnly", "/LOGONLY"));
  EXPECT_FALSE(SameText("/SAT", "/AT"));
  EXPECT_FALSE(SameText("\xE4", "\xC4"));  // only A-Z have a case
  EXPECT_EQ(UpperCaseAscii("tab 3\xE4"), "TAB 3\xE4");
}

TEST(TextHelpers, OneLine) {
  const struct {
    const char* Text;
    const char* Line;
  } cases[] = {
      {"Output file:\r  out\ralready exists.", "Output file:   out already exists."},
      {"Usage:\r\r\rOptions:\r", "Usage: Options:"},
      {"The system cannot find the file.\r\n", "The system cannot find the file."},
      {"one\ntwo\r\nthree", "one two three"},
      {"\r\nlead\r", "lead"},
      {"trail \t\r\n", "trail"},
      {"", ""},
      {"\r\r", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OneLine(c.Text), c.Line) << c.Text;
}

TEST(PathHelpers, ExtensionAndFolder) {
  EXPECT_EQ(ChangeFileExt("C:\\tools\\Ombravel.exe", ".LOG"), "C:\\tools\\Ombravel.LOG");
  EXPECT_EQ(ChangeFileExt("C:\\my.tools\\Ombravel", ".LOG"), "C:\\my.tools\\Ombravel.LOG");
  EXPECT_EQ(ChangeFileExt("C:\\a\\b.c.exe", ".LOG"), "C:\\a\\b.c.LOG");
  EXPECT_EQ(ExtractFilePath("C:\\tools\\Ombravel.exe"), "C:\\tools\\");
  // A drive colon ends the folder part as a backslash does, and no backslash is added.
  EXPECT_EQ(ExtractFilePath("D:Ombravel.exe"), "D:");
  EXPECT_EQ(ExtractFilePath("Ombravel.exe"), "");
  EXPECT_EQ(InOutErrorMessage(103), "I/O error 103");
  EXPECT_EQ(InOutErrorMessage(5), "File access denied");
}

}  // namespace
