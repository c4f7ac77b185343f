#pragma once
// Dates and times as text in the user's regional formats. The settings are read from the
// system by the caller (app/locale_win32.cpp); formatting is plain text work.
#include <string>

struct TRegionalSettings {
  std::string ShortDateFormat = "M/d/yyyy";  // "/" in it stands for DateSeparator
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";
  bool Clock24 = false;
  bool HourLeadingZero = false;
  bool DesignatorFirst = false;  // "AM 3:07:09" instead of "3:07:09 AM"
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string LongMonthNames[12] = {"January", "February", "March",     "April",
                                    "May",     "June",     "July",      "August",
                                    "September", "October", "November", "December"};
  std::string ShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::string LongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
};

struct TDateTimeParts {
  int Year = 2000, Month = 1, Day = 1;  // Month 1..12
  int DayOfWeek = 6;                    // 0 = Sunday
  int Hour = 0, Minute = 0, Second = 0;
};

// The date by the short date pattern: d dd ddd dddd, M MM MMM MMMM, y yy yyyy, text in
// single or double quotes taken as it stands, "/" the date separator, anything else literal.
std::string FormatShortDate(const TRegionalSettings& rs, const TDateTimeParts& t);
// Hour, separator, two-digit minutes, separator, two-digit seconds; 12-hour clock with the
// designator after a blank (or before, followed by a blank) when the settings say so.
std::string FormatTime(const TRegionalSettings& rs, const TDateTimeParts& t);
