// The activity log and paced waiting inside a real window: the view, the file beside the
// executable, a nested Abort, and what Abort does to the ticks.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "app/application.h"
#include "app/frmmain.h"
#include "app/locale_win32.h"
#include "rtl/strutils.h"
#include "testbed/support/files.h"
#include "testbed/support/messagebox_probe.h"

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

// An error before there is a window: without /BATCH the standard error box; under /BATCH no box
// at all, the line in the log file and on standard output (here a pipe).
TEST(ErrorWithoutWindow, ABoxOnlyWithoutBatch) {
  const std::string text = "The main window could not be created.";
  Application.Title = "Ombravel";
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "/BATCH" : "with boxes");
    DeleteFileA(LogPath().c_str());
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    const HANDLE stdOut = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, write));
    // A box is read and answered, as a person would, so that the call returns either way.
    std::atomic<bool> done{false};
    TMessageBoxSeen box;
    std::thread watch([&] {
      while (!done && !box.Handle) {
        box = FindMessageBox(GetCurrentProcessId());
        if (!box.Handle) Sleep(20);
      }
      if (box.Handle) (void)DismissMessageBox(box.Handle);
    });
    Application.Batch = batch;
    ShowErrorWithoutWindow(text);
    Application.Batch = false;
    done = true;
    watch.join();
    (void)SetStdHandle(STD_OUTPUT_HANDLE, stdOut);
    (void)CloseHandle(write);
    std::string out;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    (void)CloseHandle(read);
    if (batch) {
      EXPECT_EQ(box.Handle, nullptr) << box.Text;
      EXPECT_EQ(out, text + "\r\n");
      const std::string log = ReadLog();
      EXPECT_NE(log.find(" - " + text + "\r\n"), std::string::npos) << log;
    } else {
      EXPECT_EQ(box.Text, text);
      EXPECT_TRUE(box.HasIcon);
      EXPECT_EQ(out, "");
      EXPECT_EQ(ReadLog(), "");
    }
  }
  DeleteFileA(LogPath().c_str());
}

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
