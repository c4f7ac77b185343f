#pragma once
// The system's ANSI code page, and the UTF-16 texts of the system as the rest of the program
// keeps them.
#include <windows.h>

#include "rtl/strconv.h"

// The ANSI code page of this process (CP_ACP): single-byte, double-byte or UTF-8.
const TCodePage& AnsiCodePage();

// A zero-terminated wide string of the system as TWideText, and back.
TWideText WideText(const wchar_t* text);
std::wstring WindowsText(const TWideText& text);
