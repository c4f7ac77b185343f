/*
 * Converts between UTF-16 and UTF-8 by way of code points, and offers byte-level helpers for UTF-8
 * lengths and hexadecimal output. Both directions split the work alike: the loop decodes one
 * character and checks it, then AppendUtf8 or AppendUtf16 encodes it without checks of its own.
 * Bad input does not stop a conversion; it is kept, replaced or reported, depending on the
 * function.
 */
#include "rtl/strconv.h"

#include <cstdint>

namespace {

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// The lead byte carries the length and the top bits, each later byte six more bits: U+20AC becomes
// E2 82 AC. Surrogate values are encoded like other three-byte values, which Utf16ToUtf8 relies
// on.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(TWideText& out, uint32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // The remaining 20 bits are split in two halves of ten: U+1F600 leaves 0xF600, giving D83D
    // DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (cp >> 10));
    out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
  }
}

}  // namespace

std::string Utf16ToUtf8(const TWideText& wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    if (IsHighSurrogate(c) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      AppendUtf8(out, 0x10000 + ((uint32_t{c} - 0xD800) << 10) + (wide[i + 1] - 0xDC00u));
      // The low surrogate was consumed with the high one and must not be read again as a lone one.
      ++i;
    } else {
      AppendUtf8(out, c);  // a lone surrogate keeps its value
    }
  }
  return out;
}

bool Utf16ToUtf8CodePage(const TWideText& wide, std::string& text) {
  text.clear();
  bool exact = true;
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    if (IsHighSurrogate(c) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      AppendUtf8(text, 0x10000 + ((uint32_t{c} - 0xD800) << 10) + (wide[i + 1] - 0xDC00u));
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      text += '?';
      exact = false;
    } else {
      AppendUtf8(text, c);
    }
  }
  return exact;
}

TWideText Utf8ToUtf16(const std::string& text) {
  TWideText out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    size_t len = b < 0x80             ? 1
                 : (b & 0xE0) == 0xC0 ? 2
                 : (b & 0xF0) == 0xE0 ? 3
                 : (b & 0xF8) == 0xF0 ? 4
                                      : 0;
    uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    // The length is checked against the end first, so the loop below cannot read past the text.
    bool valid = len != 0 && i + len <= n;
    for (size_t k = 1; valid && k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (t & 0x3Fu);
    }
    // Overlong forms and values beyond U+10FFFF are no characters.
    const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the 0x80 that two bytes must reach, so it is refused. Surrogate
    // values pass, which lets a lone one return from Utf16ToUtf8 unchanged.
    if (valid && (cp < least[len] || cp > 0x10FFFF)) valid = false;
    if (!valid) {
      out += u'\uFFFD';
      // Only one byte is skipped, so a valid character right after a broken start survives: E2 41
      // gives U+FFFD and "A".
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += len;
  }
  return out;
}

size_t Utf8CharBytes(const char* text, size_t left) {
  if (left == 0) return 0;
  const unsigned char b = static_cast<unsigned char>(text[0]);
  const size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  for (size_t k = 1; k < len; ++k)
    if (k >= left || (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return 1;
  return len;
}

std::string HexBytes(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // A plain char may be negative, which would make the shifted value a bad index into digits.
    const unsigned char b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}
