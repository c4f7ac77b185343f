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
// "n file(s): a repaired, b skipped, c failed."
std::string Summary(const TStage& stage, const std::string& out, const std::string& counts) {
  std::string programFolder = stage.Dir();
  programFolder.pop_back();
  return counts + " Record: \"" + stage.Path(out + "\\repair-folder.csv") +
         "\". Ombravel's log: \"" + programFolder + "\".";
}

// One line of the record: the end of the run, then the fields after it.
struct TRecordLine {
  std::string Ended;
  std::string Rest;  // "name",status,"meaning",seconds
  std::string Seconds;
};

std::vector<TRecordLine> RecordLines(const TStage& stage, const std::string& out) {
  std::vector<TRecordLine> lines;
  const TStrings all = SplitLines(stage.Read(out + "\\repair-folder.csv"));
  for (size_t i = 1; i < all.size(); ++i) {
    const std::string& l = all[i];
    TRecordLine line;
    const size_t endedEnd = l.find("\",\"");
    const size_t secondsAt = l.rfind(',');
    if (l.empty() || l[0] != '"' || endedEnd == std::string::npos || secondsAt < endedEnd) {
      line.Rest = "<malformed> " + l;
    } else {
      line.Ended = l.substr(1, endedEnd - 1);
      line.Rest = l.substr(endedEnd + 2, secondsAt - endedEnd - 2);
      line.Seconds = l.substr(secondsAt + 1);
    }
    lines.push_back(line);
  }
  return lines;
}

// The record's header, when the file starts with it.
std::string RecordHeader(const TStage& stage, const std::string& out) {
  const TStrings all = SplitLines(stage.Read(out + "\\repair-folder.csv"));
  return all.empty() ? "" : all[0];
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
  stage.Write("out folder\\done before.mpg", "repaired earlier");

  const TScriptRun run = RunExample(stage, "in folder", "out folder", "/AT 2 /TIMEOUT 120");
  ASSERT_TRUE(run.Finished);
  const std::string printed = Printed(run);

  // One line per file, in the folder's order, then the summary.
  TStrings perFile(run.Lines.begin(), run.Lines.end() - (run.Lines.empty() ? 0 : 1));
  std::sort(perFile.begin(), perFile.end());
  EXPECT_EQ(perFile,
            (TStrings{
                "\"done before.mpg\": skipped, the output already exists",
                "\"fails.mpg\": exit status 5, mpeg2repair failed (did not complete, timed out or "
                "wrote no output); what it left is in failed\\",
                "\"good.mpg\": exit status 0, completed, the files are there",
            }))
      << printed;
  ASSERT_FALSE(run.Lines.empty());
  EXPECT_EQ(run.Lines.back(),
            Summary(stage, "out folder", "3 file(s): 1 repaired, 1 skipped, 1 failed."));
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

  // The record: a header, then one line per file with its status, meaning and seconds.
  EXPECT_EQ(RecordHeader(stage, "out folder"), "Ended,File,Status,Meaning,Seconds");
  std::vector<TRecordLine> record = RecordLines(stage, "out folder");
  TStrings rests;
  for (const TRecordLine& line : record) {
    rests.push_back(line.Rest);
    EXPECT_FALSE(line.Ended.empty()) << line.Rest;
    EXPECT_TRUE(IsWholeNumber(line.Seconds)) << line.Rest << " seconds: " << line.Seconds;
  }
  std::sort(rests.begin(), rests.end());
  EXPECT_EQ(rests, (TStrings{
                       "\"done before.mpg\",,\"skipped, the output already exists\"",
                       "\"fails.mpg\",5,\"mpeg2repair failed (did not complete, timed out or "
                       "wrote no output)\"",
                       "\"good.mpg\",0,\"completed, the files are there\"",
                   }));
}

TEST(Example, RepairFolderEndsWithZeroWhenNoFileFailed) {
  TStage stage("example-clean");
  InstallScript(stage);
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  stage.Write("in\\only.mpg", "MPEG-2 stand-in input");
  // The output folder is made as needed.
  const TScriptRun run = RunExample(stage, "in", "out", "");
  ASSERT_TRUE(run.Finished);
  ASSERT_FALSE(run.Lines.empty());
  EXPECT_EQ(run.Lines.back(), Summary(stage, "out", "1 file(s): 1 repaired, 0 skipped, 0 failed."));
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(stage.Exists("out\\only.mpg"));
  EXPECT_FALSE(stage.Exists("out\\only.mpg.unfinished"));
  EXPECT_FALSE(stage.Exists("out\\failed"));
}

