#pragma once
// Code pages for tests, from tables: 1252 (Western), a part of 932 (Japanese, double-byte) and
// the UTF-8 code page. They answer as the system's would for the characters they know.
#include <cstdint>

#include "rtl/strconv.h"

// Code page 1252 to UTF-16, and back (0 when the character is not in the code page).
uint16_t Cp1252ToUnicode(char c);
char UnicodeToCp1252(uint16_t ch);

const TCodePage& CodePage1252();
// Lead bytes 81-9F and E0-FC; knows ASCII, the half-width katakana A1-DF and a few double-byte
// characters: 表 (95 5C), ソ (83 5C), 本 (96 7B), ボ (83 7B), マ (83 7D), ア (83 41),
// 日 (93 FA).
const TCodePage& CodePage932();
const TCodePage& CodePageUtf8();
