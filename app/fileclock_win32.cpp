/*
 * Answers TFileClock from Windows, joining each FILETIME's two 32-bit halves into one number that
 * can be compared and subtracted.
 */
#include "app/fileclock_win32.h"

#include <windows.h>

#include "rtl/strconv_win32.h"

namespace {

uint64_t FromFileTime(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

class TSystemFileClock : public TFileClock {
public:
  bool LastWriteTime(const TWideText& path, uint64_t& time) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // On failure time is left as the caller had it.
    if (!GetFileAttributesExW(WindowsText(path).c_str(), GetFileExInfoStandard, &data))
      return false;
    time = FromFileTime(data.ftLastWriteTime);
    return true;
  }

  uint64_t Now() override {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FromFileTime(now);
  }
};

}  // namespace

TFileClock& SystemFileClock() {
  // One instance, made at the first call and shared by all callers.
  static TSystemFileClock clock;
  return clock;
}