// Where the folder of Ombravel.exe refuses its log, the runs log in the local application data
// folder, and the summary names that folder for the morning.
// The summary names the folder Ombravel logged in, found as Ombravel finds it: also when the
// script's environment has no LOCALAPPDATA.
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

    const TScriptRun run = RunExample(stage, "in", "out", "");
    ASSERT_TRUE(run.Finished);
    ASSERT_FALSE(run.Lines.empty());
    EXPECT_EQ(run.Lines.back(), "1 file(s): 1 repaired, 0 skipped, 0 failed. Record: \"" +
                                    stage.Path("out\\repair-folder.csv") +
                                    "\". Ombravel's log: \"" + stage.Path("local\\Ombravel") +
                                    "\".")
        << Printed(run);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(stage.Exists("local\\Ombravel\\Ombravel.LOG"));
  }
}

// The outputs would be taken for recordings: one folder for both is refused before anything is
// done, however it is written.
TEST(Example, TheSameFolderForRecordingsAndRepairsIsRefused) {
  TStage stage("example-same");
  InstallScript(stage);
  InstallFakeOmbravel(stage, "");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  stage.Write("in\\film.mpg", "input");
  for (const char* out : {"in", "IN\\", "in\\..\\in"}) {
    SCOPED_TRACE(out);
    const TScriptRun run = RunExample(stage, "in", out, "");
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

  const TScriptRun first = RunExample(stage, "in", "out", "/SAT /LOGONLY");
  ASSERT_TRUE(first.Finished);
  ASSERT_EQ(first.Lines.size(), 2u) << Printed(first);
  EXPECT_EQ(first.Lines[0], "\"film.mpg\": exit status 0, completed, the files are there");
  EXPECT_EQ(first.ExitCode, 0u);
  const std::string log = stage.Read("out\\film.mpg.txt");

  const TScriptRun second = RunExample(stage, "in", "out", "/SAT /LOGONLY");
  ASSERT_TRUE(second.Finished);
  ASSERT_EQ(second.Lines.size(), 2u) << Printed(second);
  EXPECT_EQ(second.Lines[0], "\"film.mpg\": skipped, the log already exists");
  EXPECT_EQ(second.Lines[1], Summary(stage, "out", "1 file(s): 0 repaired, 1 skipped, 0 failed."));
  EXPECT_EQ(second.ExitCode, 0u);
  EXPECT_EQ(stage.Read("out\\film.mpg.txt"), log);
  EXPECT_EQ(FolderListing(stage.Path("out\\")), (TStrings{"film.mpg.txt", "repair-folder.csv"}));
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
  stage.Write("out\\failed", "a file, not a folder");
  stage.Write("out\\cut.mpg", "half an output");
  stage.Write("out\\cut.mpg.unfinished", "");

  const TScriptRun run = RunExample(stage, "in", "out", "");
  ASSERT_TRUE(run.Finished);
  // The script's lines for the files; cmd's own complaints about the moves come between them.
  TStrings perFile;
  for (const std::string& line : run.Lines)
    if (!line.empty() && line[0] == '"') perFile.push_back(line);
  std::sort(perFile.begin(), perFile.end());
  EXPECT_EQ(perFile,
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
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");

  const TScriptRun run = RunExample(stage, in, out, "/SAT");
  ASSERT_TRUE(run.Finished);
  const std::string printed = Printed(run);
  EXPECT_EQ(run.ExitCode, 0u) << printed;
  ASSERT_FALSE(run.Lines.empty());
  EXPECT_EQ(run.Lines.back(), Summary(stage, out, "9 file(s): 9 repaired, 0 skipped, 0 failed."))
      << printed;

  TStrings expectedLines, expectedRecord;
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
    expectedRecord.push_back("\"" + InConsoleCodePage(name) +
                             "\",0,\"completed, the files are there\"");
  }
  // Wine's cmd.exe writes into the pipe in the ANSI or the console code page, depending on
  // what came before in the session; the record is always in the console's.
  TStrings perFile;
  for (auto line = run.Lines.begin(); line != run.Lines.end() - 1; ++line)
    perFile.push_back(*line == "\"\xE9.mpg\": exit status 0, completed, the files are there"
                          ? "\"" + InConsoleCodePage("\xE9.mpg") +
                                "\": exit status 0, completed, the files are there"
                          : *line);
  TStrings record;
  for (const TRecordLine& line : RecordLines(stage, out)) record.push_back(line.Rest);
  std::sort(perFile.begin(), perFile.end());
  std::sort(record.begin(), record.end());
  std::sort(expectedLines.begin(), expectedLines.end());
  std::sort(expectedRecord.begin(), expectedRecord.end());
  EXPECT_EQ(perFile, expectedLines) << printed;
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

  const TScriptRun run = RunExample(stage, "in", "out", "/SAT");
  ASSERT_TRUE(run.Finished);
  const std::string printed = Printed(run);
  EXPECT_EQ(run.ExitCode, 0u) << printed;
  ASSERT_FALSE(run.Lines.empty());
  EXPECT_EQ(run.Lines.back(), Summary(stage, "out", "3 file(s): 3 repaired, 0 skipped, 0 failed."))
      << printed;
  // cmd.exe writes the console line and the record in the console's code page, which has no
  // Cyrillic: each of the six letters of "Запись" comes out as "?" (3F), in the pipe as in the
  // file. The name is exact only where it matters, on Ombravel's command line.
  TStrings perFile(run.Lines.begin(), run.Lines.end() - 1);
  std::sort(perFile.begin(), perFile.end());
  EXPECT_EQ(perFile, (TStrings{"\"??????.mpg\": exit status 0, completed, the files are there",
                               "\"a.mpg\": exit status 0, completed, the files are there",
                               "\"z.mpg\": exit status 0, completed, the files are there"}))
      << printed;
  TStrings record;
  for (const TRecordLine& line : RecordLines(stage, "out")) record.push_back(line.Rest);
  std::sort(record.begin(), record.end());
  EXPECT_EQ(record, (TStrings{"\"??????.mpg\",0,\"completed, the files are there\"",
                              "\"a.mpg\",0,\"completed, the files are there\"",
                              "\"z.mpg\",0,\"completed, the files are there\""}));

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
  // The stand-in writes output and log, then ends without "Status:": exit status 5.
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\nExitWithoutStatus=1\r\n");

  const TScriptRun first = RunExample(stage, "in", "out", "/SAT");
  ASSERT_TRUE(first.Finished);
  ASSERT_EQ(first.Lines.size(), 2u) << Printed(first);
  EXPECT_EQ(first.Lines[0],
            "\"??????.mpg\": exit status 5, mpeg2repair failed (did not complete, timed out or "
            "wrote no output); what it left is in failed\\");
  EXPECT_EQ(first.ExitCode, 1u);
  EXPECT_EQ(FolderListing(stage.Dir() + "out\\"), (TStrings{"failed\\", "repair-folder.csv"}));
  EXPECT_EQ(FolderListing(stage.Dir() + "out\\failed\\"), (TStrings{name, name + ".txt"}));

  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
  const TScriptRun second = RunExample(stage, "in", "out", "/SAT");
  ASSERT_TRUE(second.Finished);
  ASSERT_EQ(second.Lines.size(), 2u) << Printed(second);
  EXPECT_EQ(second.Lines[0], "\"??????.mpg\": exit status 0, completed, the files are there");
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
  // The stand-in writes output and log, then ends without "Status:": exit status 5.
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\nExitWithoutStatus=1\r\n");

  const TScriptRun first = RunExample(stage, "in", "out", "/SAT");
  ASSERT_TRUE(first.Finished);
  ASSERT_EQ(first.Lines.size(), 2u) << Printed(first);
  EXPECT_EQ(first.Lines[0],
            "\"film.mpg\": exit status 5, mpeg2repair failed (did not complete, timed out or "
            "wrote no output); what it left is in failed\\");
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
  ASSERT_EQ(second.Lines.size(), 2u) << Printed(second);
  EXPECT_EQ(second.Lines[0], "\"film.mpg\": exit status 0, completed, the files are there");
  EXPECT_EQ(second.Lines[1], Summary(stage, "out", "1 file(s): 1 repaired, 0 skipped, 0 failed."));
  EXPECT_EQ(second.ExitCode, 0u);
  EXPECT_TRUE(stage.Exists("out\\film.mpg"));
  EXPECT_EQ(stage.Read("out\\failed\\film.mpg"), failedOutput);  // nothing deleted

  TStrings record;
  for (const TRecordLine& line : RecordLines(stage, "out")) record.push_back(line.Rest);
  EXPECT_EQ(record, (TStrings{"\"film.mpg\",5,\"mpeg2repair failed (did not complete, timed out "
                              "or wrote no output)\"",
                              "\"film.mpg\",0,\"completed, the files are there\""}));
}

// What earlier passes left beside an output decides whether it is done: an output alone is; an
// output with the mark of a run that never ended is not, nor is a log alone. Each such file is
// repaired again, its leftovers moved into failed\ first.
TEST(Example, LeftoversOfEarlierPassesAreMovedAsideAndRepairedAgain) {
  TStage stage("example-leftovers");
  InstallScript(stage);
  InstallFakeOmbravel(stage, "");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  CreateDirectoryA(stage.Path("out").c_str(), nullptr);
  for (const char* name : {"done.mpg", "cut.mpg", "log only.mpg"})
    stage.Write(std::string("in\\") + name, "input");
  stage.Write("out\\done.mpg", "repaired earlier");
  stage.Write("out\\done.mpg.txt", "log of the repair");
  stage.Write("out\\cut.mpg", "half an output");
  stage.Write("out\\cut.mpg.txt", "half a log");
  stage.Write("out\\cut.mpg.unfinished", "");
  stage.Write("out\\log only.mpg.txt", "log of a failed run");

  const TScriptRun run = RunExample(stage, "in", "out", "");
  ASSERT_TRUE(run.Finished);
  TStrings perFile(run.Lines.begin(), run.Lines.end() - (run.Lines.empty() ? 0 : 1));
  std::sort(perFile.begin(), perFile.end());
  EXPECT_EQ(perFile, (TStrings{
                         "\"cut.mpg\": the leftovers of an unfinished run are in failed\\; exit "
                         "status 0, completed, the files are there",
                         "\"done.mpg\": skipped, the output already exists",
                         "\"log only.mpg\": the log of an earlier run is in failed\\; exit status "
                         "0, completed, the files are there",
                     }))
      << Printed(run);
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(stage.Read("out\\done.mpg"), "repaired earlier");
  EXPECT_EQ(stage.Read("out\\failed\\cut.mpg"), "half an output");
  EXPECT_EQ(stage.Read("out\\failed\\cut.mpg.txt"), "half a log");
  EXPECT_EQ(stage.Read("out\\failed\\log only.mpg.txt"), "log of a failed run");
  EXPECT_FALSE(stage.Exists("out\\cut.mpg.unfinished"));
  for (const char* name : {"cut.mpg", "log only.mpg"})
    EXPECT_EQ(stage.Read(std::string("out\\") + name),
              "stand-in output of " + stage.Path(std::string("in\\") + name) + "\r\n");
}

// Exit status 6: the desktop cannot be typed into, so no later file would fare better.
TEST(Example, StatusSixStopsThePassAndLeavesTheRestForTheNext) {
  TStage stage("example-desktop");
  InstallScript(stage);
  InstallFakeOmbravel(stage, "b.mpg=6\r\n");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  for (const char* name : {"a.mpg", "b.mpg", "c.mpg", "d.mpg"})
    stage.Write(std::string("in\\") + name, "input");

  const TScriptRun run = RunExample(stage, "in", "out", "");
  ASSERT_TRUE(run.Finished);
  // Wine's cmd.exe lists the folder in name order.
  EXPECT_EQ(run.Lines,
            (TStrings{"\"a.mpg\": exit status 0, completed, the files are there",
                      "\"b.mpg\": exit status 6, the desktop could not be typed into",
                      "The desktop cannot be typed into: the remaining files are left for the "
                      "next run.",
                      Summary(stage, "out", "2 file(s): 1 repaired, 0 skipped, 1 failed.")}))
      << Printed(run);
  EXPECT_EQ(run.ExitCode, 1u);
  EXPECT_TRUE(stage.Exists("out\\a.mpg"));
  for (const char* left : {"out\\c.mpg", "out\\d.mpg", "out\\c.mpg.unfinished",
                           "out\\d.mpg.unfinished", "out\\b.mpg.unfinished"})
    EXPECT_FALSE(stage.Exists(left)) << left;
  // Ombravel was started for a and b only.
  const TStrings calls = SplitLines(stage.Read("fakeombravel-calls.txt"));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[1].find("\\in\\b.mpg\""), std::string::npos) << calls[1];
  TStrings record;
  for (const TRecordLine& line : RecordLines(stage, "out")) record.push_back(line.Rest);
  EXPECT_EQ(record, (TStrings{"\"a.mpg\",0,\"completed, the files are there\"",
                              "\"b.mpg\",6,\"the desktop could not be typed into\""}));
}

// The command line each run gets: /BATCH, the switches as given, /TIMEOUT 3600 when they hold
// no /TIMEOUT, then the input and the output, each quoted.
TEST(Example, EachRunGetsTheSwitchesAndADefaultTimeout) {
  struct TCase {
    const char* Switches;
    const char* Expected;
  };
  const TCase cases[] = {
      {"", "/BATCH /TIMEOUT 3600"},
      {"/AT 2", "/BATCH /AT 2 /TIMEOUT 3600"},
      {"/TIMEOUT 60", "/BATCH /TIMEOUT 60"},
      {"/sat /timeout 7200 /LOGONLY", "/BATCH /sat /timeout 7200 /LOGONLY"},
      {"/batch /AT 3", "/BATCH /AT 3 /TIMEOUT 3600"},  // given once, not twice
  };
  TStage stage("example-switches");
  InstallScript(stage);
  InstallFakeOmbravel(stage, "");
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  stage.Write("in\\x.mpg", "input");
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
}

}  // namespace
