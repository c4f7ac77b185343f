/*
 * Builds a library's full path in the system folder and loads it during construction. A step that
 * fails leaves FModule null and its code in FError, and both Address and the destructor test
 * FModule before using it.
 */
#include "rtl/library_win32.h"

#include <string>

TSystemLibrary::TSystemLibrary(const wchar_t* name) {
  // The folder's length with its terminating null, then the folder itself.
  const UINT size = GetSystemDirectoryW(nullptr, 0);
  if (size == 0) {
    FError = GetLastError();
    return;
  }
  std::wstring path(size, L'\0');
  const UINT length = GetSystemDirectoryW(&path[0], size);
  // On success the length excludes the terminating null, so size or more means the folder did not
  // fit.
  if (length == 0 || length >= size) {
    FError = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    return;
  }
  path.resize(length);
  if (path.back() != L'\\') path += L'\\';
  path += name;
  FModule = LoadLibraryW(path.c_str());
  if (!FModule) FError = GetLastError();
}

TSystemLibrary::~TSystemLibrary() {
  if (FModule) (void)FreeLibrary(FModule);
}

FARPROC TSystemLibrary::Address(const char* name) const {
  return FModule ? GetProcAddress(FModule, name) : nullptr;
}
