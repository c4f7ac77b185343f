// Wildcard masks: matching rules and every malformed form.
#include <gtest/gtest.h>

#include <string>

#include "rtl/errors.h"
#include "rtl/masks.h"

namespace {

TEST(MatchesMask, Table) {
  const struct { const char* Text; const char* Mask; bool Matches; } cases[] = {
      // Whole text, letters without regard to case, other characters exactly.
      {"Status:", "Status:", true},
      {"STATUS:", "status:", true},
      {"Status: 50%", "Status:", false},
      {"Status", "Status:", false},
      {"\xE9t\xE9", "\xC9T\xC9", false},  // only a-z and A-Z have a case
      {"\xE9t\xE9", "\xE9T\xE9", true},
      {"a.b", "a.b", true},
      {"a!b]", "a!b]", true},  // "!" and "]" outside a set are plain
      // Empty mask.
      {"", "", true},
      {"x", "", false},
      // "*": any run, the empty one too.
      {"", "*", true},
      {"anything at all", "*", true},
      {"mpeg2repair", "mpeg2*", true},
      {"mpeg2", "mpeg2*", true},
      {"mpeg", "mpeg2*", false},
      {"abcbcd", "a*bcd", true},
      {"abcbce", "a*bcd", false},
      {"abcd", "*b*d", true},
      {"abcde", "*b*d", false},
      {"aXbXc", "a**c", true},
      {"ab", "a*?", true},
      {"a", "a*?", false},
      {"aaa", "*a*a*a*", true},
      {"aa", "*a*a*a*", false},
      // "?": exactly one character.
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"abbc", "a?c", false},
      {"", "?", false},
      // Sets, ranges, negation, case.
      {"b", "[abc]", true},
      {"B", "[abc]", true},
      {"d", "[abc]", false},
      {"m", "[a-z]", true},
      {"M", "[a-z]", true},
      {"5", "[0-9]", true},
      {"x", "[0-9]", false},
      {"d", "[!abc]", true},
      {"a", "[!abc]", false},
      {"A", "[!abc]", false},
      {"file7.txt", "file[0-9].txt", true},
      {"fileA.txt", "file[!0-9].txt", true},
      {"[", "[[]", true},      // "[" inside a set is a member
      {"!", "[a!]", true},     // "!" not leading is a member
      {"x", "[x-x]", true},
      {"k", "[a-ck-m]", true},
      {"e", "[a-ck-m]", false},
      {"z", "[z-a]", true},    // a reversed range keeps its first character
      {"b", "[z-a]", false},
      {"ab", "[a-b]", false},  // a set takes one character
      {"x*y", "x[*]y", true},
      {"xzy", "x[*]y", false},
  };
  for (auto c : cases) {
    EXPECT_EQ(MatchesMask(c.Text, c.Mask), c.Matches) << '"' << c.Text << "\" / \"" << c.Mask << '"';
  }
}

TEST(MatchesMask, MalformedMasksRaise) {
  const std::string thirtyOne = [] {
    std::string m;
    for (int i = 0; i < 31; ++i) m += "*a";
    return m;
  }();
  const std::string malformed[] = {
      "[",        "[abc",     "abc[",   "[!",     // unclosed set
      "[]",       "[!]",      "x[]y",             // empty set
      "[-a]",     "[!-a]",                         // "-" with nothing before it
      "[a-]",     "[a-",                           // range without its end
      thirtyOne,                                   // more than 30 runs of "*"
  };
  for (const std::string& mask : malformed) {
    EXPECT_THROW(MatchesMask("abc", mask), Exception) << mask;
    EXPECT_THROW(TMask{mask}, Exception) << mask;
  }
}

TEST(MatchesMask, ThirtyRunsOfStarAreAllowed) {
  std::string mask;
  for (int i = 0; i < 30; ++i) mask += "**a";  // consecutive stars count as one run
  std::string text(30, 'a');
  EXPECT_TRUE(MatchesMask(text, mask));
  EXPECT_FALSE(MatchesMask(text.substr(1), mask));
  EXPECT_THROW(MatchesMask(text, mask + "*"), Exception);
}

TEST(MatchesMask, ErrorNamesTheMask) {
  try {
    MatchesMask("x", "ab[cd");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("ab[cd"), std::string::npos) << e.what();
  }
}

TEST(TMask, OneMaskManyTexts) {
  TMask mask("*.mp[g2]");
  EXPECT_TRUE(mask.Matches("a.mpg"));
  EXPECT_TRUE(mask.Matches("B.MP2"));
  EXPECT_FALSE(mask.Matches("a.mp3"));
  EXPECT_FALSE(mask.Matches("a.mpg.txt"));
}

}  // namespace
