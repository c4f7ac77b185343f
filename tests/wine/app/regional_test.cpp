// The window reads the regional formats again when the system announces a change.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/frmmain.h"
#include "app/locale_win32.h"

namespace {

std::string LocaleValue(LCTYPE type) {
  char buf[128] = {};
  GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof buf);
  return buf;
}

class TLocaleOverride {
public:
  TLocaleOverride(LCTYPE type, const char* value) : FType(type), FOld(LocaleValue(type)) {
    EXPECT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, type, value));
  }
  ~TLocaleOverride() { SetLocaleInfoA(LOCALE_USER_DEFAULT, FType, FOld.c_str()); }
  void Set(const char* value) { EXPECT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, FType, value)); }

private:
  LCTYPE FType;
  std::string FOld;
};

bool LooksLike(const std::string& text, const std::string& shape) {
  // shape: 9 for a digit, anything else for itself
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '9' ? !isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
      return false;
  }
  return true;
}

TEST(RegionalSettings, ReadAtStartAndAgainOnChange) {
  TLocaleOverride date(LOCALE_SSHORTDATE, "yyyy-MM-dd");
  TLocaleOverride time(LOCALE_STIMEFORMAT, "HH:mm:ss");
  TLocaleOverride timeSeparator(LOCALE_STIME, ":");
  LoadRegionalSettings();
  EXPECT_TRUE(LooksLike(DateText(), "9999-99-99")) << DateText();
  // A 24-hour clock: no designator (the hour's leading zero is the settings' own business).
  EXPECT_TRUE(LooksLike(TimeText(), "99:99:99") || LooksLike(TimeText(), "9:99:99")) << TimeText();

  ASSERT_TRUE(frmMain.Create());
  date.Set("dd.MM.yyyy");
  EXPECT_TRUE(LooksLike(DateText(), "9999-99-99")) << "read before the announcement";
  SendMessageA(frmMain.Handle, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("intl"));
  EXPECT_TRUE(LooksLike(DateText(), "99.99.9999")) << DateText();
  DestroyWindow(frmMain.Handle);
}

}  // namespace
