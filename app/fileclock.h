#pragma once
// Whether the input is still being written: its last write time against the time now. The
// program's own (fileclock_win32.cpp) asks the system; the tests give a fake.
#include <cstdint>

#include "rtl/strconv.h"

// Times in the system's file-time units: 100 ns since 1 January 1601, UTC.
constexpr uint64_t FileTimeMinute = 600000000;

struct TFileClock {
  virtual ~TFileClock() = default;
  // The last write time of what is at path (GetFileAttributesExW); false when the system gives
  // none.
  virtual bool LastWriteTime(const TWideText& path, uint64_t& time) = 0;
  // The time now (GetSystemTimeAsFileTime).
  virtual uint64_t Now() = 0;
};

// Whether something last written at lastWrite was written less than minutes minutes before now.
// A last write still to come counts as one just now: the clock of a share that is ahead of
// this PC's writes such times while the recording grows.
bool WrittenWithin(uint64_t lastWrite, uint64_t now, int32_t minutes);
