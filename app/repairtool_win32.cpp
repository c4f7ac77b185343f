#include "app/repairtool_win32.h"

// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <vector>

#include "keys/syscommand_win32.h"
#include "launch/dos.h"
#include "rtl/scoped_win32.h"
#include "rtl/strutils.h"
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

std::string WindowTitle(HWND window);

DWORD ProcessOf(HWND window) {
  DWORD pid = 0;
  (void)GetWindowThreadProcessId(window, &pid);
  return pid;
}

struct TWindowSearch {
  DWORD Pid;
  const std::string* Title;  // nullptr: the first visible window without owner
  HWND Found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TWindowSearch*>(param);
  if (ProcessOf(window) != search->Pid || !IsWindowVisible(window)) return TRUE;
  if (search->Title ? SameText(WindowTitle(window), *search->Title)
                    : GetWindow(window, GW_OWNER) == nullptr) {
    search->Found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindWindowOf(DWORD pid, const std::string* title) {
  if (pid == 0) return nullptr;
  TWindowSearch search{pid, title, nullptr};
  // EnumWindows also reports false when the callback stops it early; the search tells all.
  (void)EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  auto* found = reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(param);
  if (ProcessOf(window) == found->first && IsWindowVisible(window)) found->second.push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectStaticText(HWND child, LPARAM param) {
  char cls[16] = {};
  if (GetClassNameA(child, cls, sizeof cls) == 0 || lstrcmpiA(cls, "Static") != 0) return TRUE;
  std::string text = WindowTitle(child);
  std::string flat;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    flat += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  }
  if (flat.empty()) return TRUE;
  auto* joined = reinterpret_cast<std::string*>(param);
  *joined += (joined->empty() ? "" : " ") + flat;
  return TRUE;
}

// The visible top-level windows of process pid, in the system's order.
std::vector<HWND> ProcessWindows(DWORD pid) {
  std::pair<DWORD, std::vector<HWND>> found{pid, {}};
  if (pid != 0) (void)EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&found));
  return found.second;
}

// The non-empty texts of window's static controls, joined by blanks, each line break a blank.
std::string StaticTexts(HWND window) {
  std::string joined;
  (void)EnumChildWindows(window, CollectStaticText, reinterpret_cast<LPARAM>(&joined));
  return joined;
}

