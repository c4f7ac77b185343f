/*
 * Converts each TWideText to a Windows string for the system's wide call and converts text results
 * back; one shared object serves every SystemWideNames caller, and a failed call comes back as
 * None or false.
 */
#include "app/widenames_win32.h"

#include <windows.h>

#include <vector>

#include "rtl/strconv_win32.h"
#include "rtl/sysutils_win32.h"

namespace {

class TSystemWideNames : public TWideNames {
public:
  const TCodePage& CodePage() override { return AnsiCodePage(); }

  TPathKind PathKind(const TWideText& path) override {
    const DWORD attributes = GetFileAttributesW(WindowsText(path).c_str());
    // Any failure counts as None, a path that exists but can't be queried included.
    if (attributes == INVALID_FILE_ATTRIBUTES) return TPathKind::None;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TPathKind::Directory : TPathKind::File;
  }

  bool ShortPath(const TWideText& path, TWideText& shortPath) override {
    const std::wstring longPath = WindowsText(path);
    const DWORD need = GetShortPathNameW(longPath.c_str(), nullptr, 0);
    if (need == 0) return false;
    std::vector<wchar_t> buf(need);
    const DWORD got = GetShortPathNameW(longPath.c_str(), buf.data(), need);
    // The sizing call counts the terminating null, a successful fill doesn't: for 12 characters
    // need is 13 and got 12. A got of 13 or more means the path outgrew the buffer.
    if (got == 0 || got >= need) return false;
    shortPath = WideText(buf.data());
    return true;
  }

  bool RenameFile(const TWideText& from, const TWideText& to, std::string& error) override {
    if (MoveFileW(WindowsText(from).c_str(), WindowsText(to).c_str())) return true;
    // Read first, since later system calls may overwrite it.
    const DWORD code = GetLastError();
    error = SystemErrorText(code);
    // The message puts its own full stop after the text.
    while (!error.empty() && error.back() == '.') error.pop_back();
    // Keeps a failure from returning an empty message: code 5 without text gives "system error 5".
    if (error.empty()) error = "system error " + std::to_string(code);
    return false;
  }
};

}  // namespace

TWideNames& SystemWideNames() {
  static TSystemWideNames names;
  return names;
}

TWideText WideCommandLine() {
  return WideText(GetCommandLineW());
}
