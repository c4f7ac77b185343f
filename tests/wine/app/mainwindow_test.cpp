// The main window can be made again in one process without making new fonts each time, and
// its first activation starts the run once, 100 ms later, with the keyboard focus on Abort.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/application.h"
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

int Starts = 0;
HWND FocusAtStart = nullptr;

TExitStatus CountStart() {
  ++Starts;
  FocusAtStart = GetFocus();
  return ExitCompleted;
}

TEST(MainWindow, FirstActivationStartsTheRunOnceWithTheFocusOnAbort) {
  Starts = 0;
  FocusAtStart = nullptr;
  ASSERT_TRUE(frmMain.Create());
  frmMain.OnStart = CountStart;
  frmMain.ShowAtStartup(false);
  EXPECT_EQ(GetFocus(), frmMain.Button1);  // before the timer, too
  const auto pump = [](int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
      Application.ProcessMessages();
      Sleep(20);
    }
  };
  pump(400);
  EXPECT_EQ(Starts, 1);
  EXPECT_EQ(FocusAtStart, frmMain.Button1);
  // A later activation neither starts the run again nor leaves the focus elsewhere.
  (void)SetFocus(nullptr);
  SendMessageA(frmMain.Handle, WM_ACTIVATE, WA_ACTIVE, 0);
  pump(400);
  EXPECT_EQ(Starts, 1);
  EXPECT_EQ(GetFocus(), frmMain.Button1);
  frmMain.OnStart = nullptr;
  EXPECT_TRUE(DestroyWindow(frmMain.Handle));
}

}  // namespace
