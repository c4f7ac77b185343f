/*
 * Stages one run of the program in a temp folder and drives it to its end. Building a TStage
 * empties and refills its folder; the run functions start the executable there and hand the
 * process to a polling loop that records and answers message boxes, calls the caller's tick hook
 * and enforces the time limit. Log, record and journal are files in that folder, so they are read
 * through the same stage after the run.
 */
#include "testbed/support/harness.h"

#include <tlhelp32.h>

#include <fstream>

#include "rtl/scoped_win32.h"
#include "rtl/strconv_win32.h"
#include "rtl/sysutils_win32.h"
#include "testbed/support/files.h"

namespace {

// Removes a folder and all in it, names outside the code page included.
void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = fd.cFileName;
      // Skipping these keeps the recursion from re-entering this folder or climbing into its
      // parent; continue in a do-while still runs FindNextFileW.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path + L"\\");
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(h, &fd));
    // An open search handle can keep the folder in use, so it is closed before RemoveDirectoryW,
    // which takes only an empty folder.
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

}  // namespace

TStage::TStage(const std::string& name, bool withTool) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string root = std::string(temp) + "ombravel-e2e\\";
  CreateDirectoryA(root.c_str(), nullptr);
  FDir = root + name + "\\";
  RemoveTree(WindowsText(Utf8ToUtf16(FDir)));
  CreateDirectoryA(FDir.c_str(), nullptr);
  const std::string bin = ExeFolder();
  CopyFileA((bin + "Ombravel.exe").c_str(), Path("Ombravel.exe").c_str(), FALSE);
  if (withTool) CopyFileA((bin + "mpeg2repair.exe").c_str(), Path("mpeg2repair.exe").c_str(), FALSE);
  // Quick defaults so a run does not wait longer than the script's own pauses.
  ToolSettings("PidMs=800\r\nWorkMs=500\r\n");
}

TStage::~TStage() {
  // Ends the tools by image name, so those started by another live stage end too. The folder stays
  // on disk until a stage of that name is built again.
  EndStrayTools();
}

void TStage::Write(const std::string& name, const std::string& content) const {
  WriteFile(Path(name), content);
}

void TStage::WriteFile(const std::string& path, const std::string& content) {
  // Binary mode keeps the \r\n in the content from becoming \r\r\n; a file already there is
  // emptied first.
  std::ofstream f(path, std::ios::binary);
  f << content;
}

std::string TStage::Read(const std::string& name) const {
  return FileText(Path(name));
}

bool TStage::Exists(const std::string& name) const {
  return GetFileAttributesA(Path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Replaces the whole ini file, so a caller that changes one setting must repeat the others, the
// constructor's PidMs and WorkMs included.
void TStage::ToolSettings(const std::string& lines) const {
  Write("mpeg2repair.ini", "[mpeg2repair]\r\n" + lines);
}

std::vector<std::string> TStage::LogLines() const {
  return SplitLines(Read("Ombravel.LOG"));
}

std::vector<std::string> TStage::LogMessages() const {
  std::vector<std::string> messages;
  for (const std::string& line : LogLines()) {
    // Cuts at the first separator, so a later " - " inside the message survives; a line without
    // one is kept and marked, so comparisons show it.
    size_t at = line.find(" - ");
    messages.push_back(at == std::string::npos ? "<malformed> " + line : line.substr(at + 3));
  }
  return messages;
}

std::string RecordValue(const std::string& record, const std::string& key) {
  // The = is part of the comparison: key track takes 2 from track=2 but skips tracks=2. The first
  // match wins.
  for (const std::string& line : SplitLines(record))
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  return "<missing " + key + ">";
}

std::string TStage::RecordValue(const std::string& recordFile, const std::string& key) const {
  return ::RecordValue(Read(recordFile), key);
}

TJournal TStage::Journal() const {
  return ReadJournal(Path("mpeg2repair.journal"));
}

std::string TRunResult::BoxTexts() const {
  std::string texts = Boxes.empty() ? "no message box" : "message boxes:";
  for (const TMessageBoxSeen& box : Boxes) texts += " [" + box.Text + "]";
  return texts;
}

HWND TRunContext::MainWindow() const {
  return FindTopLevelWindow(Pid, "TfrmMain", nullptr, false);
}

namespace {

TRunResult WatchRun(const PROCESS_INFORMATION& pi, const TRunOptions& options);

// Opens the file that takes the run's standard output, inheritable, and names it in si; an
// empty handle when the options ask for none.
template <typename TStartupInfo>
TScopedHandle RedirectStdOut(const TStage& stage, const TRunOptions& options, TStartupInfo& si) {
  if (options.StdOutFile.empty()) return TScopedHandle();
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  TScopedHandle out(CreateFileA(stage.Path(options.StdOutFile).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  // Added with |= because the callers may have set STARTF_USESHOWWINDOW; they must do so before
  // this call, as they assign dwFlags outright.
  si.dwFlags |= STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = out.Get();
  si.hStdError = nullptr;
  return out;
}

}  // namespace

TRunResult RunOmbravel(const TStage& stage, const std::string& args, TRunOptions options) {
  std::string cmd = "\"" + stage.Path("Ombravel.exe") + "\" " + args;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  if (options.ShowCommand >= 0) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(options.ShowCommand);
  }
  const TScopedHandle out = RedirectStdOut(stage, options, si);
  PROCESS_INFORMATION pi = {};
  // Handles are inherited only when there is an output file. A failed start returns the default
  // result: ExitCode 0xFFFFFFFF, TimedOut false, no boxes.
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, out.IsValid(), 0, nullptr,
                      stage.Dir().c_str(), &si, &pi))
    return TRunResult();
  return WatchRun(pi, options);
}

TRunResult RunOmbravelUtf8(const TStage& stage, const std::string& args, TRunOptions options) {
  // A mutable copy, since CreateProcessW may write into its command line buffer.
  std::wstring cmd = WindowsText(Utf8ToUtf16("\"" + stage.Path("Ombravel.exe") + "\" " + args));
  const std::wstring dir = WindowsText(Utf8ToUtf16(stage.Dir()));
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  if (options.ShowCommand >= 0) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(options.ShowCommand);
  }
  const TScopedHandle out = RedirectStdOut(stage, options, si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, out.IsValid(), 0, nullptr, dir.c_str(),
                      &si, &pi))
    return TRunResult();
  return WatchRun(pi, options);
}

