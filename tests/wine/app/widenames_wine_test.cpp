// Names beyond the ANSI code page on the system itself: the command line split in UTF-16, and
// the wide file calls on real files (their short names open, renames never overwrite).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

#include "app/cmdline.h"
#include "app/widenames_win32.h"
#include "rtl/strconv_win32.h"
#include "testbed/support/files.h"

namespace {

TWideText W(const std::string& utf8) {
  return Utf8ToUtf16(utf8);
}

// The full-width quotes and slash must stay ordinary characters of the first argument. If the text
// were converted to the code page before the split, a best-fit conversion could turn them into
// real quotes and a real slash, and /LOGONLY would become a switch of its own.
TEST(AnsiCodePage, TheCommandLineSplitsInUtf16) {
  const TParams p = ParamsFromCommandLine(
      W("Ombravel.exe \"C:\\a＂ ／LOGONLY ＂b.mpg\" /AT ２ Vidéo.mpg"), AnsiCodePage());
  EXPECT_EQ(p.Args,
            (std::vector<std::string>{"C:\\a? ?LOGONLY ?b.mpg", "/AT", "?", "Vid\xE9o.mpg"}));
  // False marks an argument that lost characters to '?': the first one and the full-width 2, which
  // must not pass for a plain "2". The é exists in the code page as E9, so that name stays exact.
  EXPECT_EQ(p.ExactArgs, (std::vector<bool>{false, true, false, true}));
  // WideStr counts from 1, so this is Args[0] with its original characters.
  EXPECT_EQ(p.WideStr(1), W("C:\\a＂ ／LOGONLY ＂b.mpg"));
}

class SystemWideNamesTest : public ::testing::Test {
protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    Dir = WideText(temp) + W("ombravel-names\\");
    // Leftovers of an interrupted run would make CreateDirectoryW fail, since the folder would
    // already exist.
    Clear();
    ASSERT_TRUE(CreateDirectoryW(WindowsText(Dir).c_str(), nullptr));
  }
  void TearDown() override { Clear(); }

  // Files go first, then the subfolder, then the folder, because RemoveDirectoryW takes only empty
  // ones. Results are ignored, as a test creates just some of these names. A new test's file names
  // must be added here, or the folder stays behind and the next SetUp fails.
  void Clear() {
    for (const char* name :
         {"Запись.mpg", "Записи\\Выход.mpg", "Выход.mpg", "Выход.mpg.txt", "a＂ ／LOGONLY ＂b.mpg"})
      (void)DeleteFileW(WindowsText(Dir + W(name)).c_str());
    (void)RemoveDirectoryW(WindowsText(Dir + W("Записи")).c_str());
    (void)RemoveDirectoryW(WindowsText(Dir).c_str());
  }

  // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // the test as well. CREATE_NEW refuses a name that already exists.
  void Make(const std::string& name, const std::string& content) {
    HANDLE f = CreateFileW(WindowsText(Dir + W(name)).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << name;
    DWORD written = 0;
    EXPECT_TRUE(
        WriteFile(f, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    CloseHandle(f);
  }

  TWideText Dir;
};

TEST_F(SystemWideNamesTest, ShortNamesHoldOnlyCharactersOfTheCodePageAndOpen) {
  TWideNames& names = SystemWideNames();
  ASSERT_TRUE(CreateDirectoryW(WindowsText(Dir + W("Записи")).c_str(), nullptr));
  ASSERT_NO_FATAL_FAILURE(Make("Запись.mpg", "cyrillic"));
  ASSERT_NO_FATAL_FAILURE(Make("a＂ ／LOGONLY ＂b.mpg", "look-alikes"));
  EXPECT_EQ(names.PathKind(Dir + W("Запись.mpg")), TPathKind::File);
  EXPECT_EQ(names.PathKind(Dir + W("Записи")), TPathKind::Directory);
  EXPECT_EQ(names.PathKind(Dir + W("Запас.mpg")), TPathKind::None);
  for (const char* name : {"Запись.mpg", "a＂ ／LOGONLY ＂b.mpg", "Записи"}) {
    SCOPED_TRACE(name);
    TWideText shortPath;
    ASSERT_TRUE(names.ShortPath(Dir + W(name), shortPath));
    std::string ansi;
    EXPECT_TRUE(names.CodePage().FromUtf16(shortPath, ansi)) << Utf16ToUtf8(shortPath);
    std::printf("[ short    ] %s -> %s\n", name, ansi.c_str());
    // The folder has no content to read, so for it the ANSI path only has to lead to something
    // that exists.
    if (std::string(name) != "Записи") {
      std::string content;
      EXPECT_TRUE(ReadFileText(ansi, content));  // the ANSI program's way to open it
      EXPECT_FALSE(content.empty());
    } else {
      EXPECT_NE(GetFileAttributesA(ansi.c_str()), INVALID_FILE_ATTRIBUTES);
    }
  }
  // A short name belongs to an existing entry, so a path with nothing behind it must be refused.
  TWideText none;
  EXPECT_FALSE(names.ShortPath(Dir + W("Запас.mpg"), none));
}

TEST_F(SystemWideNamesTest, RenamesNeverOverwrite) {
  TWideNames& names = SystemWideNames();
  ASSERT_NO_FATAL_FAILURE(Make("Выход.mpg.txt", "there already"));
  ASSERT_NO_FATAL_FAILURE(Make("Запись.mpg", "repaired"));
  std::string error;
  EXPECT_FALSE(names.RenameFile(Dir + W("Запись.mpg"), Dir + W("Выход.mpg.txt"), error));
  EXPECT_FALSE(error.empty());
  EXPECT_NE(error.back(), '.');
  std::printf("[ rename   ] over an existing file: %s\n", error.c_str());
  // This also shows that the refused rename left its source in place: the same file now moves to a
  // free name.
  EXPECT_TRUE(names.RenameFile(Dir + W("Запись.mpg"), Dir + W("Выход.mpg"), error));
  EXPECT_EQ(names.PathKind(Dir + W("Запись.mpg")), TPathKind::None);
  EXPECT_EQ(names.PathKind(Dir + W("Выход.mpg")), TPathKind::File);
}

}  // namespace
