/*
 * Turns input/output error numbers into message texts and EInOutError objects, which are returned,
 * not thrown, and words errors for the error box.
 */
#include "rtl/errors.h"

std::string InOutErrorMessage(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    default: return "I/O error " + std::to_string(code);
  }
}

EInOutError MakeInOutError(int code) {
  return EInOutError(code, InOutErrorMessage(code));
}

std::string ErrorBoxText(const std::exception& e) {
  std::string text = e.what();
  // The cast ranks bytes from 0x80 up after "."; "Disk full" gains a period, while a text ending
  // in ")" or "." stays as it is.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}
