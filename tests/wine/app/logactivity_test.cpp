// The activity log and paced waiting inside a real window: the view, the file beside the
// executable, a nested Abort, and what Abort does to the ticks.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

#include "app/application.h"
#include "app/frmmain.h"
#include "app/locale_win32.h"
#include "rtl/strutils.h"
#include "testbed/support/files.h"

namespace {

std::string LogPath() {
  return ChangeFileExt(Application.ExeName(), ".LOG");
}

std::string ReadLog() {
  return FileText(LogPath());
}

class LogActivityTest : public ::testing::Test {
protected:
  void SetUp() override {
    LoadRegionalSettings();
    ASSERT_TRUE(frmMain.Create());
    frmMain.Tag = 0;
    frmMain.SetMemoText("");
    DeleteFileA(LogPath().c_str());
  }
  void TearDown() override {
    DestroyWindow(frmMain.Handle);
    DeleteFileA(LogPath().c_str());
  }
};

TEST_F(LogActivityTest, AbortDuringAMessageComesAfterItInTheViewAndBeforeItInTheFile) {
  // The click waits in the queue; the message's own pump handles it before the file is opened.
  PostMessageA(frmMain.Handle, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED),
               reinterpret_cast<LPARAM>(frmMain.Button1));
  LogActivity("Monitoring mpeg2repair");
  const std::string view = frmMain.MemoText();
  EXPECT_LT(view.find("   Monitoring mpeg2repair\r\n"), view.find("   Aborted by user\r\n")) << view;
  const std::string file = ReadLog();
  EXPECT_LT(file.find(" - Aborted by user\r\n"), file.find(" - Monitoring mpeg2repair\r\n")) << file;
  EXPECT_EQ(frmMain.Tag, 1);
}

TEST_F(LogActivityTest, TicksSleepWhileRunningAndOnlyPumpAfterAbort) {
  DWORD start = GetTickCount();
  PauseTicks(12);
  const DWORD running = GetTickCount() - start;
  std::printf("[ ticks    ] PauseTicks(12) while running: %lu ms\n",
              static_cast<unsigned long>(running));
  EXPECT_GE(running, 1190u);  // twelve sleeps of 100 ms, the timer's granularity allowed for
  EXPECT_LT(running, 3000u);
  // The status strip shows today's date, two blanks and the time.
  EXPECT_EQ(frmMain.PanelCaption().rfind(DateText() + "  ", 0), 0u) << frmMain.PanelCaption();

  // Fifty ticks that slept would take five seconds; pumping alone takes a few milliseconds.
  frmMain.Tag = 1;
  start = GetTickCount();
  PauseTicks(50);
  const DWORD aborted = GetTickCount() - start;
  std::printf("[ ticks    ] PauseTicks(50) after Abort: %lu ms\n",
              static_cast<unsigned long>(aborted));
  EXPECT_LT(aborted, 2500u);
}

}  // namespace
