#include "rtl/sysutils_win32.h"

#include <windows.h>

#include <vector>

#include "rtl/strutils.h"

std::string ExeFileName() {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);  // cut short: try again with room to spare
  }
}

std::string ExeFolder() {
  return ExtractFilePath(ExeFileName());
}

bool FileExists(const std::string& path) {
  DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}
