#include "rtl/library_win32.h"

#include <string>

DWORD SystemLibraryLoadFlags() {
  // kernel32 is in every process; without it there is no telling, and the load goes as before.
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel && GetProcAddress(kernel, "AddDllDirectory")) return LOAD_LIBRARY_SEARCH_SYSTEM32;
  return 0;
}

TSystemLibrary::TSystemLibrary(const wchar_t* name) {
  // The folder's length with its terminating null, then the folder itself.
  const UINT size = GetSystemDirectoryW(nullptr, 0);
  if (size == 0) {
    FError = GetLastError();
    return;
  }
  std::wstring path(size, L'\0');
  const UINT length = GetSystemDirectoryW(&path[0], size);
  if (length == 0 || length >= size) {
    FError = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    return;
  }
  path.resize(length);
  if (path.back() != L'\\') path += L'\\';
  path += name;
  // With no flags this is LoadLibraryW: the library from its full path, its dependencies in the
  // standard order.
  FModule = LoadLibraryExW(path.c_str(), nullptr, SystemLibraryLoadFlags());
  if (!FModule) FError = GetLastError();
}

TSystemLibrary::~TSystemLibrary() {
  if (FModule) (void)FreeLibrary(FModule);
}

FARPROC TSystemLibrary::Address(const char* name) const {
  return FModule ? GetProcAddress(FModule, name) : nullptr;
}
