/*
 * Thin wrappers over Win32 calls that turn failure into an empty string or false instead of
 * raising an error. ExeFolder is ExeFileName cut by ExtractFilePath, so an empty name gives an
 * empty folder.
 */
#include "rtl/sysutils_win32.h"

#include <windows.h>

#include <vector>

#include "rtl/strutils.h"

std::string ExeFileName() {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    // A name that was cut short returns n equal to the buffer size, so only a smaller n proves it
    // complete.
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

std::string SystemErrorText(uint32_t code) {
  char* buffer = nullptr;
  // No argument list: a text with inserts ("%1") is given as it stands.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer ? std::string(buffer, length) : std::string();
  // The system allocated this text, so it is released here, after the copy.
  if (buffer) (void)LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}
