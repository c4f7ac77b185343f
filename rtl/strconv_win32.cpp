#include "rtl/strconv_win32.h"

#include <string>
#include <vector>

TWin32CodePage::TWin32CodePage(UINT codePage) : FCodePage(codePage) {}

size_t TWin32CodePage::CharBytes(const char* text, size_t left) const {
  if (left == 0) return 0;
  const unsigned char b = static_cast<unsigned char>(text[0]);
  if (b < 0x80) return 1;
  if (FCodePage == CP_UTF8) return Utf8CharBytes(text, left);
  return IsDBCSLeadByteEx(FCodePage, b) && left >= 2 && text[1] != '\0' ? 2 : 1;
}

bool TWin32CodePage::ToUtf16(const std::string& text, TWideText& wide) const {
  wide.clear();
  if (text.empty()) return true;
  const int n = static_cast<int>(text.size());
  const int need = MultiByteToWideChar(FCodePage, MB_ERR_INVALID_CHARS, text.data(), n, nullptr, 0);
  if (need <= 0) return false;
  std::vector<wchar_t> buf(static_cast<size_t>(need));
  if (MultiByteToWideChar(FCodePage, MB_ERR_INVALID_CHARS, text.data(), n, buf.data(), need) !=
      need)
    return false;
  wide.assign(buf.begin(), buf.end());
  return true;
}

bool TWin32CodePage::FromUtf16(const TWideText& wide, std::string& text) const {
  text.clear();
  if (wide.empty()) return true;
  // The UTF-8 code page holds every character; only a lone surrogate has no form.
  if (FCodePage == CP_UTF8) return Utf16ToUtf8CodePage(wide, text);
  const std::wstring w = WindowsText(wide);
  const int n = static_cast<int>(w.size());
  // Without best fit a character the code page lacks becomes the default character, and
  // nothing becomes a look-alike (the full-width quotation mark does not become '"').
  const char fallback = '?';
  BOOL usedDefault = FALSE;
  const int need = WideCharToMultiByte(FCodePage, WC_NO_BEST_FIT_CHARS, w.data(), n, nullptr, 0,
                                       &fallback, &usedDefault);
  if (need <= 0) {
    text.assign(wide.size(), '?');
    return false;
  }
  std::vector<char> buf(static_cast<size_t>(need));
  usedDefault = FALSE;
  if (WideCharToMultiByte(FCodePage, WC_NO_BEST_FIT_CHARS, w.data(), n, buf.data(), need, &fallback,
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

const TCodePage& AnsiCodePage() {
  static const TWin32CodePage codePage(GetACP());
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
