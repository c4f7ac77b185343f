#pragma once
// Module SndKey32: the keystroke language, key injection, window activation by title and
// the escaping of literal text for the language.
#include <cstdint>
#include <string>

#include "keys/keyboard.h"

// KeyWithShift: low byte virtual-key code, high byte shift bits (1 Shift, 2 Ctrl, 4 Alt).
using TKeyWithShift = uint16_t;
constexpr TKeyWithShift NoKey = 0xFFFF;

// --- Keystroke language -------------------------------------------------------------------
// Plays a key text on kb. True when the whole text was read; false for an empty text or an
// unclosed brace. A bad repeat count raises EConvertError; a report that cannot be written
// raises EInOutError 103. Modifiers the text pressed are released on every way out.
bool PlayKeys(TKeyboard& kb, const char* text, bool pumpAfterEach);
#ifdef _WIN32
bool PlayKeys(const char* text, bool pumpAfterEach);  // on the system keyboard
#endif
TKeyWithShift LookupKeyName(TKeyboard& kb, const std::string& name);
void ReportKeyError(TKeyboard& kb, int level, const std::string& msg);

// --- Literal escaping ---------------------------------------------------------------------
std::string EscapeKeyText(const std::string& source);

// --- Window activation by title -----------------------------------------------------------
void SplitFirstItem(char separator, std::string& rest, std::string& item);
// Raises Exception for a malformed mask.
bool TitleMatchesMaskList(const std::string& windowTitle, const std::string& maskList);
#ifdef _WIN32
// Finds a top-level window by exact title, else by mask list, and sends it SC_HOTKEY and
// SC_RESTORE. False when none is found or an error is raised on the way.
bool ActivateWindow(const char* title);
#endif
