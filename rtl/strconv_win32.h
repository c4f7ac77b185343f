#pragma once
// The system's ANSI code page, and the UTF-16 texts of the system as the rest of the program
// keeps them.
#include <windows.h>

#include "rtl/strconv.h"

// A code page of the system by its number: single-byte, double-byte or UTF-8 (CP_UTF8).
class TWin32CodePage : public TCodePage {
public:
  explicit TWin32CodePage(UINT codePage);
  size_t CharBytes(const char* text, size_t left) const override;
  bool ToUtf16(const std::string& text, TWideText& wide) const override;
  bool FromUtf16(const TWideText& wide, std::string& text) const override;

private:
  UINT FCodePage;
};

// The ANSI code page of this process (GetACP).
const TCodePage& AnsiCodePage();

// A zero-terminated wide string of the system as TWideText, and back.
TWideText WideText(const wchar_t* text);
std::wstring WindowsText(const TWideText& text);
