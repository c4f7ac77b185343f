#include "rtl/strconv_win32.h"

#include <string>
#include <vector>

namespace {

class TAnsiCodePage : public TCodePage {
public:
  size_t CharBytes(const char* text, size_t left) const override {
    if (left == 0) return 0;
    const unsigned char b = static_cast<unsigned char>(text[0]);
    if (b < 0x80) return 1;
    if (GetACP() == CP_UTF8) return Utf8CharBytes(text, left);
    return IsDBCSLeadByte(b) && left >= 2 && text[1] != '\0' ? 2 : 1;
  }

  bool ToUtf16(const std::string& text, TWideText& wide) const override {
    wide.clear();
    if (text.empty()) return true;
    const int n = static_cast<int>(text.size());
    const int need = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), n, nullptr, 0);
    if (need <= 0) return false;
    std::vector<wchar_t> buf(static_cast<size_t>(need));
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), n, buf.data(), need) != need)
      return false;
    wide.assign(buf.begin(), buf.end());
    return true;
  }

  bool FromUtf16(const TWideText& wide, std::string& text) const override {
    text.clear();
    if (wide.empty()) return true;
    if (GetACP() == CP_UTF8) {
      // The UTF-8 code page holds every character; only a lone surrogate has no form.
      bool exact = true;
      for (size_t i = 0; i < wide.size(); ++i) {
        const char16_t c = wide[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
          text += Utf16ToUtf8(wide.substr(i, 2));
          ++i;
        } else if (high || low) {
          text += '?';
          exact = false;
        } else {
          text += Utf16ToUtf8(wide.substr(i, 1));
        }
      }
      return exact;
    }
    const std::wstring w = WindowsText(wide);
    const int n = static_cast<int>(w.size());
    // Without best fit a character the code page lacks becomes the default character, and
    // nothing becomes a look-alike (the full-width quotation mark does not become '"').
    const char fallback = '?';
    BOOL usedDefault = FALSE;
    const int need = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), n, nullptr, 0,
                                         &fallback, &usedDefault);
    if (need <= 0) {
      text.assign(wide.size(), '?');
      return false;
    }
    std::vector<char> buf(static_cast<size_t>(need));
    usedDefault = FALSE;
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), n, buf.data(), need, &fallback,
                            &usedDefault) != need) {
      text.assign(wide.size(), '?');
      return false;
    }
    text.assign(buf.begin(), buf.end());
    if (usedDefault) return false;
    // Some conversions map a character without telling: only a round trip proves it exact.
    TWideText back;
    return ToUtf16(text, back) && back == wide;
  }
};

}  // namespace

const TCodePage& AnsiCodePage() {
  static const TAnsiCodePage codePage;
  return codePage;
}

TWideText WideText(const wchar_t* text) {
  TWideText out;
  if (text)
    for (; *text; ++text) out += static_cast<char16_t>(*text);
  return out;
}

std::wstring WindowsText(const TWideText& text) {
  return std::wstring(text.begin(), text.end());
}

