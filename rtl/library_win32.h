#pragma once
// A library of Windows' own that only one path of the program needs, loaded when that path runs
// rather than imported at start: it is taken from the system folder by its full name (never from
// the program's folder or the current one) and freed at the end of the owner's scope.
#include <windows.h>

#include <cstdint>

// LOAD_LIBRARY_SEARCH_SYSTEM32 where the system has it (AddDllDirectory tells, Windows 8 and
// Windows 7 with KB2533623), else 0: the flag that has a library's own dependencies, too, taken
// from the system folder rather than from the program's folder first.
DWORD SystemLibraryLoadFlags();

class TSystemLibrary {
public:
  // Loads name (for example L"wtsapi32.dll") from the system folder; see Loaded and Error.
  explicit TSystemLibrary(const wchar_t* name);
  ~TSystemLibrary();
  TSystemLibrary(const TSystemLibrary&) = delete;
  TSystemLibrary& operator=(const TSystemLibrary&) = delete;

  bool Loaded() const { return FModule != nullptr; }
  // The system's error code of the failed load; 0 when it loaded.
  uint32_t Error() const { return FError; }
  // The function exported under name as a pointer of type F (for example
  // decltype(&WTSFreeMemory)); null when the library did not load or has no such function.
  template <class F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(Address(name)));
  }

private:
  FARPROC Address(const char* name) const;
  HMODULE FModule = nullptr;
  uint32_t FError = 0;
};
