// Report lines on standard output: written as they come, error 103 without an output.
#include <gtest/gtest.h>
#include <windows.h>

#include "keys/keyboard_win32.h"
#include "keys/sndkey32.h"
#include "rtl/errors.h"
#include "testbed/support/windows_support.h"

namespace {

TEST(WriteReportLine, NoOutputHandleIsError103) {
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    try {
      WriteReportLine(h, "x\r\n");
      // Without this line a call that throws nothing would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Code, 103);
    }
  }
}

TEST(WriteReportLine, LineGoesOutAtOnce) {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  WriteReportLine(writeEnd, "**ERROR: one\r\n");
  EXPECT_EQ(ReadAvailable(readEnd), "**ERROR: one\r\n");
  CloseHandle(readEnd);
  // With nobody left to read, the write fails as an input/output error of its own.
  EXPECT_THROW(WriteReportLine(writeEnd, "two\r\n"), EInOutError);
  CloseHandle(writeEnd);
}

TEST(SystemKeyboardReports, GoToStandardOutputOr103) {
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, writeEnd));
  // An unknown key name is reported once despite the count of 2, and playing still succeeds.
  bool played = PlayKeys("{FOO 2}", false);
  std::string got = ReadAvailable(readEnd);

  ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, nullptr));
  bool raised103 = false;
  try {
    // Shift is already down when the report for FOO fails, so the exception has to release it on
    // its way out.
    PlayKeys("+{FOO}a", false);
  } catch (const EInOutError& e) {
    raised103 = e.Code == 103;
  }
  // GetAsyncKeyState is used because nothing has been pumped: GetKeyState would still show the
  // state before the queued messages.
  bool shiftDown = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
  // The handle is restored before the results are checked, so later tests get the real output
  // back.
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(readEnd);
  CloseHandle(writeEnd);

  EXPECT_TRUE(played);
  EXPECT_EQ(got, "**ERROR: Invalid Key Name in \"FOO\"\r\n");
  EXPECT_TRUE(raised103);
  EXPECT_FALSE(shiftDown);
}

}  // namespace
