#include "app/logfile_win32.h"

#include <windows.h>

#include "app/activitylog.h"
#include "rtl/errors.h"
#include "rtl/scoped_win32.h"
#include "rtl/sysutils_win32.h"

namespace {

[[noreturn]] void RaiseLastError() {
  throw MakeInOutError(static_cast<int>(GetLastError()));
}

HANDLE OpenLog(const std::string& path, DWORD disposition) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Places the file pointer where the new line goes: at the first Ctrl+Z among the last 128
// bytes (cutting the file there), else at the end.
void SeekAppendPosition(HANDLE h) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) RaiseLastError();
  const size_t fileSize = static_cast<size_t>(size.QuadPart);
  const size_t tailSize = fileSize < CtrlZWindow ? fileSize : CtrlZWindow;
  std::string tail(tailSize, '\0');
  if (tailSize > 0) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(fileSize - tailSize);
    DWORD got = 0;
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) ||
        !ReadFile(h, &tail[0], static_cast<DWORD>(tailSize), &got, nullptr))
      RaiseLastError();
    tail.resize(got);
  }
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(AppendOffset(fileSize, tail));
  if (!SetFilePointerEx(h, pos, nullptr, FILE_BEGIN)) RaiseLastError();
  if (static_cast<size_t>(pos.QuadPart) < fileSize && !SetEndOfFile(h)) RaiseLastError();
}

}  // namespace

void AppendLogLine(const std::string& path, const std::string& line) {
  HANDLE h;
  if (FileExists(path)) {
    h = OpenLog(path, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) {
      Sleep(500);
      h = OpenLog(path, OPEN_EXISTING);
      if (h == INVALID_HANDLE_VALUE) RaiseLastError();
    }
  } else {
    h = OpenLog(path, CREATE_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) RaiseLastError();
  }
  // On an error below the file is closed on the way out; that first error is the one reported.
  TScopedHandle log(h);
  SeekAppendPosition(h);
  DWORD written = 0;
  if (!WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
      written != line.size())
    RaiseLastError();
  if (!FlushFileBuffers(h)) RaiseLastError();
  if (!log.Close()) RaiseLastError();
}
