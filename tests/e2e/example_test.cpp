// The shipped example, examples\repair-folder.cmd as the archive holds it, run by Wine's own
// cmd.exe: against the stand-in repair tool (good, done, failing files; names with every
// character cmd.exe treats specially, and one in Cyrillic; a failed file repaired on the next
// pass) and against a stand-in Ombravel.exe that exits with the status it is told and records
// its command line.
#include <gtest/gtest.h>

#include <algorithm>

#include "rtl/strconv_win32.h"
#include "rtl/sysutils_win32.h"
#include "testbed/support/files.h"
#include "testbed/support/harness.h"
#include "testbed/support/local_app_data.h"

namespace {

using TStrings = std::vector<std::string>;

struct TScriptRun {
  bool Finished = false;
  DWORD ExitCode = 0xFFFFFFFF;
  TStrings Lines;  // what it printed, without line ends
};

// Runs cmd.exe /c with the command line given and collects its standard output.
TScriptRun RunCmd(const std::string& commandLine, const std::string& dir, DWORD timeoutMs) {
  TScriptRun run;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = si.hStdError = writeEnd;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi = {};
  std::string cmd = "cmd.exe /c " + commandLine;
  const bool started = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, dir.c_str(), &si, &pi) != 0;
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return run;
  }
  std::string output;
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD available = 0;
    while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      char buf[4096];
      DWORD got = 0;
      if (!ReadFile(readEnd, buf, std::min<DWORD>(available, sizeof buf), &got, nullptr)) break;
      output.append(buf, got);
    }
    if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) {
      run.Finished = true;
      break;
    }
    if (GetTickCount() - start > timeoutMs) {
      TerminateProcess(pi.hProcess, 99);
      EndStrayTools();
      break;
    }
  }
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) output.append(buf, got);
  GetExitCodeProcess(pi.hProcess, &run.ExitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(readEnd);
  std::string line;
  for (char c : output) {
    if (c == '\r') continue;
    if (c == '\n') {
      run.Lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) run.Lines.push_back(line);
  return run;
}

// The script as shipped: in examples\, below the folder of Ombravel.exe.
void InstallScript(const TStage& stage) {
  CreateDirectoryA(stage.Path("examples").c_str(), nullptr);
  ASSERT_TRUE(CopyFileA((ExeFolder() + "examples\\repair-folder.cmd").c_str(),
                        stage.Path("examples\\repair-folder.cmd").c_str(), FALSE));
}

// Puts the stand-in Ombravel in the place of the real one; statuses are lines of its
// [status] section (name=status).
void InstallFakeOmbravel(const TStage& stage, const std::string& statuses) {
  ASSERT_TRUE(CopyFileA((ExeFolder() + "fakeombravel.exe").c_str(),
                        stage.Path("Ombravel.exe").c_str(), FALSE));
  stage.Write("fakeombravel.ini", "[status]\r\n" + statuses);
  // The stand-in writes no log: one beside it makes that the log the summary names.
  stage.Write("Ombravel.LOG", "");
}

// Runs the example on the folders in and out of the stage, with the switches given. The whole
// line in quotes, as cmd /c takes a command with quoted parts.
TScriptRun RunExample(const TStage& stage, const std::string& in, const std::string& out,
                      const std::string& switches) {
  return RunCmd("\"\"" + stage.Path("examples\\repair-folder.cmd") + "\" \"" + stage.Path(in) +
                    "\" \"" + stage.Path(out) + "\"" + (switches.empty() ? "" : " " + switches) +
                    "\"",
                stage.Dir(), 600000);
}

std::string Printed(const TScriptRun& run) {
  std::string printed;
  for (const std::string& l : run.Lines) printed += l + "\n";
  return printed;
}

// The summary line of a pass over the folders in and out of the stage, for counts given as
// "n file(s): a repaired, b skipped as done, c still being written, d failed", the pass's time
// as "H:MM:SS".
std::string Summary(const TStage& stage, const std::string& out, const std::string& counts) {
  std::string programFolder = stage.Dir();
  programFolder.pop_back();
  return counts + "; the pass took H:MM:SS. Record: \"" +
         stage.Path(out + "\\repair-folder.csv") + "\". Ombravel's log: \"" + programFolder +
         "\".";
}

// The last line the pass printed, its pass time (h:mm:ss) as H:MM:SS; "<no summary>" when the
// time is not there in that form.
std::string SummaryLine(const TScriptRun& run) {
  if (run.Lines.empty()) return "<nothing printed>";
  std::string line = run.Lines.back();
  const std::string took = "; the pass took ";
  const size_t at = line.find(took);
  if (at == std::string::npos) return "<no summary> " + line;
  const size_t from = at + took.size();
  const size_t end = line.find(". Record: ", from);
  if (end == std::string::npos) return "<no summary> " + line;
  const std::string time = line.substr(from, end - from);
  const size_t colon = time.find(':');
  const bool shaped = colon != std::string::npos && colon > 0 && time.size() == colon + 6 &&
                      time[colon + 3] == ':' &&
                      time.find_first_not_of("0123456789:") == std::string::npos;
  if (!shaped) return "<pass time " + time + "> " + line;
  return line.substr(0, from) + "H:MM:SS" + line.substr(end);
}

// The lines for the files: each outcome ("name": ...), without the progress lines before the
// runs, the lines under an outcome ("  ...") and the summary.
TStrings Outcomes(const TScriptRun& run) {
  TStrings lines;
  for (const std::string& line : run.Lines)
    if (!line.empty() && line[0] == '"') lines.push_back(line);
  return lines;
}

// The progress lines, "[n/N] hh:mm name", each with its time as hh:mm; "<time ...>" in its place
// when it is not two digits, a colon and two digits.
TStrings ProgressLines(const TScriptRun& run) {
  TStrings lines;
  for (const std::string& line : run.Lines) {
    if (line.empty() || line[0] != '[') continue;
    const size_t close = line.find("] ");
    if (close == std::string::npos || line.size() < close + 8) {
      lines.push_back("<malformed> " + line);
      continue;
    }
    const std::string time = line.substr(close + 2, 5);
    const bool shaped = time[2] == ':' && isdigit(static_cast<unsigned char>(time[0])) &&
                        isdigit(static_cast<unsigned char>(time[1])) &&
                        isdigit(static_cast<unsigned char>(time[3])) &&
                        isdigit(static_cast<unsigned char>(time[4])) && time.substr(0, 2) < "24" &&
                        time.substr(3, 2) < "60" && line[close + 7] == ' ';
    lines.push_back(line.substr(0, close + 2) + (shaped ? "hh:mm" : "<time " + time + ">") +
                    line.substr(close + 7));
  }
  return lines;
}

// The fields of a line of the record, its quotes taken off and doubled ones made single.
TStrings CsvFields(const std::string& line) {
  TStrings fields;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

// One line of the record: Pass,Ended,File,Status,Meaning,Cause,Seconds,Files.
struct TRecordLine {
  std::string Pass, Ended, Seconds;
  std::string Rest;  // name|status|meaning|cause|files
};

std::vector<TRecordLine> RecordLines(const TStage& stage, const std::string& out) {
  std::vector<TRecordLine> lines;
  const TStrings all = SplitLines(stage.Read(out + "\\repair-folder.csv"));
  for (size_t i = 1; i < all.size(); ++i) {
    const TStrings f = CsvFields(all[i]);
    TRecordLine line;
    if (f.size() != 8) {
      line.Rest = "<malformed> " + all[i];
    } else {
      line.Pass = f[0];
      line.Ended = f[1];
      line.Seconds = f[6];
      line.Rest = f[2] + "|" + f[3] + "|" + f[4] + "|" + f[5] + "|" + f[7];
    }
    lines.push_back(line);
  }
  return lines;
}

// The rests of the record's lines, in order.
TStrings Record(const TStage& stage, const std::string& out) {
  TStrings rests;
  for (const TRecordLine& line : RecordLines(stage, out)) rests.push_back(line.Rest);
  return rests;
}

// The record's header, when the file starts with it.
std::string RecordHeader(const TStage& stage, const std::string& out) {
  const TStrings all = SplitLines(stage.Read(out + "\\repair-folder.csv"));
  return all.empty() ? "" : all[0];
}

const char* const Header = "Pass,Ended,File,Status,Meaning,Cause,Seconds,Files";

TStrings FolderListing(const std::string& folder);

// The recordings of a folder of the stage as a night's pass finds them: written an hour ago,
// long enough to count as whole.
void Settle(const TStage& stage, const std::string& folder) {
  for (const std::string& name : FolderListing(stage.Dir() + folder + "\\"))
    ASSERT_TRUE(WrittenMinutesAgo(stage.Dir() + folder + "\\" + name, 60)) << name;
}

// An ANSI text as cmd.exe writes it into a file: in the console's (OEM) code page.
std::string InConsoleCodePage(const std::string& ansi) {
  std::wstring wide(ansi.size(), L'\0');
  wide.resize(
      static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                                              &wide[0], static_cast<int>(wide.size()))));
  std::string oem(wide.size() * 2, '\0');
  oem.resize(static_cast<size_t>(
      WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), &oem[0],
                          static_cast<int>(oem.size()), nullptr, nullptr)));
  return oem;
}

