#include "app/logfile_win32.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "app/activitylog.h"
#include "app/locale_win32.h"
#include "rtl/errors.h"
#include "rtl/library_win32.h"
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

// Opens the log at path for appending: an existing file (once more after 500 ms if that
// fails), else a new one. INVALID_HANDLE_VALUE with the last error set when neither works.
HANDLE OpenForAppend(const std::string& path) {
  if (!FileExists(path)) return OpenLog(path, CREATE_ALWAYS);
  HANDLE h = OpenLog(path, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) {
    Sleep(500);
    h = OpenLog(path, OPEN_EXISTING);
  }
  return h;
}

void WriteLineAndClose(HANDLE h, const std::string& line) {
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

// The known folder's id, held here: the import library that also has it (uuid) brings the ids of
// every folder and interface of the system with it, about 40 KB of the program.
const KNOWNFOLDERID LocalAppDataFolderId = {
    0xf1b32785, 0x6fba, 0x4fcf, {0x9d, 0x55, 0x7b, 0x8e, 0x7f, 0x15, 0x70, 0x91}};

// The user's local application data folder as the system knows it (the environment may lack
// LOCALAPPDATA or hold a relative path in it). Empty when the system cannot tell, or when the
// folder's name has a character outside the ANSI code page, in which the log is opened. The
// shell and the memory of its answer (ole32) are loaded for this fallback alone.
std::string KnownLocalAppDataFolder() {
  const TSystemLibrary shell(L"shell32.dll");
  const TSystemLibrary com(L"ole32.dll");
  const auto knownFolderPath =
      shell.Function<decltype(&SHGetKnownFolderPath)>("SHGetKnownFolderPath");
  const auto taskMemFree = com.Function<decltype(&CoTaskMemFree)>("CoTaskMemFree");
  if (!knownFolderPath || !taskMemFree) return std::string();
  PWSTR wide = nullptr;
  const HRESULT result = knownFolderPath(LocalAppDataFolderId, KF_FLAG_CREATE, nullptr, &wide);
  std::string folder;
  if (SUCCEEDED(result) && wide) {
    BOOL inexact = FALSE;
    const int size =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr, &inexact);
    if (size > 1 && !inexact) {
      folder.resize(static_cast<size_t>(size));
      if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, &folder[0], size, nullptr,
                              &inexact) != size ||
          inexact)
        folder.clear();
      else
        folder.resize(static_cast<size_t>(size - 1));
    }
  }
  taskMemFree(wide);  // asked of the caller whether or not the call succeeded
  return folder;
}

// The log of a user whose program folder refuses it: Ombravel\Ombravel.LOG in the local
// application data folder, its Ombravel folder created as needed. Empty when there is no such
// folder.
std::string PrepareFallbackLog() {
  std::string folder = KnownLocalAppDataFolder();
  if (folder.empty()) return "";
  if (folder.back() != '\\') folder += '\\';
  folder += "Ombravel";
  // An existing folder is fine, and any other failure shows when the log is opened.
  (void)CreateDirectoryA(folder.c_str(), nullptr);
  return folder + "\\Ombravel.LOG";
}

// Where this run's log lines go once the folder of the executable has refused its log.
std::string FallbackPath;

}  // namespace

void AppendLogLine(const std::string& path, const std::string& line) {
  HANDLE h = OpenForAppend(path);
  if (h == INVALID_HANDLE_VALUE) RaiseLastError();
  WriteLineAndClose(h, line);
}

void AppendActivityLogLine(const std::string& path, const std::string& line) {
  if (!FallbackPath.empty()) {
    AppendLogLine(FallbackPath, line);
    return;
  }
  HANDLE h = OpenForAppend(path);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const std::string fallback = error == ERROR_ACCESS_DENIED ? PrepareFallbackLog() : "";
    h = fallback.empty() ? INVALID_HANDLE_VALUE : OpenForAppend(fallback);
    // Nowhere to go: the error of the log beside the executable is the one to report.
    if (h == INVALID_HANDLE_VALUE) throw MakeInOutError(static_cast<int>(error));
    FallbackPath = fallback;
    const std::string note = "The log beside the executable, " + path + ", could not be written (" +
                             InOutErrorMessage(static_cast<int>(error)) + "); this run logs here.";
    WriteLineAndClose(h, FormatLogLine(DateText(), TimeText(), note) + line);
    return;
  }
  WriteLineAndClose(h, line);
}
