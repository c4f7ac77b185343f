#include "app/locale_win32.h"

#include <windows.h>

#include "rtl/regional.h"

namespace {

TRegionalSettings Settings;

// A locale value, or fallback when the system has none.
std::string LocaleText(LCTYPE type, const std::string& fallback) {
  char buf[128];
  int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof buf);
  return n > 1 ? std::string(buf, static_cast<size_t>(n - 1)) : fallback;
}

TDateTimeParts Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  TDateTimeParts t;
  t.Year = st.wYear;
  t.Month = st.wMonth;
  t.Day = st.wDay;
  t.DayOfWeek = st.wDayOfWeek;
  t.Hour = st.wHour;
  t.Minute = st.wMinute;
  t.Second = st.wSecond;
  return t;
}

}  // namespace

void LoadRegionalSettings() {
  TRegionalSettings s;
  s.DateSeparator = LocaleText(LOCALE_SDATE, s.DateSeparator);
  s.TimeSeparator = LocaleText(LOCALE_STIME, s.TimeSeparator);
  // A "/" in the pattern stands for the date separator; every other character is literal.
  s.ShortDateFormat = LocaleText(LOCALE_SSHORTDATE, s.ShortDateFormat);
  s.Clock24 = LocaleText(LOCALE_ITIME, "0") == "1";
  s.HourLeadingZero = LocaleText(LOCALE_ITLZERO, "0") == "1";
  s.DesignatorFirst = LocaleText(LOCALE_ITIMEMARKPOSN, "0") == "1";
  s.TimeAMString = LocaleText(LOCALE_S1159, "");
  s.TimePMString = LocaleText(LOCALE_S2359, "");
  for (int i = 0; i < 12; ++i) {
    s.ShortMonthNames[i] = LocaleText(LOCALE_SABBREVMONTHNAME1 + i, s.ShortMonthNames[i]);
    s.LongMonthNames[i] = LocaleText(LOCALE_SMONTHNAME1 + i, s.LongMonthNames[i]);
  }
  // The system counts days from Monday (LOCALE_SDAYNAME1); ours from Sunday.
  for (int i = 0; i < 7; ++i) {
    int sys = (i + 6) % 7;
    s.ShortDayNames[i] = LocaleText(LOCALE_SABBREVDAYNAME1 + sys, s.ShortDayNames[i]);
    s.LongDayNames[i] = LocaleText(LOCALE_SDAYNAME1 + sys, s.LongDayNames[i]);
  }
  Settings = s;
}

std::string DateText() {
  return FormatShortDate(Settings, Now());
}

std::string TimeText() {
  return FormatTime(Settings, Now());
}
