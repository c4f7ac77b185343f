#pragma once
// Small text helpers of the runtime. All texts are 8-bit ANSI; only the letters a-z and A-Z
// have a case.
#include <cstdint>
#include <string>

char UpCaseAscii(char c);
std::string UpperCaseAscii(const std::string& s);
// Whole-text comparison without regard to the case of A-Z.
bool SameText(const std::string& a, const std::string& b);
// A text of several lines (broken at CR, LF or CR LF) on one line: its non-empty lines joined by
// single blanks, so that a run of breaks is one blank; blanks and tabs at its end go.
std::string OneLine(const std::string& text);

// Reads a signed 32-bit integer: leading blanks (code 32 only) skipped, then an optional sign
// and decimal digits, or a hexadecimal prefix ($, x, X, 0x, 0X) and hex digits without sign.
// Nothing may follow the digits. Decimal values must fit in 32 bits; hex values may be up to
// FFFFFFFF and are taken as a two's-complement pattern. False when the text breaks the rules.
bool TryStrToInt(const std::string& s, int32_t& value);
// The same, raising EConvertError ("'s' is not a valid integer value") on failure.
int32_t StrToInt(const std::string& s);

// Path helpers over "\" and ":" separators.
// Everything up to and including the last "\" or ":"; empty when there is none.
std::string ExtractFilePath(const std::string& path);
// Replaces the extension (from the last "." after the last separator) or appends ext.
std::string ChangeFileExt(const std::string& path, const std::string& ext);
