/*
 * Checks the exact text that times and dates turn into under different regional settings. At
 * builds the moment to print; each test then runs a table of rows and compares whole strings, so a
 * stray blank or separator fails too.
 */
#include "rtl/regional.h"

#include <gtest/gtest.h>

namespace {

// The date is fixed at Sunday, 9 June 2024, hence DayOfWeek 0; its one-digit day and month make d
// differ from dd and M from MM.
TDateTimeParts At(int h, int m, int s) {
  TDateTimeParts t;
  t.Year = 2024;
  t.Month = 6;
  t.Day = 9;
  t.DayOfWeek = 0;
  t.Hour = h;
  t.Minute = m;
  t.Second = s;
  return t;
}

TEST(FormatTime, TwelveAndTwentyFourHourClocks) {
  TRegionalSettings us;  // 12-hour clock, no leading zero, designator after
  TRegionalSettings us0 = us;
  us0.HourLeadingZero = true;
  TRegionalSettings first = us;
  first.DesignatorFirst = true;
  TRegionalSettings de;
  de.Clock24 = true;
  de.HourLeadingZero = true;
  de.TimeSeparator = ":";
  TRegionalSettings fi;
  fi.Clock24 = true;
  fi.TimeSeparator = ".";

  // Hours 0 and 12 both print as 12 on the 12-hour clock, told apart by AM and PM.
  struct {
    const TRegionalSettings* rs;
    TDateTimeParts t;
    const char* text;
  } cases[] = {
      {&us, At(15, 7, 9), "3:07:09 PM"},
      {&us, At(0, 0, 0), "12:00:00 AM"},
      {&us, At(12, 30, 5), "12:30:05 PM"},
      {&us, At(11, 59, 59), "11:59:59 AM"},
      {&us0, At(9, 5, 1), "09:05:01 AM"},
      {&first, At(15, 7, 9), "PM 3:07:09"},
      {&de, At(9, 5, 1), "09:05:01"},
      {&de, At(23, 0, 0), "23:00:00"},
      {&fi, At(9, 5, 1), "9.05.01"},
      {&fi, At(0, 10, 0), "0.10.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTime(*c.rs, c.t), c.text);
}

TEST(FormatShortDate, PatternTokensAndSeparator) {
  TRegionalSettings rs;
  struct {
    const char* pattern;
    const char* sep;
    const char* text;
  } cases[] = {
      {"M/d/yyyy", "/", "6/9/2024"},
      {"MM/dd/yy", "/", "06/09/24"},
      {"dd.MM.yyyy", ".", "09.06.2024"},
      {"M/d/yyyy", "-", "6-9-2024"},      // "/" stands for the user's separator
      {"yyyy-MM-dd", "/", "2024-06-09"},  // other characters are literal
      {"ddd d MMM yyyy", "/", "Sun 9 Jun 2024"},
      {"dddd, MMMM d", "/", "Sunday, June 9"},
      {"d 'de' MMMM", "/", "9 de June"},
  };
  for (const auto& c : cases) {
    // Both fields are set on each row, since rs keeps the values of the row before.
    rs.ShortDateFormat = c.pattern;
    rs.DateSeparator = c.sep;
    EXPECT_EQ(FormatShortDate(rs, At(0, 0, 0)), c.text) << c.pattern;
  }
}

}  // namespace
