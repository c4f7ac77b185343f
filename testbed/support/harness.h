#pragma once
// Runs the real Ombravel.exe in a staging folder of its own (with the stand-in repair tool
// beside it), answers its message boxes as a user would, and reads what the run left behind:
// the exit status, the boxes, the activity log, the stand-in's record and journal.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "testbed/support/journal_reader.h"
#include "testbed/support/messagebox_probe.h"
#include "testbed/support/windows_support.h"

class TStage {
public:
  // A fresh folder named after the test, with Ombravel.exe and, unless withTool is false,
  // mpeg2repair.exe in it.
  explicit TStage(const std::string& name, bool withTool = true);
  ~TStage();
  const std::string& Dir() const { return FDir; }
  std::string Path(const std::string& name) const { return FDir + name; }
  void Write(const std::string& name, const std::string& content) const;
  // Writes content to the file at path, wherever it is.
  static void WriteFile(const std::string& path, const std::string& content);
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Settings of the stand-in (lines of its mpeg2repair.ini section).
  void ToolSettings(const std::string& lines) const;
  // The messages of Ombravel.LOG, without their date and time.
  std::vector<std::string> LogMessages() const;
  std::vector<std::string> LogLines() const;
  // The stand-in's record: key=value lines at the log path it was given.
  std::string RecordValue(const std::string& recordFile, const std::string& key) const;
  // The stand-in's journal.
  TJournal Journal() const;

private:
  std::string FDir;
};

struct TRunContext {
  DWORD Pid = 0;
  DWORD ElapsedMs = 0;
  TMessageBoxSeen Box;  // the box of Ombravel seen in this tick, if any
  HWND MainWindow() const;  // Ombravel's window, when it is there
};

struct TRunOptions {
  DWORD TimeoutMs = 120000;
  bool AnswerBoxes = true;  // press OK on each box as soon as it is seen
  int ShowCommand = -1;     // the start-up show request (SW_...), none when negative
  // A file of the stage, made anew, that takes Ombravel's standard output; none when empty.
  std::string StdOutFile;
  // Called about every 20 ms while Ombravel runs.
  std::function<void(TRunContext&)> OnTick;
};

struct TRunResult {
  DWORD ExitCode = 0xFFFFFFFF;
  bool TimedOut = false;
  DWORD ElapsedMs = 0;
  std::vector<TMessageBoxSeen> Boxes;
  // The texts of the boxes, for a failure message.
  std::string BoxTexts() const;
};

// The value of key in the text of a stand-in's record; "<missing key>" when it has none.
std::string RecordValue(const std::string& record, const std::string& key);

// The log's messages of a run that went through to its end, in order.
std::vector<std::string> CompletedRunLines(bool logOnly = false);
// The same lines as a /BATCH run logs them: the files it was given after "Program Started", and
// the line of its exit status before "Program Ended".
std::vector<std::string> BatchRunLines(std::vector<std::string> lines, const std::string& input,
                                       const std::string& output, const std::string& exitLine);

TRunResult RunOmbravel(const TStage& stage, const std::string& args, TRunOptions options = {});
// The same with a command line of any characters (UTF-8), passed on in UTF-16.
TRunResult RunOmbravelUtf8(const TStage& stage, const std::string& args, TRunOptions options = {});

// Ends every stand-in repair tool still running.
void EndStrayTools();
// Presses keys on the system keyboard (virtual-key codes, down and up).
void TapVirtualKey(BYTE vkey);
