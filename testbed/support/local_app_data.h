#pragma once
// Where the user's local application data lives, changed for the length of a test: the
// environment variable LOCALAPPDATA, and the folder the system knows (the user's shell folder
// setting, which SHGetKnownFolderPath follows).
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

// Sets LOCALAPPDATA, for the runs started while it lives, to value (nullptr: not set).
class TLocalAppData {
public:
  explicit TLocalAppData(const char* value) {
    char old[MAX_PATH] = {};
    const DWORD got = GetEnvironmentVariableA("LOCALAPPDATA", old, MAX_PATH);
    FHad = got > 0 && got < MAX_PATH;
    FOld = old;
    SetEnvironmentVariableA("LOCALAPPDATA", value);
  }
  ~TLocalAppData() { SetEnvironmentVariableA("LOCALAPPDATA", FHad ? FOld.c_str() : nullptr); }

private:
  std::string FOld;
  bool FHad = false;
};

// Points the user's known local application data folder at dir while it lives, through the
// user's shell folder setting, and puts the setting back at the end.
class TKnownLocalAppData {
public:
  explicit TKnownLocalAppData(const std::string& dir) {
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, Key, 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &FKey, nullptr),
              ERROR_SUCCESS);
    DWORD size = sizeof FOld;
    FHad = RegQueryValueExA(FKey, Value, nullptr, &FOldType, FOld, &size) == ERROR_SUCCESS;
    FOldSize = size;
    EXPECT_EQ(
        RegSetValueExA(FKey, Value, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                       static_cast<DWORD>(dir.size() + 1)),
        ERROR_SUCCESS);
  }
  ~TKnownLocalAppData() {
    if (FHad)
      RegSetValueExA(FKey, Value, 0, FOldType, FOld, FOldSize);
    else
      RegDeleteValueA(FKey, Value);
    RegCloseKey(FKey);
  }

private:
  static constexpr const char* Key =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  static constexpr const char* Value = "Local AppData";
  HKEY FKey = nullptr;
  bool FHad = false;
  DWORD FOldType = 0;
  BYTE FOld[1024] = {};
  DWORD FOldSize = 0;
};
