#include "testbed/support/files.h"

#include <windows.h>

#include <fstream>
#include <sstream>

#include "rtl/strconv.h"
#include "rtl/strconv_win32.h"

bool ReadFileText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // An empty file inserts nothing and sets the fail bit of s, yet str() is still empty and the
  // result true.
  s << in.rdbuf();
  text = s.str();
  return true;
}

std::string FileText(const std::string& path) {
  std::string text;
  return ReadFileText(path, text) ? text : std::string();
}

std::wstring WidePath(const std::string& utf8Path) {
  return WindowsText(Utf8ToUtf16(utf8Path));
}

std::string FileTextUtf8(const std::string& utf8Path) {
  // Only reading is shared, so a file that another handle holds open for writing gives "<missing>"
  // too.
  HANDLE f = CreateFileW(WidePath(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  std::string content;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) content.append(buf, got);
  (void)CloseHandle(f);
  return content;
}

bool WriteFileUtf8(const std::string& utf8Path, const std::string& content) {
  HANDLE f = CreateFileW(WidePath(utf8Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as failure; empty content succeeds with 0 bytes of 0.
  const bool ok =
      WriteFile(f, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
      written == content.size();
  (void)CloseHandle(f);
  return ok;
}

// "a\r\n\nb" gives "a", "" and "b". Text ending in LF adds no empty last line, and empty text
// gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool WrittenMinutesAgo(const std::string& utf8Path, int minutes) {
  HANDLE h = CreateFileW(WidePath(utf8Path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= static_cast<ULONGLONG>(minutes) * 600000000ull;
  FILETIME then;
  then.dwLowDateTime = t.LowPart;
  then.dwHighDateTime = t.HighPart;
  const bool set = SetFileTime(h, nullptr, nullptr, &then) != 0;
  CloseHandle(h);
  return set;
}
