/*
 * Converts text between bytes and UTF-16 for three code pages: 1252 and a part of 932 from tables,
 * and UTF-8 through shared conversion helpers. Each accessor at the end hands out one object
 * without state of its own. In the two table pages FromUtf16 writes '?' for a character it does
 * not know, goes on and returns false at the end, while ToUtf16 of 932 stops at the first byte it
 * cannot map and leaves the text converted so far.
 */
#include "tests/unit/keys/fake_codepages.h"

#include <map>

namespace {

// Code page 1252 from 0x80 to 0x9F; the rest of the page is Latin-1 itself.
const uint16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

class T1252 : public TCodePage {
public:
  size_t CharBytes(const char*, size_t left) const override { return left ? 1 : 0; }
  // Cannot fail, since each of the 256 byte values maps to something; 0x81, for one, maps to
  // U+0081.
  bool ToUtf16(const std::string& text, TWideText& wide) const override {
    wide.clear();
    for (char c : text) wide += static_cast<char16_t>(Cp1252ToUnicode(c));
    return true;
  }
  bool FromUtf16(const TWideText& wide, std::string& text) const override {
    text.clear();
    bool exact = true;
    for (char16_t c : wide) {
      // UnicodeToCp1252 returns 0 for an unknown character, so a real NUL is handled apart and is
      // not taken for one.
      const char b = c == 0 ? '\0' : UnicodeToCp1252(c);
      if (c != 0 && b == 0) {
        text += '?';
        exact = false;
      } else {
        text += b;
      }
    }
    return exact;
  }
};

class T932 : public TCodePage {
public:
  size_t CharBytes(const char* text, size_t left) const override {
    if (left == 0) return 0;
    // A lead byte at the very end counts as one byte, so a caller stepping through the text still
    // advances. ToUtf16 rejects the same text.
    return IsLead(text[0]) && left >= 2 ? 2 : 1;
  }
  bool ToUtf16(const std::string& text, TWideText& wide) const override {
    wide.clear();
    for (size_t i = 0; i < text.size();) {
      const unsigned char b = static_cast<unsigned char>(text[i]);
      if (IsLead(text[i])) {
        if (i + 1 >= text.size()) return false;
        // The lead byte becomes the high half of the key: 95 5C is looked up as 0x955C and gives
        // U+8868. The second byte can equal an ASCII backslash, so both bytes have to be consumed
        // together.
        auto it =
            Pairs().find(static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(text[i + 1])));
        if (it == Pairs().end()) return false;
        wide += it->second;
        i += 2;
      } else if (b < 0x80) {
        wide += static_cast<char16_t>(b);
        ++i;
      } else if (b >= 0xA1 && b <= 0xDF) {
        // Both ranges run in parallel: 0xB1 is 0x10 past 0xA1 and gives U+FF71.
        wide += static_cast<char16_t>(0xFF61 + (b - 0xA1));
        ++i;
      } else {
        // What is left here is 0x80, 0xA0 and 0xFD to 0xFF.
        return false;
      }
    }
    return true;
  }
  bool FromUtf16(const TWideText& wide, std::string& text) const override {
    text.clear();
    bool exact = true;
    for (char16_t c : wide) {
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else if (c >= 0xFF61 && c <= 0xFF9F) {
        text += static_cast<char>(0xA1 + (c - 0xFF61));
      } else {
        bool found = false;
        // The map is keyed by bytes, so the way back is a linear search. Each character appears
        // once in it, so the first hit is the only one.
        for (const auto& p : Pairs())
          if (p.second == c) {
            text += static_cast<char>(p.first >> 8);
            text += static_cast<char>(p.first & 0xFF);
            found = true;
            break;
          }
        if (!found) {
          text += '?';
          exact = false;
        }
      }
    }
    return exact;
  }

private:
  static bool IsLead(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  }
  static const std::map<uint16_t, char16_t>& Pairs() {
    static const std::map<uint16_t, char16_t> pairs = {
        {0x955C, u'\u8868'}, {0x967B, u'\u672C'}, {0x837B, u'\u30DC'}, {0x837D, u'\u30DE'},
        {0x8341, u'\u30A2'}, {0x93FA, u'\u65E5'}, {0x835C, u'\u30BD'}};
    return pairs;
  }
};

class TUtf8 : public TCodePage {
public:
  size_t CharBytes(const char* text, size_t left) const override {
    return Utf8CharBytes(text, left);
  }
  bool ToUtf16(const std::string& text, TWideText& wide) const override {
    wide = Utf8ToUtf16(text);
    // Only well-formed UTF-8 of characters comes back byte for byte, surrogates paired.
    std::string back;
    // FromUtf16 is called for its result alone, and back is dropped. On failure wide still holds
    // the converted text.
    return Utf16ToUtf8(wide) == text && FromUtf16(wide, back);
  }
  bool FromUtf16(const TWideText& wide, std::string& text) const override {
    return Utf16ToUtf8CodePage(wide, text);
  }
};

}  // namespace

uint16_t Cp1252ToUnicode(char c) {
  // Without the cast a signed char such as E9 would be negative and miss the range check.
  unsigned u = static_cast<unsigned char>(c);
  return u >= 0x80 && u < 0xA0 ? Cp1252High[u - 0x80] : static_cast<uint16_t>(u);
}

// The table is searched for the rest: U+20AC is at index 0 and gives 0x80. U+0080 is not in the
// table and gives 0.
char UnicodeToCp1252(uint16_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<char>(ch);
  for (unsigned i = 0; i < 32; ++i)
    if (Cp1252High[i] == ch) return static_cast<char>(0x80 + i);
  return 0;
}

const TCodePage& CodePage1252() {
  static const T1252 cp;
  return cp;
}

const TCodePage& CodePage932() {
  static const T932 cp;
  return cp;
}

const TCodePage& CodePageUtf8() {
  static const TUtf8 cp;
  return cp;
}
