#pragma once
// Module SndKey32: the keystroke language, key injection, window activation by title and
// the escaping of literal text for the language.
#include <cstdint>
#include <string>
#include <vector>

#include "keys/keyboard.h"

// --- Keystroke language -------------------------------------------------------------------
// Plays a key text on kb, writing syntax reports to reports. True when the whole text was
// read; false for an empty text or an unclosed brace. Every character is typed as itself:
// with its key in the current layout, else as a character event. A bad repeat count raises
// EConvertError; a report that cannot be written raises EInOutError 103. Modifiers the text
// pressed are released on every way out.
bool PlayKeys(TKeyboard& kb, TReportSink& reports, const char* text, bool pumpAfterEach);
#ifdef _WIN32
// On the system keyboard, reporting to standard output.
bool PlayKeys(const char* text, bool pumpAfterEach);
#endif
TKeyWithShift LookupKeyName(TReportSink& reports, const std::string& name);
// Every name LookupKeyName knows, in the order it tries them.
std::vector<std::string> KnownKeyNames();
void ReportKeyError(TReportSink& reports, int level, const std::string& msg);

// --- Literal escaping ---------------------------------------------------------------------
// Each byte of source is a character.
std::string EscapeKeyText(const std::string& source);
// The characters of source as the code page cuts them: the later bytes of a character of two
// or more bytes are part of it, and never escaped.
std::string EscapeKeyText(const std::string& source, const TCodePage& cp);

// --- Window activation by title -----------------------------------------------------------
void SplitFirstItem(char separator, std::string& rest, std::string& item);
// Raises Exception for a malformed mask.
bool TitleMatchesMaskList(const std::string& windowTitle, const std::string& maskList);
#ifdef _WIN32
// Finds a top-level window by exact title, else by mask list, and sends it SC_HOTKEY and
// SC_RESTORE. False when none is found or an error is raised on the way.
bool ActivateWindow(const char* title);
#endif
