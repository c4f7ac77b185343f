// What Ombravel.exe declares to Windows: its version information and its manifest.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/version.h"
#include "rtl/sysutils_win32.h"
#include "testbed/support/windows_support.h"

namespace {

std::string OmbravelPath() {
  return ExeFolder() + "Ombravel.exe";
}

// Looks the string up under language 0409 (US English) and code page 04E4 (1252); one stored under
// another pair is not found. A missing or empty string comes back as "<missing NAME>", so the
// comparison fails with readable text instead of reading through a null pointer.
std::string VersionString(const std::vector<char>& info, const std::string& name) {
  void* value = nullptr;
  UINT length = 0;
  const std::string key = "\\StringFileInfo\\040904E4\\" + name;
  if (!VerQueryValueA(info.data(), key.c_str(), &value, &length) || length == 0)
    return "<missing " + name + ">";
  return static_cast<const char*>(value);
}

TEST(Resources, VersionInformationMatchesTheProgramsVersion) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(OmbravelPath().c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version information, error " << GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(OmbravelPath().c_str(), 0, size, info.data()));

  // VerQueryValueA hands back a pointer into info, so the vector has to outlive fixed.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const WORD fields[] = {OMBRAVEL_VERSION_FIELDS};
  // MAKELONG takes the low word first, hence the swapped indexes: fields 1, 2, 3, 4 give
  // 0x00010002 for the upper half and 0x00030004 for the lower.
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(fields[1], fields[0])));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(fields[3], fields[2])));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  const struct {
    const char* Name;
    const char* Value;
  } strings[] = {
      {"FileVersion", OMBRAVEL_VERSION_TEXT}, {"ProductVersion", OMBRAVEL_VERSION_TEXT},
      {"ProductName", "Ombravel"},            {"OriginalFilename", "Ombravel.exe"},
  };
  for (const auto& s : strings) EXPECT_EQ(VersionString(info, s.Name), s.Value) << s.Name;
  EXPECT_NE(VersionString(info, "FileDescription").find("mpeg2repair"), std::string::npos);
}

TEST(Resources, ManifestRunsAsInvokerOnVistaToWindows11WithoutDpiAwareness) {
  // Mapped as a data file, the program gives up its resources without its code being run or its
  // imported DLLs being loaded.
  HMODULE module = LoadLibraryExA(OmbravelPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  // The manifest Windows reads when it creates the process.
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  // A manifest that is not found or not loaded passes through as null pointers to an empty string.
  // The check for that comes after FreeLibrary, so the module is released on this path too.
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  // The text has to be copied here, because LockResource points into the mapped file and
  // FreeLibrary ends that mapping. The size is passed along because resource data need not end in
  // a zero.
  const std::string manifest = data ? std::string(data, SizeofResource(module, found)) : "";
  FreeLibrary(module);
  ASSERT_FALSE(manifest.empty()) << "no manifest";

  const char* required[] = {
      "level=\"asInvoker\"",
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
  };
  for (const char* r : required) EXPECT_NE(manifest.find(r), std::string::npos) << r;
  // Any DPI awareness would leave the 96-dpi layout unscaled on larger settings.
  EXPECT_EQ(manifest.find("<dpiAware"), std::string::npos);
  EXPECT_EQ(manifest.find("<dpiAwareness"), std::string::npos);
}

}  // namespace