// The long form of a path that exists, in UTF-8; "<none>" when there is none.
std::string LongPath(const std::string& utf8Path) {
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetLongPathNameW(WidePath(utf8Path).c_str(), buf, MAX_PATH * 2);
  return n == 0 || n >= MAX_PATH * 2 ? "<none>" : Utf16ToUtf8(WideText(buf));
}

// The names in a folder (UTF-8 path ending in "\"), folders with "\" after them, sorted.
TStrings FolderListing(const std::string& folder) {
  TStrings names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(WidePath(folder + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = Utf16ToUtf8(WideText(fd.cFileName));
    if (name == "." || name == "..") continue;
    names.push_back(name + (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? "\\" : ""));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsWholeNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

TEST(Example, RepairFolderRepairsSkipsAndReportsEachFileUnderCmd) {
  TStage stage("example");
  InstallScript(stage);
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=2\r\nNoOutputFor=fails.mpg\r\n");
  CreateDirectoryA(stage.Path("in folder").c_str(), nullptr);
  CreateDirectoryA(stage.Path("out folder").c_str(), nullptr);
  for (const char* name : {"good.mpg", "done before.mpg", "fails.mpg"})
    stage.Write(std::string("in folder\\") + name, "MPEG-2 stand-in input");
  stage.Write("in folder\\notes.txt", "not a recording");
  Settle(stage, "in folder");
  stage.Write("out folder\\done before.mpg", "repaired earlier");

  const TScriptRun run = RunExample(stage, "in folder", "out folder", "/AT 2 /TIMEOUT 120");
  ASSERT_TRUE(run.Finished);
  const std::string printed = Printed(run);

  // Wine's cmd.exe lists the folder in name order: a progress line before each run, its
  // outcome after it; the file done before is only counted.
  EXPECT_EQ(ProgressLines(run), (TStrings{"[2/3] hh:mm fails.mpg", "[3/3] hh:mm good.mpg"}))
      << printed;
  EXPECT_EQ(Outcomes(run),
            (TStrings{
                "\"fails.mpg\": exit status 5, mpeg2repair failed (did not complete, timed out or "
                "wrote no output); its files are in failed\\ as \"fails.mpg\", the next pass "
                "repairs it again",
                "\"good.mpg\": exit status 0, completed, the files are there",
            }))
      << printed;
  EXPECT_EQ(SummaryLine(run),
            Summary(stage, "out folder",
                    "3 file(s): 1 repaired, 1 skipped as done, 0 still being written, 1 failed"));
  EXPECT_EQ(run.ExitCode, 1u) << printed;  // ERRORLEVEL: a file failed

  // The good file repaired with the switches given, the skipped one untouched, the failed one
  // without output and its log moved aside.
  EXPECT_EQ(stage.Read("out folder\\good.mpg"),
            "MPEG2Repair stand-in output of " + stage.Path("in folder\\good.mpg") + "\r\n");
  EXPECT_EQ(stage.RecordValue("out folder\\good.mpg.txt", "track"), "2");
  EXPECT_EQ(stage.Read("out folder\\done before.mpg"), "repaired earlier");
  EXPECT_FALSE(stage.Exists("out folder\\done before.mpg.txt"));
  EXPECT_FALSE(stage.Exists("out folder\\fails.mpg"));
  EXPECT_FALSE(stage.Exists("out folder\\fails.mpg.txt"));
  EXPECT_EQ(stage.RecordValue("out folder\\failed\\fails.mpg.txt", "output"),
            stage.Path("out folder\\fails.mpg"));
  // /BATCH: no box waited for anyone; the failure is in the log.
  const TStrings log = stage.LogMessages();
  EXPECT_NE(std::find(log.begin(), log.end(), "mpeg2repair wrote no output file."), log.end());

  // The record: a header, then one line per run with the pass, its end, status, meaning,
  // cause, seconds and where its files are; nothing for the file skipped as done.
  EXPECT_EQ(RecordHeader(stage, "out folder"), Header);
  std::vector<TRecordLine> record = RecordLines(stage, "out folder");
  TStrings rests;
  for (const TRecordLine& line : record) {
    rests.push_back(line.Rest);
    EXPECT_FALSE(line.Ended.empty()) << line.Rest;
    EXPECT_EQ(line.Pass, record[0].Pass) << line.Rest;
    EXPECT_TRUE(IsWholeNumber(line.Seconds)) << line.Rest << " seconds: " << line.Seconds;
  }
  EXPECT_FALSE(record.empty() || record[0].Pass.empty());
  EXPECT_EQ(rests, (TStrings{
                       "fails.mpg|5|mpeg2repair failed (did not complete, timed out or wrote no "
                       "output)|mpeg2repair wrote no output file.|failed\\fails.mpg",
                       "good.mpg|0|completed, the files are there||in OUTFOLDER",
                   }));
}

TEST(Example, RepairFolderEndsWithZeroWhenNoFileFailed) {
  TStage stage("example-clean");
  InstallScript(stage);
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  stage.Write("in\\only.mpg", "MPEG-2 stand-in input");
  Settle(stage, "in");
  // The output folder is made as needed.
  const TScriptRun run = RunExample(stage, "in", "out", "");
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(SummaryLine(run),
            Summary(stage, "out",
                    "1 file(s): 1 repaired, 0 skipped as done, 0 still being written, 0 failed"));
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(stage.Exists("out\\only.mpg"));
  EXPECT_FALSE(stage.Exists("out\\only.mpg.unfinished"));
  EXPECT_FALSE(stage.Exists("out\\failed"));
}

// Where the folder of Ombravel.exe refuses its log, the runs log in the local application data
// folder, and the summary names that folder for the morning, found as Ombravel finds it: also
// when the script's environment has no LOCALAPPDATA.
TEST(Example, TheSummaryNamesTheLocalLogFolderWhenTheRunsLoggedThere) {
  for (bool environment : {true, false}) {
    SCOPED_TRACE(environment ? "LOCALAPPDATA set" : "no LOCALAPPDATA");
    TStage stage(environment ? "example-local-log" : "example-local-log-unset");
    InstallScript(stage);
    CreateDirectoryA(stage.Path("Ombravel.LOG").c_str(), nullptr);  // the log cannot be created
    CreateDirectoryA(stage.Path("local").c_str(), nullptr);
    TKnownLocalAppData known(stage.Path("local"));
    TLocalAppData variable(environment ? stage.Path("local").c_str() : nullptr);
    CreateDirectoryA(stage.Path("in").c_str(), nullptr);
    stage.Write("in\\film.mpg", "MPEG-2 stand-in input");
    Settle(stage, "in");

    const TScriptRun run = RunExample(stage, "in", "out", "");
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(SummaryLine(run),
              "1 file(s): 1 repaired, 0 skipped as done, 0 still being written, 0 failed; the "
              "pass took H:MM:SS. Record: \"" +
                  stage.Path("out\\repair-folder.csv") + "\". Ombravel's log: \"" +
                  stage.Path("local\\Ombravel") + "\".")
        << Printed(run);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(stage.Exists("local\\Ombravel\\Ombravel.LOG"));
  }
}

// The name of a path under the folder of Unix's root (Wine's drive Z:), for a second name of a
// folder of the stage: the name of the same folder beside its C: name.
std::string UnixDriveName(const std::string& path) {
  using TUnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<TUnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return "";
  char* name = unixName(WidePath(path).c_str());
  if (!name) return "";
  std::string z = std::string("Z:") + name;
  HeapFree(GetProcessHeap(), 0, name);
  std::replace(z.begin(), z.end(), '/', '\\');
  return z;
}

// The outputs would be taken for recordings: one folder for both is refused before anything is
// done, however it is written, a second name of the folder included (the probe written under
// OUTFOLDER's name appears under INFOLDER's); no probe is left behind.
TEST(Example, TheSameFolderForRecordingsAndRepairsIsRefused) {
  TStage stage("example-same");
  InstallScript(stage);
  InstallFakeOmbravel(stage, "");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  stage.Write("in\\film.mpg", "input");
  Settle(stage, "in");
  const std::string secondName = UnixDriveName(stage.Path("in"));
  ASSERT_FALSE(secondName.empty());
  ASSERT_NE(secondName, stage.Path("in"));
  ASSERT_EQ(GetFileAttributesA((secondName + "\\film.mpg").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            0u);
  for (const std::string& out : {std::string("in"), std::string("IN\\"),
                                 std::string("in\\..\\in"), std::string("<second name>")}) {
    SCOPED_TRACE(out);
    const TScriptRun run =
        out == "<second name>"
            ? RunCmd("\"\"" + stage.Path("examples\\repair-folder.cmd") + "\" \"" +
                         stage.Path("in") + "\" \"" + secondName + "\"\"",
                     stage.Dir(), 600000)
            : RunExample(stage, "in", out, "");
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.Lines, (TStrings{"INFOLDER and OUTFOLDER are the same folder: give the "
                                   "repaired files a folder of their own."}));
    EXPECT_EQ(run.ExitCode, 2u);
  }
  EXPECT_EQ(FolderListing(stage.Path("in\\")), TStrings{"film.mpg"});
  EXPECT_FALSE(stage.Exists("fakeombravel-calls.txt"));
}

// With /LOGONLY a run writes only the log: the log is what makes a file done, and a later pass
// neither moves it into failed\ nor runs the file again.
TEST(Example, WithLogOnlyTheLogMarksAFileDone) {
  TStage stage("example-logonly");
  InstallScript(stage);
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  stage.Write("in\\film.mpg", "MPEG-2 stand-in input");
  Settle(stage, "in");

  const TScriptRun first = RunExample(stage, "in", "out", "/SAT /LOGONLY");
  ASSERT_TRUE(first.Finished);
  EXPECT_EQ(Outcomes(first),
            TStrings{"\"film.mpg\": exit status 0, completed, the files are there"})
      << Printed(first);
  EXPECT_EQ(first.ExitCode, 0u);
  const std::string log = stage.Read("out\\film.mpg.txt");

  const TScriptRun second = RunExample(stage, "in", "out", "/SAT /LOGONLY");
  ASSERT_TRUE(second.Finished);
  EXPECT_EQ(second.Lines.size(), 1u) << Printed(second);
  EXPECT_EQ(SummaryLine(second),
            Summary(stage, "out",
                    "1 file(s): 0 repaired, 1 skipped as done, 0 still being written, 0 failed"));
  EXPECT_EQ(second.ExitCode, 0u);
  EXPECT_EQ(stage.Read("out\\film.mpg.txt"), log);
  EXPECT_EQ(FolderListing(stage.Path("out\\")), (TStrings{"film.mpg.txt", "repair-folder.csv"}));
  EXPECT_EQ(RecordLines(stage, "out").size(), 1u);  // the skip is not written again
}

// A good output already in OUTFOLDER, and a /LOGONLY pass: Ombravel refuses the file (its
// output exists), and the script moves nothing that the run did not write; the record says
// the files there before are left where they were.
TEST(Example, OnlyWhatARunWroteIsMovedIntoFailed) {
  TStage stage("example-kept");
  InstallScript(stage);
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  CreateDirectoryA(stage.Path("out").c_str(), nullptr);
  stage.Write("in\\film.mpg", "MPEG-2 stand-in input");
  Settle(stage, "in");
  stage.Write("out\\film.mpg", "a good repair of an earlier pass");

  const TScriptRun run = RunExample(stage, "in", "out", "/SAT /LOGONLY");
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(Outcomes(run),
            TStrings{"\"film.mpg\": exit status 1, command line refused (see Ombravel's log); the "
                     "files that were there before are left in OUTFOLDER"})
      << Printed(run);
  EXPECT_EQ(run.ExitCode, 1u);
  EXPECT_EQ(stage.Read("out\\film.mpg"), "a good repair of an earlier pass");
  EXPECT_FALSE(stage.Exists("out\\failed"));
  EXPECT_FALSE(stage.Exists("out\\film.mpg.unfinished"));
  // Ombravel's line of the refusal is the cause.
  EXPECT_EQ(Record(stage, "out"),
            TStrings{"film.mpg|1|command line refused (see Ombravel's log)|Output file:   " +
                     stage.Path("out\\film.mpg") +
                     " already exists.|left in OUTFOLDER, there before the run"});
}

// A file whose earlier leftovers could not be moved into failed\ is not run: its run would mix
// with them. A file named failed where the folder should be makes every move fail.
TEST(Example, AFileWhoseLeftoversCannotBeMovedIsNotRun) {
  TStage stage("example-stuck");
  InstallScript(stage);
  InstallFakeOmbravel(stage, "");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  CreateDirectoryA(stage.Path("out").c_str(), nullptr);
  stage.Write("in\\cut.mpg", "input");
  stage.Write("in\\new.mpg", "input");
  Settle(stage, "in");
  stage.Write("out\\failed", "a file, not a folder");
  stage.Write("out\\cut.mpg", "half an output");
  stage.Write("out\\cut.mpg.unfinished", "");

  const TScriptRun run = RunExample(stage, "in", "out", "");
  ASSERT_TRUE(run.Finished);
  // The script's lines for the files; cmd's own complaints about the moves come between them.
  EXPECT_EQ(Outcomes(run),
            (TStrings{"\"cut.mpg\": what an earlier run left could not be moved to failed\\, not "
                      "repaired",
                      "\"new.mpg\": exit status 0, completed, the files are there"}))
      << Printed(run);
  EXPECT_EQ(run.ExitCode, 1u);
  const TStrings calls = SplitLines(stage.Read("fakeombravel-calls.txt"));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("\\in\\new.mpg\""), std::string::npos) << calls[0];
  EXPECT_EQ(stage.Read("out\\cut.mpg"), "half an output");
  EXPECT_TRUE(stage.Exists("out\\cut.mpg.unfinished"));
}

// Names with every character that cmd.exe treats specially somewhere, in folders named with
// blanks and parentheses: each reaches mpeg2repair as it is and its output lands under it.
TEST(Example, EveryNameReachesTheRepairAsItIs) {
  TStage stage("example-names");
  InstallScript(stage);
  const std::string in = "in (recordings) 1";
  const std::string out = "out (repaired) 2";
  CreateDirectoryA(stage.Path(in).c_str(), nullptr);
  const TStrings names = {"a&b.mpg",    "100%.mpg",   "50%%x.mpg",      "(1).mpg", "it's.mpg",
                          "!bang!.mpg", "caret^.mpg", "semi;colon.mpg", "\xE9.mpg"};
  for (const std::string& name : names) stage.Write(in + "\\" + name, "MPEG-2 stand-in input");
  Settle(stage, in);
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");

  const TScriptRun run = RunExample(stage, in, out, "/SAT");
  ASSERT_TRUE(run.Finished);
  const std::string printed = Printed(run);
  EXPECT_EQ(run.ExitCode, 0u) << printed;
  EXPECT_EQ(SummaryLine(run),
            Summary(stage, out,
                    "9 file(s): 9 repaired, 0 skipped as done, 0 still being written, 0 failed"))
      << printed;

  TStrings expectedLines, expectedProgress, expectedRecord;
  for (const std::string& name : names) {
    // The output under the exact name, made from the input of the exact name.
    EXPECT_EQ(stage.Read(out + "\\" + name),
              "MPEG2Repair stand-in output of " + stage.Path(in + "\\" + name) + "\r\n")
        << name;
    EXPECT_EQ(stage.RecordValue(out + "\\" + name + ".txt", "output"),
              stage.Path(out + "\\" + name))
        << name;
    expectedLines.push_back("\"" + InConsoleCodePage(name) +
                            "\": exit status 0, completed, the files are there");
    expectedProgress.push_back("hh:mm " + InConsoleCodePage(name));
    expectedRecord.push_back(InConsoleCodePage(name) +
                             "|0|completed, the files are there||in OUTFOLDER");
  }
  // Wine's cmd.exe writes into the pipe in the ANSI or the console code page, depending on
  // what came before in the session; the record is always in the console's.
  auto consoleForm = [](std::string line) {
    const size_t at = line.find("\xE9.mpg");
    if (at != std::string::npos) line.replace(at, 5, InConsoleCodePage("\xE9.mpg"));
    return line;
  };
  TStrings perFile, progress;
  for (const std::string& line : Outcomes(run)) perFile.push_back(consoleForm(line));
  // "[n/9] " taken off: the names' order is Wine's.
  for (const std::string& line : ProgressLines(run))
    progress.push_back(consoleForm(line.substr(line.find("] ") + 2)));
  TStrings record = Record(stage, out);
  for (TStrings* list : {&perFile, &progress, &record, &expectedLines, &expectedProgress,
                         &expectedRecord})
    std::sort(list->begin(), list->end());
  EXPECT_EQ(perFile, expectedLines) << printed;
  EXPECT_EQ(progress, expectedProgress) << printed;
  EXPECT_EQ(record, expectedRecord);
}

// A recording named in Cyrillic among others: cmd.exe passes its name on in UTF-16, Ombravel
// types the input's short form and a temporary output name, and the files end under the real
// names. Console and record get the name in a code page that has no Cyrillic.
TEST(Example, ACyrillicNameAmongTheOthersEndsUnderItsName) {
  TStage stage("example-cyrillic");
  InstallScript(stage);
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  const TStrings names = {"a.mpg", "Запись.mpg", "z.mpg"};  // UTF-8
  for (const std::string& name : names)
    ASSERT_TRUE(WriteFileUtf8(stage.Dir() + "in\\" + name, "MPEG-2 stand-in input")) << name;
  Settle(stage, "in");

  const TScriptRun run = RunExample(stage, "in", "out", "/SAT");
  ASSERT_TRUE(run.Finished);
  const std::string printed = Printed(run);
  EXPECT_EQ(run.ExitCode, 0u) << printed;
  EXPECT_EQ(SummaryLine(run),
            Summary(stage, "out",
                    "3 file(s): 3 repaired, 0 skipped as done, 0 still being written, 0 failed"))
      << printed;
  // cmd.exe writes the console line and the record in the console's code page, which has no
  // Cyrillic: each of the six letters of "Запись" comes out as "?" (3F), in the pipe as in the
  // file. The name is exact only where it matters, on Ombravel's command line.
  TStrings perFile = Outcomes(run);
  std::sort(perFile.begin(), perFile.end());
  EXPECT_EQ(perFile, (TStrings{"\"??????.mpg\": exit status 0, completed, the files are there",
                               "\"a.mpg\": exit status 0, completed, the files are there",
                               "\"z.mpg\": exit status 0, completed, the files are there"}))
      << printed;
  TStrings record = Record(stage, "out");
  std::sort(record.begin(), record.end());
  EXPECT_EQ(record, (TStrings{"??????.mpg|0|completed, the files are there||in OUTFOLDER",
                              "a.mpg|0|completed, the files are there||in OUTFOLDER",
                              "z.mpg|0|completed, the files are there||in OUTFOLDER"}));

  // Each output under its exact name, made from its own input: the stand-in names the path
  // typed into it, which is the short form for the Cyrillic name.
  TStrings expectedListing = {"repair-folder.csv"};
  for (const std::string& name : names) {
    const std::string output = stage.Dir() + "out\\" + name;
    const std::string content = FileTextUtf8(output);
    const std::string prefix = "MPEG2Repair stand-in output of ";
    ASSERT_EQ(content.compare(0, prefix.size(), prefix), 0) << name << ": " << content;
    const std::string typed = content.substr(prefix.size(), content.find("\r\n") - prefix.size());
    EXPECT_EQ(LongPath(typed), stage.Dir() + "in\\" + name) << name << ": " << typed;
    EXPECT_EQ(RecordValue(FileTextUtf8(output + ".txt"), "input"), typed) << name;
    expectedListing.push_back(name);
    expectedListing.push_back(name + ".txt");
  }
  // Nothing under a temporary name, no mark, no failed\.
  std::sort(expectedListing.begin(), expectedListing.end());
  EXPECT_EQ(FolderListing(stage.Dir() + "out\\"), expectedListing);
}

// A Cyrillic name whose run fails: its files are renamed from their temporary name to the name
// given, so the script finds them and moves them into failed\; nothing under a temporary name is
// left, and the next pass repairs the file.
TEST(Example, AFailedCyrillicNameEndsInFailedUnderItsName) {
  TStage stage("example-cyrillic-failed");
  InstallScript(stage);
  const std::string name = "Запись.mpg";  // UTF-8
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  ASSERT_TRUE(WriteFileUtf8(stage.Dir() + "in\\" + name, "MPEG-2 stand-in input"));
  Settle(stage, "in");
  // The stand-in writes output and log, then ends without "Status:": exit status 5.
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\nExitWithoutStatus=1\r\n");

  const TScriptRun first = RunExample(stage, "in", "out", "/SAT");
  ASSERT_TRUE(first.Finished);
  EXPECT_EQ(Outcomes(first),
            TStrings{"\"??????.mpg\": exit status 5, mpeg2repair failed (did not complete, timed "
                     "out or wrote no output); its files are in failed\\ as \"??????.mpg\", the "
                     "next pass repairs it again"})
      << Printed(first);
  EXPECT_EQ(first.ExitCode, 1u);
  EXPECT_EQ(FolderListing(stage.Dir() + "out\\"), (TStrings{"failed\\", "repair-folder.csv"}));
  EXPECT_EQ(FolderListing(stage.Dir() + "out\\failed\\"), (TStrings{name, name + ".txt"}));

  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
  const TScriptRun second = RunExample(stage, "in", "out", "/SAT");
  ASSERT_TRUE(second.Finished);
  EXPECT_EQ(Outcomes(second),
            TStrings{"\"??????.mpg\": exit status 0, completed, the files are there"})
      << Printed(second);
  EXPECT_EQ(second.ExitCode, 0u);
  EXPECT_EQ(FolderListing(stage.Dir() + "out\\"),
            (TStrings{"failed\\", "repair-folder.csv", name, name + ".txt"}));
}

// A run that fails after mpeg2repair wrote its output: nothing of it may look done. The next
// pass repairs the file again and keeps the old leftovers.
TEST(Example, AFailedRunLeavesNothingThatLooksDoneAndTheNextPassRepairsIt) {
  TStage stage("example-failed");
  InstallScript(stage);
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  stage.Write("in\\film.mpg", "MPEG-2 stand-in input");
  Settle(stage, "in");
  // The stand-in writes output and log, then ends without "Status:": exit status 5.
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\nExitWithoutStatus=1\r\n");

  const TScriptRun first = RunExample(stage, "in", "out", "/SAT");
  ASSERT_TRUE(first.Finished);
  EXPECT_EQ(Outcomes(first),
            TStrings{"\"film.mpg\": exit status 5, mpeg2repair failed (did not complete, timed out "
                     "or wrote no output); its files are in failed\\ as \"film.mpg\", the next "
                     "pass repairs it again"})
      << Printed(first);
  EXPECT_EQ(first.ExitCode, 1u);
  EXPECT_FALSE(stage.Exists("out\\film.mpg"));
  EXPECT_FALSE(stage.Exists("out\\film.mpg.txt"));
  EXPECT_FALSE(stage.Exists("out\\film.mpg.unfinished"));
  const std::string failedOutput = stage.Read("out\\failed\\film.mpg");
  EXPECT_EQ(failedOutput, "MPEG2Repair stand-in output of " + stage.Path("in\\film.mpg") + "\r\n");
  EXPECT_TRUE(stage.Exists("out\\failed\\film.mpg.txt"));

  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
  const TScriptRun second = RunExample(stage, "in", "out", "/SAT");
  ASSERT_TRUE(second.Finished);
  EXPECT_EQ(Outcomes(second),
            TStrings{"\"film.mpg\": exit status 0, completed, the files are there"})
      << Printed(second);
  EXPECT_EQ(SummaryLine(second),
            Summary(stage, "out",
                    "1 file(s): 1 repaired, 0 skipped as done, 0 still being written, 0 failed"));
  EXPECT_EQ(second.ExitCode, 0u);
  EXPECT_TRUE(stage.Exists("out\\film.mpg"));
  EXPECT_EQ(stage.Read("out\\failed\\film.mpg"), failedOutput);  // nothing deleted

  EXPECT_EQ(Record(stage, "out"),
            (TStrings{"film.mpg|5|mpeg2repair failed (did not complete, timed out or wrote no "
                      "output)|mpeg2repair ended without reporting completion (exit code "
                      "1).|failed\\film.mpg",
                      "film.mpg|0|completed, the files are there||in OUTFOLDER"}));
}

// A file that fails pass after pass: each failure's files go beside the earlier ones, under a
// name that says which, and the record names them; nothing in failed\ is written over.
TEST(Example, EachFailureKeepsItsFilesBesideTheEarlierOnes) {
  TStage stage("example-fails-again");
  InstallScript(stage);
  InstallFakeOmbravel(stage, "film.mpg=5\r\n[cause]\r\n"
                             "film.mpg=mpeg2repair did not finish within 3600 seconds.\r\n");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  CreateDirectoryA(stage.Path("out").c_str(), nullptr);
  CreateDirectoryA(stage.Path("out\\failed").c_str(), nullptr);
  stage.Write("in\\film.mpg", "input");
  Settle(stage, "in");
  // An unrelated log alone already where the second failure would go makes it the third.
  stage.Write("out\\failed\\film (2).mpg.txt", "someone's log");

  TStrings outcomes;
  for (int pass = 1; pass <= 3; ++pass) {
    const TScriptRun run = RunExample(stage, "in", "out", "");
    ASSERT_TRUE(run.Finished) << pass;
    EXPECT_EQ(run.ExitCode, 1u) << pass;
    const TStrings lines = Outcomes(run);
    outcomes.insert(outcomes.end(), lines.begin(), lines.end());
    // The cause, as Ombravel wrote it, under the outcome.
    EXPECT_NE(std::find(run.Lines.begin(), run.Lines.end(),
                        "  Ombravel: \"mpeg2repair did not finish within 3600 seconds.\""),
              run.Lines.end())
        << Printed(run);
  }
  const std::string failed =
      "\"film.mpg\": exit status 5, mpeg2repair failed (did not complete, timed out or wrote no "
      "output); its files are in failed\\ as ";
  EXPECT_EQ(outcomes, (TStrings{failed + "\"film.mpg\", the next pass repairs it again",
                                failed + "\"film (3).mpg\", the next pass repairs it again",
                                failed + "\"film (4).mpg\", the next pass repairs it again"}));
  EXPECT_EQ(FolderListing(stage.Path("out\\failed\\")),
            (TStrings{"film (2).mpg.txt", "film (3).mpg", "film (3).mpg.txt", "film (4).mpg",
                      "film (4).mpg.txt", "film.mpg", "film.mpg.txt"}));
  EXPECT_EQ(stage.Read("out\\failed\\film (2).mpg.txt"), "someone's log");
  const std::string meaning =
      "film.mpg|5|mpeg2repair failed (did not complete, timed out or wrote no output)|mpeg2repair "
      "did not finish within 3600 seconds.|";
  EXPECT_EQ(Record(stage, "out"),
            (TStrings{meaning + "failed\\film.mpg", meaning + "failed\\film (3).mpg",
                      meaning + "failed\\film (4).mpg"}));
}

// What earlier passes left beside an output decides whether it is done: an output alone, newer
// than its recording, is; an output with the mark of a run that never ended is not, nor is a log
// alone, nor an output older than its recording (the recording was replaced). Each such file is
// repaired again, its leftovers moved into failed\ first.
TEST(Example, LeftoversOfEarlierPassesAreMovedAsideAndRepairedAgain) {
  TStage stage("example-leftovers");
  InstallScript(stage);
  InstallFakeOmbravel(stage, "");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  CreateDirectoryA(stage.Path("out").c_str(), nullptr);
  for (const char* name : {"done.mpg", "cut.mpg", "log only.mpg", "replaced.mpg"})
    stage.Write(std::string("in\\") + name, "input");
  Settle(stage, "in");
  stage.Write("out\\done.mpg", "repaired earlier");
  stage.Write("out\\done.mpg.txt", "log of the repair");
  stage.Write("out\\cut.mpg", "half an output");
  stage.Write("out\\cut.mpg.txt", "half a log");
  stage.Write("out\\cut.mpg.unfinished", "");
  stage.Write("out\\log only.mpg.txt", "log of a failed run");
  stage.Write("out\\replaced.mpg", "made from the recording before");
  stage.Write("out\\replaced.mpg.txt", "its log");
  ASSERT_TRUE(WrittenMinutesAgo(stage.Dir() + "out\\replaced.mpg", 120));

  const TScriptRun run = RunExample(stage, "in", "out", "");
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(Outcomes(run), (TStrings{
                               "\"cut.mpg\": the leftovers of an unfinished run are in failed\\; "
                               "exit status 0, completed, the files are there",
                               "\"log only.mpg\": the log of an earlier run is in failed\\; exit "
                               "status 0, completed, the files are there",
                               "\"replaced.mpg\": an output older than its recording is in "
                               "failed\\; exit status 0, completed, the files are there",
                           }))
      << Printed(run);
  EXPECT_EQ(SummaryLine(run),
            Summary(stage, "out",
                    "4 file(s): 3 repaired, 1 skipped as done, 0 still being written, 0 failed"));
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(stage.Read("out\\done.mpg"), "repaired earlier");
  EXPECT_EQ(stage.Read("out\\failed\\cut.mpg"), "half an output");
  EXPECT_EQ(stage.Read("out\\failed\\cut.mpg.txt"), "half a log");
  EXPECT_EQ(stage.Read("out\\failed\\log only.mpg.txt"), "log of a failed run");
  EXPECT_EQ(stage.Read("out\\failed\\replaced.mpg"), "made from the recording before");
  EXPECT_EQ(stage.Read("out\\failed\\replaced.mpg.txt"), "its log");
  EXPECT_FALSE(stage.Exists("out\\cut.mpg.unfinished"));
  for (const char* name : {"cut.mpg", "log only.mpg", "replaced.mpg"})
    EXPECT_EQ(stage.Read(std::string("out\\") + name),
              "stand-in output of " + stage.Path(std::string("in\\") + name) + "\r\n");
}

// Only whole recordings: one written to in the last minutes (still being recorded, or copied in
// while the pass runs) is not started and is left for the next pass, which repairs it once it
// has been left alone long enough; /SETTLE n sets the minutes. By the real Ombravel.
TEST(Example, ARecordingStillBeingWrittenIsLeftForTheNextPass) {
  TStage stage("example-fresh");
  InstallScript(stage);
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  stage.Write("in\\growing.mpg", "the first part of a recording");
  ASSERT_TRUE(WrittenMinutesAgo(stage.Path("in\\growing.mpg"), 5));

  const TScriptRun first = RunExample(stage, "in", "out", "/SAT");
  ASSERT_TRUE(first.Finished);
  EXPECT_EQ(Outcomes(first),
            TStrings{"\"growing.mpg\": exit status 7, the recording is still being written; left "
                     "for the next pass"})
      << Printed(first);
  EXPECT_EQ(SummaryLine(first),
            Summary(stage, "out",
                    "1 file(s): 0 repaired, 0 skipped as done, 1 still being written, 0 failed"));
  EXPECT_EQ(first.ExitCode, 0u);  // nothing failed
  EXPECT_EQ(FolderListing(stage.Path("out\\")), TStrings{"repair-folder.csv"});
  EXPECT_EQ(Record(stage, "out"),
            TStrings{"growing.mpg|7|the recording is still being written|Input file:   " +
                     stage.Path("in\\growing.mpg") +
                     " was written less than 10 minutes ago: the recording is still being "
                     "written.|none"});
  EXPECT_NE(std::find(first.Lines.begin(), first.Lines.end(),
                      "  Ombravel: \"Input file:   " + stage.Path("in\\growing.mpg") +
                          " was written less than 10 minutes ago: the recording is still being "
                          "written.\""),
            first.Lines.end())
      << Printed(first);

  // Left alone for 5 minutes: whole by /SETTLE 4, not by the default 10.
  const TScriptRun second = RunExample(stage, "in", "out", "/SETTLE 4 /SAT");
  ASSERT_TRUE(second.Finished);
  EXPECT_EQ(Outcomes(second),
            TStrings{"\"growing.mpg\": exit status 0, completed, the files are there"})
      << Printed(second);
  EXPECT_EQ(stage.Read("out\\growing.mpg"),
            "MPEG2Repair stand-in output of " + stage.Path("in\\growing.mpg") + "\r\n");
}

// Exit status 6: the desktop cannot be typed into, so no later file would fare better.
TEST(Example, StatusSixStopsThePassAndLeavesTheRestForTheNext) {
  TStage stage("example-desktop");
  InstallScript(stage);
  InstallFakeOmbravel(stage, "b.mpg=6\r\n");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  for (const char* name : {"a.mpg", "b.mpg", "c.mpg", "d.mpg"})
    stage.Write(std::string("in\\") + name, "input");
  Settle(stage, "in");

  const TScriptRun run = RunExample(stage, "in", "out", "");
  ASSERT_TRUE(run.Finished);
  // Wine's cmd.exe lists the folder in name order.
  TStrings lines(run.Lines.begin(), run.Lines.end() - (run.Lines.empty() ? 0 : 1));
  ASSERT_EQ(lines.size(), 6u) << Printed(run);
  lines[0].replace(6, 5, "hh:mm");
  lines[3].replace(6, 5, "hh:mm");
  // The estimate after a: three files to go at the speed of a's run.
  EXPECT_TRUE(lines[2].find("  about ") == 0 || lines[2] == "  less than a minute left")
      << lines[2];
  lines[2] = "<time left>";
  EXPECT_EQ(lines, (TStrings{"[1/4] hh:mm a.mpg",
                             "\"a.mpg\": exit status 0, completed, the files are there",
                             "<time left>", "[2/4] hh:mm b.mpg",
                             "\"b.mpg\": exit status 6, the desktop could not be typed into; it "
                             "wrote nothing",
                             "The desktop cannot be typed into: the remaining files are left for "
                             "the next run."}))
      << Printed(run);
  EXPECT_EQ(SummaryLine(run),
            Summary(stage, "out",
                    "4 file(s): 1 repaired, 0 skipped as done, 0 still being written, 1 failed"));
  EXPECT_EQ(run.ExitCode, 1u);
  EXPECT_TRUE(stage.Exists("out\\a.mpg"));
  for (const char* left : {"out\\c.mpg", "out\\d.mpg", "out\\c.mpg.unfinished",
                           "out\\d.mpg.unfinished", "out\\b.mpg.unfinished"})
    EXPECT_FALSE(stage.Exists(left)) << left;
  // Ombravel was started for a and b only.
  const TStrings calls = SplitLines(stage.Read("fakeombravel-calls.txt"));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[1].find("\\in\\b.mpg\""), std::string::npos) << calls[1];
  EXPECT_EQ(Record(stage, "out"),
            (TStrings{"a.mpg|0|completed, the files are there||in OUTFOLDER",
                      "b.mpg|6|the desktop could not be typed into||none"}));
}

// The time left, from the runs so far, over the files still to run; the pass's time in the
// summary. The stand-in Ombravel takes no time, so the estimate is under a minute.
TEST(Example, ProgressTellsWhereThePassIsAndHowLongTheRestTakes) {
  TStage stage("example-progress");
  InstallScript(stage);
  InstallFakeOmbravel(stage, "");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  CreateDirectoryA(stage.Path("out").c_str(), nullptr);
  for (const char* name : {"a.mpg", "b.mpg", "c.mpg", "d.mpg"})
    stage.Write(std::string("in\\") + name, "input");
  Settle(stage, "in");
  stage.Write("out\\c.mpg", "done before");

  const TScriptRun run = RunExample(stage, "in", "out", "");
  ASSERT_TRUE(run.Finished);
  TStrings lines(run.Lines.begin(), run.Lines.end() - (run.Lines.empty() ? 0 : 1));
  for (std::string& line : lines)
    if (!line.empty() && line[0] == '[') line = ProgressLines(TScriptRun{true, 0, {line}})[0];
  // Two files still to run after a, one after b (c is done), none after d.
  EXPECT_EQ(lines, (TStrings{"[1/4] hh:mm a.mpg",
                             "\"a.mpg\": exit status 0, completed, the files are there",
                             "  less than a minute left", "[2/4] hh:mm b.mpg",
                             "\"b.mpg\": exit status 0, completed, the files are there",
                             "  less than a minute left", "[4/4] hh:mm d.mpg",
                             "\"d.mpg\": exit status 0, completed, the files are there"}))
      << Printed(run);
  EXPECT_EQ(SummaryLine(run),
            Summary(stage, "out",
                    "4 file(s): 3 repaired, 1 skipped as done, 0 still being written, 0 failed"));
}

// A record begun by the earlier form of the script, with other columns, is kept under another
// name; the pass begins a new record rather than mix the two.
TEST(Example, ARecordOfOtherColumnsIsKeptAndANewOneBegun) {
  TStage stage("example-old-record");
  InstallScript(stage);
  InstallFakeOmbravel(stage, "");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  CreateDirectoryA(stage.Path("out").c_str(), nullptr);
  stage.Write("in\\a.mpg", "input");
  Settle(stage, "in");
  const std::string old =
      "Ended,File,Status,Meaning,Seconds\r\n\"12/1/2026 1:00\",\"x&y.mpg\",0,\"completed\",9\r\n";
  stage.Write("out\\repair-folder.csv", old);

  const TScriptRun run = RunExample(stage, "in", "out", "");
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.ExitCode, 0u) << Printed(run);
  EXPECT_EQ(stage.Read("out\\repair-folder-before.csv"), old);
  EXPECT_EQ(RecordHeader(stage, "out"), Header);
  EXPECT_EQ(Record(stage, "out"), TStrings{"a.mpg|0|completed, the files are there||in OUTFOLDER"});
}

