// The shipped example, examples\repair-folder.cmd, run by Wine's own cmd.exe against the
// stand-in: one good file, one whose output is already there, one the stand-in fails.
#include <gtest/gtest.h>

#include <algorithm>

#include "rtl/sysutils_win32.h"
#include "testbed/support/harness.h"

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

TEST(Example, RepairFolderRepairsSkipsAndReportsEachFileUnderCmd) {
  TStage stage("example");
  // The script as shipped: in examples\, below the folder of Ombravel.exe.
  CreateDirectoryA(stage.Path("examples").c_str(), nullptr);
  ASSERT_TRUE(CopyFileA((ExeFolder() + "examples\\repair-folder.cmd").c_str(),
                        stage.Path("examples\\repair-folder.cmd").c_str(), FALSE));
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=2\r\nNoOutputFor=fails.mpg\r\n");
  CreateDirectoryA(stage.Path("in folder").c_str(), nullptr);
  CreateDirectoryA(stage.Path("out folder").c_str(), nullptr);
  for (const char* name : {"good.mpg", "done before.mpg", "fails.mpg"})
    stage.Write(std::string("in folder\\") + name, "MPEG-2 stand-in input");
  stage.Write("in folder\\notes.txt", "not a recording");
  stage.Write("out folder\\done before.mpg", "repaired earlier");

  // The whole line in quotes, as cmd /c takes a command with quoted parts.
  const TScriptRun run = RunCmd("\"\"" + stage.Path("examples\\repair-folder.cmd") + "\" \"" +
                                    stage.Path("in folder") + "\" \"" + stage.Path("out folder") +
                                    "\" /AT 2 /TIMEOUT 120\"",
                                stage.Dir(), 300000);
  ASSERT_TRUE(run.Finished);
  std::string printed;
  for (const std::string& l : run.Lines) printed += l + "\n";

  // One line per file, in the folder's order, then the summary.
  TStrings perFile(run.Lines.begin(), run.Lines.end() - (run.Lines.empty() ? 0 : 1));
  std::sort(perFile.begin(), perFile.end());
  EXPECT_EQ(perFile,
            (TStrings{
                "\"done before.mpg\": skipped, the output already exists",
                "\"fails.mpg\": exit status 5, mpeg2repair failed (did not complete, timed out or "
                "wrote no output)",
                "\"good.mpg\": exit status 0, completed, the files are there",
            }))
      << printed;
  ASSERT_FALSE(run.Lines.empty());
  EXPECT_EQ(run.Lines.back(), "3 file(s): 1 repaired, 1 skipped, 1 failed.");
  EXPECT_EQ(run.ExitCode, 1u) << printed;  // ERRORLEVEL: a file failed

  // The good file repaired with the switches given, the skipped one untouched, the failed one
  // without output.
  EXPECT_EQ(stage.Read("out folder\\good.mpg"),
            "MPEG2Repair stand-in output of " + stage.Path("in folder\\good.mpg") + "\r\n");
  EXPECT_EQ(stage.RecordValue("out folder\\good.mpg.txt", "track"), "2");
  EXPECT_EQ(stage.Read("out folder\\done before.mpg"), "repaired earlier");
  EXPECT_FALSE(stage.Exists("out folder\\done before.mpg.txt"));
  EXPECT_FALSE(stage.Exists("out folder\\fails.mpg"));
  // /BATCH: no box waited for anyone; the failure is in the log.
  const TStrings log = stage.LogMessages();
  EXPECT_NE(std::find(log.begin(), log.end(), "mpeg2repair wrote no output file."), log.end());
}

TEST(Example, RepairFolderEndsWithZeroWhenNoFileFailed) {
  TStage stage("example-clean");
  CreateDirectoryA(stage.Path("examples").c_str(), nullptr);
  ASSERT_TRUE(CopyFileA((ExeFolder() + "examples\\repair-folder.cmd").c_str(),
                        stage.Path("examples\\repair-folder.cmd").c_str(), FALSE));
  CreateDirectoryA(stage.Path("in").c_str(), nullptr);
  stage.Write("in\\only.mpg", "MPEG-2 stand-in input");
  // The output folder is made as needed.
  const TScriptRun run =
      RunCmd("\"\"" + stage.Path("examples\\repair-folder.cmd") + "\" \"" + stage.Path("in") +
                 "\" \"" + stage.Path("out") + "\"\"",
             stage.Dir(), 300000);
  ASSERT_TRUE(run.Finished);
  ASSERT_FALSE(run.Lines.empty());
  EXPECT_EQ(run.Lines.back(), "1 file(s): 1 repaired, 0 skipped, 0 failed.");
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(stage.Exists("out\\only.mpg"));
}

}  // namespace
