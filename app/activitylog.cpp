/*
 * Builds the lines of the activity view, log file and status strip as plain strings, and computes
 * an append position without touching a file.
 */
#include "app/activitylog.h"

std::string FormatViewLine(const std::string& time, const std::string& msg) {
  return time + "   " + msg + "\r\n";
}

std::string FormatLogLine(const std::string& date, const std::string& time, const std::string& msg) {
  return date + "  " + time + " - " + msg + "\r\n";
}

std::string FormatStatusCaption(const std::string& date, const std::string& time) {
  return date + "  " + time;
}

size_t AppendOffset(size_t fileSize, const std::string& lastBytes) {
  size_t pos = lastBytes.find('\x1A');
  if (pos == std::string::npos) return fileSize;
  // With fileSize 1000, 128 last bytes and Ctrl+Z at index 100: 1000 - 128 + 100 = 972.
  return fileSize - lastBytes.size() + pos;
}
