#pragma once
// Conversions between the texts the program meets: UTF-16 as Windows keeps names and the
// command line, its UTF-8 form, and the 8-bit ANSI code page that the rest of the program and
// mpeg2repair's form work in. The code page itself is a seam: strconv_win32 asks the system,
// tests give tables of their own.
#include <cstddef>
#include <string>

// UTF-16 text as Windows holds it (a name may hold a surrogate without its partner).
using TWideText = std::u16string;

// UTF-16 as UTF-8. A surrogate without its partner becomes the three bytes that would encode
// its value, so that every UTF-16 text comes back unchanged from Utf8ToUtf16.
std::string Utf16ToUtf8(const TWideText& wide);
// The inverse of Utf16ToUtf8; a byte that starts no valid sequence becomes U+FFFD.
TWideText Utf8ToUtf16(const std::string& text);
// wide as the UTF-8 code page holds it: every character as its UTF-8 bytes, and a surrogate
// without its partner, which has no form there, as "?"; false when there was one.
bool Utf16ToUtf8CodePage(const TWideText& wide, std::string& text);

// The bytes of the UTF-8 character that starts at text (at most left): the length its first
// byte announces when the bytes after it continue it, else 1 (a stray byte stands alone).
size_t Utf8CharBytes(const char* text, size_t left);

// The ANSI code page: where its characters begin and end, and what it can hold.
struct TCodePage {
  virtual ~TCodePage() = default;
  // The number of bytes (1 or more, at most left) of the character that starts at text.
  virtual size_t CharBytes(const char* text, size_t left) const = 0;
  // text as UTF-16; false when some bytes form no character of the code page.
  virtual bool ToUtf16(const std::string& text, TWideText& wide) const = 0;
  // wide in the code page, each character the code page lacks as "?"; false when any was
  // lacking. A character is never replaced by a look-alike.
  virtual bool FromUtf16(const TWideText& wide, std::string& text) const = 0;
};

// The characters of text, each as its bytes, cut where the code page says they end.
template <typename TEach>
void ForEachChar(const TCodePage& cp, const std::string& text, TEach each) {
  size_t i = 0;
  while (i < text.size()) {
    size_t n = cp.CharBytes(text.data() + i, text.size() - i);
    if (n < 1 || n > text.size() - i) n = 1;
    each(text.substr(i, n));
    i += n;
  }
}

// The bytes of text as hexadecimal pairs separated by blanks ("95 5C").
std::string HexBytes(const std::string& text);
