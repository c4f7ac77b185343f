/*
 * Compares two file times; the early return keeps the unsigned subtraction from wrapping.
 */
#include "app/fileclock.h"

bool WrittenWithin(uint64_t lastWrite, uint64_t now, int32_t minutes) {
  if (lastWrite >= now) return true;
  return now - lastWrite < FileTimeMinute * static_cast<uint64_t>(minutes);
}
