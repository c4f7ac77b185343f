#include "app/toolprocess_win32.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include "app/repairtool_win32.h"
#include "launch/dos.h"
#include "rtl/scoped_win32.h"
#include "rtl/sysutils_win32.h"

namespace {

// This process's session; 0 when the system will not tell.
DWORD OwnSession() {
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return 0;
  return session;
}

uint64_t FileTimeValue(const FILETIME& time) {
  return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// When process was created; 0 when the system will not tell, which matches no record.
uint64_t CreationTimeOfHandle(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return FileTimeValue(created);
}

uint64_t CreationTimeOf(DWORD pid) {
  const TScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  return process.IsValid() ? CreationTimeOfHandle(process.Get()) : 0;
}

// The running process that key names, opened with access; an invalid handle when no process
// of that id runs or the one that does was created at another time.
TScopedHandle OpenKeyed(const TProcessKey& key, DWORD access) {
  TScopedHandle process(
      OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, key.Pid));
  if (!process.IsValid() || key.Created == 0 ||
      CreationTimeOfHandle(process.Get()) != key.Created ||
      WaitForSingleObject(process.Get(), 0) != WAIT_TIMEOUT)
    return TScopedHandle();
  return process;
}

// The record of this session's last launch: a file in the user's temporary folder, named after
// the session. Empty when the folder is not known.
std::wstring LaunchRecordPath() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return std::wstring();
  return std::wstring(folder, length) + L"Ombravel-session-" + std::to_wstring(OwnSession()) +
         L".launched";
}

// The file name of an image path; the list gives the bare name, some systems a whole path.
const wchar_t* ImageFileName(const wchar_t* image) {
  const wchar_t* name = image;
  for (const wchar_t* p = image; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  return name;
}

}  // namespace

std::vector<TRunningTool> TWin32ToolProcess::Running() {
  std::vector<TRunningTool> running;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // Without the list nothing can be told; the run goes on as if none were running.
  if (snapshot == INVALID_HANDLE_VALUE) return running;
  TScopedHandle owner(snapshot);
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  const DWORD ownSession = OwnSession();
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (lstrcmpiW(ImageFileName(entry.szExeFile), L"mpeg2repair.exe") != 0) continue;
    TRunningTool tool;
    tool.Process = {entry.th32ProcessID, CreationTimeOf(entry.th32ProcessID)};
    // A session the system will not tell counts as this one: such a process refuses the run.
    DWORD session = 0;
    tool.Session = ProcessIdToSessionId(entry.th32ProcessID, &session) ? session : ownSession;
    running.push_back(tool);
  }
  return running;
}

bool TWin32ToolProcess::ActivateMain() {
  HWND main = FindMainWindow(LastLaunchedProcess().dwProcessId);
  if (!main) return false;
  BringWindowForward(main);
  return true;
}

bool TWin32ToolProcess::LaunchedRunning() {
  HANDLE process = LastLaunchedProcess().hProcess;
  return process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

uint32_t TWin32ToolProcess::LaunchError() {
  return LastLaunchError();
}

std::string TWin32ToolProcess::ErrorText(uint32_t error) {
  return SystemErrorText(error);
}

bool TWin32ToolProcess::IsRunning(const TProcessKey& process) {
  return OpenKeyed(process, 0).IsValid();
}

TProcessKey TWin32ToolProcess::LaunchedKey() {
  const PROCESS_INFORMATION& launched = LastLaunchedProcess();
  if (!launched.hProcess) return TProcessKey();
  return {launched.dwProcessId, CreationTimeOfHandle(launched.hProcess)};
}

TProcessKey TWin32ToolProcess::OwnKey() {
  return {GetCurrentProcessId(), CreationTimeOfHandle(GetCurrentProcess())};
}

std::optional<TLaunchRecord> TWin32ToolProcess::ReadLaunchRecord() {
  const std::wstring path = LaunchRecordPath();
  if (path.empty()) return std::nullopt;
  const TScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return std::nullopt;
  char text[256];
  DWORD got = 0;
  if (!ReadFile(file.Get(), text, sizeof text, &got, nullptr)) return std::nullopt;
  TLaunchRecord record;
  if (!ParseLaunchRecord(std::string(text, got), record)) return std::nullopt;
  return record;
}

std::string TWin32ToolProcess::WriteLaunchRecord(const TLaunchRecord& record) {
  const std::wstring path = LaunchRecordPath();
  if (path.empty()) return "the temporary folder is not known";
  const std::string text = FormatLaunchRecord(record);
  const TScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return SystemErrorText(GetLastError());
  DWORD written = 0;
  if (!WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    return SystemErrorText(GetLastError());
  if (written != text.size()) return "the record was written only in part";
  return std::string();
}

void TWin32ToolProcess::ClearLaunchRecord() {
  const std::wstring path = LaunchRecordPath();
  // A record left behind names a process that has ended, or one that is found again to be
  // what it is: either way it does no harm.
  if (!path.empty()) (void)DeleteFileW(path.c_str());
}

void TWin32ToolProcess::CloseProcess(const TProcessKey& process) {
  if (!OpenKeyed(process, 0).IsValid()) return;
  HWND main = FindMainWindow(process.Pid);
  if (main) (void)PostMessageA(main, WM_CLOSE, 0, 0);
}

void TWin32ToolProcess::EndProcess(const TProcessKey& process) {
  const TScopedHandle handle = OpenKeyed(process, PROCESS_TERMINATE);
  if (!handle.IsValid()) return;
  // What the wait answers changes nothing: the run looks again whether the process runs.
  if (TerminateProcess(handle.Get(), 1)) (void)WaitForSingleObject(handle.Get(), 5000);
}
