// A library of the system loaded for one path: its functions are found, it is gone again at the
// end of the owner's scope, and a library or function that does not exist gives null and the
// system's error rather than a crash.
#include <gtest/gtest.h>
#include <windows.h>

#include "rtl/library_win32.h"

namespace {

// This test program imports neither, so each is in the process only while an owner holds it.
struct TLibraryCase {
  const wchar_t* name;
  const char* function;
};

TEST(SystemLibrary, LoadsForItsScopeAndFreesAtTheEnd) {
  const TLibraryCase cases[] = {
      {L"wtsapi32.dll", "WTSFreeMemory"},
      {L"shell32.dll", "SHGetKnownFolderPath"},
      {L"ole32.dll", "CoTaskMemFree"},
  };
  for (const TLibraryCase& c : cases) {
    SCOPED_TRACE(c.function);
    ASSERT_EQ(GetModuleHandleW(c.name), nullptr) << "already loaded before the test";
    {
      const TSystemLibrary library(c.name);
      ASSERT_TRUE(library.Loaded()) << library.Error();
      EXPECT_EQ(library.Error(), 0u);
      const HMODULE module = GetModuleHandleW(c.name);
      ASSERT_NE(module, nullptr);
      // The function is the one the system exports under that name.
      const auto function = library.Function<void (*)()>(c.function);
      EXPECT_NE(function, nullptr);
      EXPECT_EQ(reinterpret_cast<void*>(function),
                reinterpret_cast<void*>(GetProcAddress(module, c.function)));
      EXPECT_EQ(library.Function<void (*)()>("NoSuchFunctionAnywhere"), nullptr);
    }
    EXPECT_EQ(GetModuleHandleW(c.name), nullptr) << "still loaded after the owner's scope";
  }
}

// Where the system can keep a library's own dependencies to the system folder it is asked to
// (Wine, like Windows 8 on, has AddDllDirectory).
TEST(SystemLibrary, DependenciesTooComeFromTheSystemFolderWhereTheSystemCanDoIt) {
  ASSERT_NE(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory"), nullptr);
  EXPECT_EQ(SystemLibraryLoadFlags(), static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32));
}

TEST(SystemLibrary, AMissingLibraryGivesItsErrorAndNoFunctions) {
  const TSystemLibrary library(L"no-such-library-ombravel.dll");
  EXPECT_FALSE(library.Loaded());
  EXPECT_EQ(library.Error(), static_cast<uint32_t>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(library.Function<void (*)()>("WTSFreeMemory"), nullptr);
}

// Only the system folder is searched: a name with a folder of its own does not leave it.
TEST(SystemLibrary, LooksInTheSystemFolderOnly) {
  wchar_t exe[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  // This test program itself, beside which a planted library would lie, is not found by name.
  const wchar_t* base = wcsrchr(exe, L'\\');
  ASSERT_NE(base, nullptr);
  const TSystemLibrary library(base + 1);
  EXPECT_FALSE(library.Loaded());
}

}  // namespace
