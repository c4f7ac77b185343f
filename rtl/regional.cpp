/*
 * Writes dates and times as text from settings and date parts handed in by the caller. The date is
 * built by walking the short date pattern one run of equal letters at a time, where the length of
 * the run picks the form; the time has a fixed layout steered by flags.
 */
#include "rtl/regional.h"

namespace {

std::string Pad2(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// Length of the run of c starting at i.
size_t RunLength(const std::string& s, size_t i) {
  size_t n = 0;
  while (i + n < s.size() && s[i + n] == s[i]) ++n;
  return n;
}

}  // namespace

std::string FormatShortDate(const TRegionalSettings& rs, const TDateTimeParts& t) {
  const std::string& f = rs.ShortDateFormat;
  std::string out;
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (c == '\'' || c == '"') {
      size_t end = f.find(c, i + 1);
      // An unclosed quote takes the rest of the pattern; i then lands past the end and the loop
      // stops.
      if (end == std::string::npos) end = f.size();
      out.append(f, i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    if (c == '/') {
      out += rs.DateSeparator;
      ++i;
      continue;
    }
    size_t n = (c == 'd' || c == 'M' || c == 'y') ? RunLength(f, i) : 1;
    switch (c) {
      case 'd':
        if (n == 1) out += std::to_string(t.Day);
        else if (n == 2) out += Pad2(t.Day);
        else if (n == 3) out += rs.ShortDayNames[t.DayOfWeek % 7];
        else out += rs.LongDayNames[t.DayOfWeek % 7];
        break;
      case 'M':
        // The month is 1-based and the name tables 0-based: (1 + 11) % 12 gives 0 for January, and
        // 12 gives 11.
        if (n == 1) out += std::to_string(t.Month);
        else if (n == 2) out += Pad2(t.Month);
        else if (n == 3) out += rs.ShortMonthNames[(t.Month + 11) % 12];
        else out += rs.LongMonthNames[(t.Month + 11) % 12];
        break;
      case 'y':
        // For 2005, "y" gives "5", "yy" gives "05", and three or more give "2005".
        if (n == 1) out += std::to_string(t.Year % 100);
        else if (n == 2) out += Pad2(t.Year % 100);
        else out += std::to_string(t.Year);
        break;
      default:
        out += c;
    }
    i += n;
  }
  return out;
}

std::string FormatTime(const TRegionalSettings& rs, const TDateTimeParts& t) {
  int hour = t.Hour;
  if (!rs.Clock24) {
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    hour = t.Hour % 12;
    if (hour == 0) hour = 12;
  }
  std::string text = rs.HourLeadingZero ? Pad2(hour) : std::to_string(hour);
  text += rs.TimeSeparator + Pad2(t.Minute) + rs.TimeSeparator + Pad2(t.Second);
  if (rs.Clock24) return text;
  // Chosen by t.Hour, because the reduced hour no longer tells morning from afternoon.
  const std::string& designator = t.Hour < 12 ? rs.TimeAMString : rs.TimePMString;
  if (designator.empty()) return text;
  return rs.DesignatorFirst ? designator + " " + text : text + " " + designator;
}