// The command line each run gets: /BATCH, the switches as given, /TIMEOUT 3600 when they hold
// no /TIMEOUT, /SETTLE 10 unless the script's own /SETTLE n says otherwise (0: none), then the
// input and the output, each quoted.
TEST(Example, EachRunGetsTheSwitchesAndADefaultTimeout) {
  struct TCase {
    const char* Switches;
    const char* Expected;
  };
  const TCase cases[] = {
      {"", "/BATCH /TIMEOUT 3600 /SETTLE 10"},
      {"/AT 2", "/BATCH /AT 2 /TIMEOUT 3600 /SETTLE 10"},
      {"/TIMEOUT 60", "/BATCH /TIMEOUT 60 /SETTLE 10"},
      {"/sat /timeout 7200 /LOGONLY", "/BATCH /sat /timeout 7200 /LOGONLY /SETTLE 10"},
      {"/batch /AT 3", "/BATCH /AT 3 /TIMEOUT 3600 /SETTLE 10"},  // given once, not twice
      {"/settle 30 /SAT", "/BATCH /SAT /TIMEOUT 3600 /SETTLE 30"},
      {"/SAT /SETTLE 0", "/BATCH /SAT /TIMEOUT 3600"},
      {"/SETTLE 007", "/BATCH /TIMEOUT 3600 /SETTLE 7"},
  };
  TStage stage("example-switches");
  InstallScript(stage);
  InstallFakeOmbravel(stage, "");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  stage.Write("in\\x.mpg", "input");
  Settle(stage, "in");
  int pass = 0;
  for (const TCase& c : cases) {
    const std::string out = "out" + std::to_string(++pass);
    const TScriptRun run = RunExample(stage, "in", out, c.Switches);
    ASSERT_TRUE(run.Finished) << c.Switches;
    EXPECT_EQ(run.ExitCode, 0u) << c.Switches << "\n" << Printed(run);
    const TStrings calls = SplitLines(stage.Read("fakeombravel-calls.txt"));
    ASSERT_EQ(calls.size(), static_cast<size_t>(pass)) << c.Switches;
    EXPECT_EQ(calls.back(), "\"" + stage.Path("Ombravel.exe") + "\" " + c.Expected + " \"" +
                                stage.Path("in\\x.mpg") + "\" \"" + stage.Path(out + "\\x.mpg") +
                                "\"")
        << c.Switches;
  }
  // A /SETTLE without its minutes, or with more than the script reads, is refused before
  // anything is done.
  for (const char* refused : {"/SETTLE", "/SETTLE x", "/SETTLE -1", "/SETTLE 1000000"}) {
    const TScriptRun run = RunExample(stage, "in", "refused", refused);
    ASSERT_TRUE(run.Finished) << refused;
    EXPECT_EQ(run.Lines, TStrings{"/SETTLE takes the minutes a recording must be left unchanged, "
                                  "0 to 999999."})
        << refused;
    EXPECT_EQ(run.ExitCode, 2u) << refused;
  }
  EXPECT_FALSE(stage.Exists("refused"));
}

}  // namespace
