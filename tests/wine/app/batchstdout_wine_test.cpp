// The run's standard output: written only when that is a file or a pipe, as a script that
// redirects it gives it; a device, no handle, or one that takes nothing more is left alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/runhost_win32.h"
#include "testbed/support/windows_support.h"

namespace {

// Standard output is handle for the life of the object, then what it was.
class TStdOutAs {
public:
  explicit TStdOutAs(HANDLE handle) : FBefore(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~TStdOutAs() { SetStdHandle(STD_OUTPUT_HANDLE, FBefore); }
  TStdOutAs(const TStdOutAs&) = delete;
  TStdOutAs& operator=(const TStdOutAs&) = delete;

private:
  HANDLE FBefore;
};

std::string TempFilePath() {
  char dir[MAX_PATH], path[MAX_PATH];
  EXPECT_GT(GetTempPathA(MAX_PATH, dir), 0u);
  EXPECT_NE(GetTempFileNameA(dir, "omb", 0, path), 0u);
  return path;
}

TEST(BatchStdOut, APipeTakesTheTextAndAReaderGoneIsNoError) {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  EXPECT_TRUE(IsFileOrPipe(writeEnd));
  {
    TStdOutAs out(writeEnd);
    WriteRedirectedStdOut("Invalid timeout specified: 0\r\n");
    EXPECT_EQ(ReadAvailable(readEnd), "Invalid timeout specified: 0\r\n");
    CloseHandle(readEnd);
    EXPECT_NO_THROW(WriteRedirectedStdOut("nobody reads this\r\n"));
  }
  CloseHandle(writeEnd);
}

TEST(BatchStdOut, AFileTakesTheLinesInOrder) {
  const std::string path = TempFilePath();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(IsFileOrPipe(file));
  {
    TStdOutAs out(file);
    WriteRedirectedStdOut("one\r\n");
    WriteRedirectedStdOut("two\r\n");
  }
  CloseHandle(file);
  HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  char buf[64];
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(in, buf, sizeof buf, &read, nullptr));
  CloseHandle(in);
  DeleteFileA(path.c_str());
  EXPECT_EQ(std::string(buf, read), "one\r\ntwo\r\n");
}

TEST(BatchStdOut, NeitherADeviceNorNoHandleIsWrittenTo) {
  HANDLE device = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(IsFileOrPipe(device));
  CloseHandle(device);
  EXPECT_FALSE(IsFileOrPipe(nullptr));
  EXPECT_FALSE(IsFileOrPipe(INVALID_HANDLE_VALUE));
  TStdOutAs out(nullptr);
  EXPECT_NO_THROW(WriteRedirectedStdOut("nowhere\r\n"));
}

}  // namespace
