// The main window can be made again in one process without making new fonts each time.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/frmmain.h"

namespace {

HFONT FontOf(HWND control) {
  return reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
}

TEST(MainWindow, KeepsItsTwoFontsForTheWindowsOfLaterCreates) {
  ASSERT_TRUE(frmMain.Create());
  const HFONT memo = FontOf(frmMain.Memo1);
  const HFONT button = FontOf(frmMain.Button1);
  EXPECT_TRUE(DestroyWindow(frmMain.Handle));
  ASSERT_TRUE(frmMain.Create());
  EXPECT_EQ(FontOf(frmMain.Memo1), memo);
  EXPECT_EQ(FontOf(frmMain.Button1), button);
  EXPECT_NE(memo, button);  // normal and bold
  EXPECT_EQ(GetObjectType(memo), static_cast<DWORD>(OBJ_FONT));
  EXPECT_EQ(GetObjectType(button), static_cast<DWORD>(OBJ_FONT));
  EXPECT_TRUE(DestroyWindow(frmMain.Handle));
}

}  // namespace