namespace {

// Follows a started Ombravel to its end, answering its boxes; owns the process's handles.
TRunResult WatchRun(const PROCESS_INFORMATION& pi, const TRunOptions& options) {
  TRunResult result;
  const TScopedHandle process(pi.hProcess);
  const TScopedHandle thread(pi.hThread);
  TRunContext ctx;
  ctx.Pid = pi.dwProcessId;
  const DWORD start = GetTickCount();
  HWND lastBox = nullptr;
  for (;;) {
    if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) break;
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    ctx.ElapsedMs = GetTickCount() - start;
    if (ctx.ElapsedMs > options.TimeoutMs) {
      result.TimedOut = true;
      TerminateProcess(pi.hProcess, 99);
      // TerminateProcess can return before the process is gone; without this wait the exit code
      // could still read STILL_ACTIVE instead of 99.
      WaitForSingleObject(pi.hProcess, 5000);
      break;
    }
    ctx.Box = FindMessageBox(pi.dwProcessId);
    // A box can stay up over several ticks; comparing handles records it once, while the press
    // below repeats each tick until it is gone.
    if (ctx.Box.Handle && ctx.Box.Handle != lastBox) {
      lastBox = ctx.Box.Handle;
      result.Boxes.push_back(ctx.Box);
    }
    if (ctx.Box.Handle && options.AnswerBoxes) DismissMessageBox(ctx.Box.Handle);
    if (options.OnTick) options.OnTick(ctx);
  }
  result.ElapsedMs = GetTickCount() - start;
  if (!GetExitCodeProcess(pi.hProcess, &result.ExitCode)) result.ExitCode = 0xFFFFFFFF;
  return result;
}

}  // namespace

void EndStrayTools() {
  const TScopedHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap.IsValid()) return;
  PROCESSENTRY32 pe = {};
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32First(snap.Get(), &pe); more; more = Process32Next(snap.Get(), &pe)) {
    if (lstrcmpiA(pe.szExeFile, "mpeg2repair.exe") != 0) continue;
    const TScopedHandle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pe.th32ProcessID));
    if (!p.IsValid()) continue;
    // Waiting until the process has ended releases its executable, which a later stage may have to
    // delete and copy anew.
    if (TerminateProcess(p.Get(), 1)) (void)WaitForSingleObject(p.Get(), 5000);
  }
}

void TapVirtualKey(BYTE vkey) {
  BYTE scan = static_cast<BYTE>(MapVirtualKeyA(vkey, 0));
  keybd_event(vkey, scan, 0, 0);
  keybd_event(vkey, scan, KEYEVENTF_KEYUP, 0);
}

std::vector<std::string> CompletedRunLines(bool logOnly) {
  std::vector<std::string> lines = {"Program Started", "Starting mpeg2repair", "  Finding PIDs",
                                    "  Filling out the rest of the form"};
  if (logOnly)
    lines.push_back("Option: LogOnly");
  else
    lines.insert(lines.end(), {"Option: Repair", "Specify output file...", "...done"});
  lines.insert(lines.end(), {"Activate Logging", "Monitoring mpeg2repair",
                             "mpeg2repair appears to be finished.", "mpeg2repair exited.",
                             "Program Ended"});
  return lines;
}

std::vector<std::string> BatchRunLines(std::vector<std::string> lines, const std::string& input,
                                       const std::string& output, const std::string& exitLine) {
  // lines must not be empty. The twelve lines of a full repair become fourteen: this one lands at
  // index 1, the exit line at index 12, just before the last.
  lines.insert(lines.begin() + 1, "Input file \"" + input + "\", output file \"" + output + "\".");
  lines.insert(lines.end() - 1, exitLine);
  return lines;
}