// A window's whole title, of any length.
std::string WindowTitle(HWND window) {
  int length = GetWindowTextLengthA(window);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  int got = GetWindowTextA(window, buffer.data(), length + 1);
  return std::string(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

// The window in front. While the foreground passes from one window to another the system names
// none for a moment: this waits up to 100 ms for the next one, and is nullptr only after that.
HWND SettledForegroundWindow() {
  HWND foreground = GetForegroundWindow();
  for (int i = 0; foreground == nullptr && i < 20; ++i) {
    Sleep(5);
    foreground = GetForegroundWindow();
  }
  return foreground;
}

// Whether window belongs to process pid (never for pid 0).
bool IsWindowOfProcess(HWND window, DWORD pid) {
  return window != nullptr && pid != 0 && ProcessOf(window) == pid;
}

// The first visible top-level window of process pid whose whole title is title, letters in
// any case; nullptr when there is none.
HWND FindProcessWindow(DWORD pid, const std::string& title) {
  return FindWindowOf(pid, &title);
}

// The main window of process pid: its window titled "MPEG2Repair", else its first visible
// top-level window that has no owner; nullptr when there is none.
HWND FindMainWindow(DWORD pid) {
  const std::string mainTitle = "MPEG2Repair";
  HWND main = FindWindowOf(pid, &mainTitle);
  return main ? main : FindWindowOf(pid, nullptr);
}

// Brings window to the front as ActivateWindow does: SC_HOTKEY, then SC_RESTORE, each with
// the window's own handle and SendSysCommand's time limit.
void BringWindowForward(HWND window) {
  SendSysCommand(window, SC_HOTKEY);
  SendSysCommand(window, SC_RESTORE);
}

// The file name of an image path; the list gives the bare name, some systems a whole path.
const wchar_t* ImageFileName(const wchar_t* image) {
  const wchar_t* name = image;
  for (const wchar_t* p = image; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  return name;
}

// Asks the main window of process pid to close (WM_CLOSE); nothing when it has none.
void CloseMainWindowOf(DWORD pid) {
  HWND main = FindMainWindow(pid);
  if (main) (void)PostMessageA(main, WM_CLOSE, 0, 0);
}

}  // namespace

void EndAndAwait(HANDLE process, decltype(&TerminateProcess) terminate,
                 decltype(&WaitForSingleObject) wait) {
  // What the wait answers changes nothing: the caller looks again whether the process runs.
  if (terminate(process, 1)) (void)wait(process, 5000);
}

std::vector<TRunningTool> TWin32RepairTool::Running() {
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

bool TWin32RepairTool::Launch(const std::string& command) {
  uint32_t exitCode = 0;
  if (::LaunchProgram(command, std::string(), false, exitCode) == 0) return false;
  FProcess = LastLaunchedProcess().hProcess;
  FPid = LastLaunchedProcess().dwProcessId;
  FInFront = nullptr;
  return true;
}

uint32_t TWin32RepairTool::LaunchError() {
  return LastLaunchError();
}

std::string TWin32RepairTool::ErrorText(uint32_t error) {
  return SystemErrorText(error);
}

bool TWin32RepairTool::Launched() {
  return FProcess != nullptr;
}

bool TWin32RepairTool::HasEnded() {
  return FProcess != nullptr && WaitForSingleObject(FProcess, 0) == WAIT_OBJECT_0;
}

uint32_t TWin32RepairTool::ExitCode() {
  DWORD code = 0;
  if (!FProcess || !GetExitCodeProcess(FProcess, &code)) return 0;
  return code;
}

bool TWin32RepairTool::HasForeground(std::string& title) {
  HWND foreground = SettledForegroundWindow();
  if (foreground != nullptr && foreground == FInFront) {
    title = FInFrontTitle;
    return true;
  }
  title = foreground ? WindowTitle(foreground) : std::string();
  if (!IsWindowOfProcess(foreground, FPid)) return false;
  FInFront = foreground;
  FInFrontTitle = title;
  return true;
}

bool TWin32RepairTool::ActivateMain() {
  HWND main = FindMainWindow(FPid);
  if (!main) return false;
  BringWindowForward(main);
  return true;
}

bool TWin32RepairTool::ActivateTitled(const std::string& title) {
  HWND window = FindProcessWindow(FPid, title);
  if (!window) return false;
  BringWindowForward(window);
  return true;
}

std::vector<TToolWindow> TWin32RepairTool::OtherWindows() {
  std::vector<TToolWindow> windows;
  const HWND main = FindMainWindow(FPid);
  for (HWND window : ProcessWindows(FPid)) {
    const std::string title = WindowTitle(window);
    if (window == main || SameText(title, "Status:")) continue;
    windows.push_back({reinterpret_cast<uint64_t>(window), title, StaticTexts(window)});
  }
  return windows;
}

void TWin32RepairTool::CloseMain() {
  CloseMainWindowOf(FPid);
}

void TWin32RepairTool::CloseTitled(const std::string& title) {
  HWND window = FindProcessWindow(FPid, title);
  if (window) (void)PostMessageA(window, WM_CLOSE, 0, 0);
}

void TWin32RepairTool::Terminate() {
  if (!FProcess) return;
  EndAndAwait(FProcess);
}
bool TWin32RepairTool::IsRunning(const TProcessKey& process) {
  return OpenKeyed(process, 0).IsValid();
}

TProcessKey TWin32RepairTool::LaunchedKey() {
  if (!FProcess) return TProcessKey();
  return {FPid, CreationTimeOfHandle(FProcess)};
}

TProcessKey TWin32RepairTool::OwnKey() {
  return {GetCurrentProcessId(), CreationTimeOfHandle(GetCurrentProcess())};
}

std::optional<TLaunchRecord> TWin32RepairTool::ReadLaunchRecord() {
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

std::string TWin32RepairTool::WriteLaunchRecord(const TLaunchRecord& record) {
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

std::string TWin32RepairTool::ClearLaunchRecord() {
  const std::wstring path = LaunchRecordPath();
  if (path.empty() || DeleteFileW(path.c_str())) return std::string();
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::string();
  return SystemErrorText(error);
}

void TWin32RepairTool::CloseProcess(const TProcessKey& process) {
  // The open handle keeps the process's id from going to another process until the message
  // is posted.
  const TScopedHandle handle = OpenKeyed(process, 0);
  if (handle.IsValid()) CloseMainWindowOf(process.Pid);
}

void TWin32RepairTool::EndProcess(const TProcessKey& process) {
  const TScopedHandle handle = OpenKeyed(process, PROCESS_TERMINATE);
  if (handle.IsValid()) EndAndAwait(handle.Get());
}
