#pragma once
// One run: the command line, filling in mpeg2repair's form, waiting for it to finish.
#include "app/runhost.h"

// The process's exit status, so a batch script can tell how the run ended.
enum TExitStatus {
  ExitCompleted = 0,      // the run went through to its end
  ExitRefused = 1,        // the command line was refused (usage text or a message)
  ExitStartFailed = 2,    // mpeg2repair could not be started or driven
  ExitAborted = 3,        // the user pressed Abort
  ExitError = 4,          // an error escaped the run
};

// The whole run; ends by logging "Program Ended" and closing the main window. Errors of the
// log file or of a key text leave it (and skip the end).
TExitStatus RunJob(TRunHost& host);
void StartAndFillForm(TRunHost& host);
void AwaitCompletion(TRunHost& host);

// How a stage stops the run: the user is shown why, and the empty output file tells the run
// sequence to go no further.
void StopRun(TRunHost& host, const std::string& msg);

// The repair tool's command: its full path in the folder of the running executable, quoted.
std::string RepairToolCommand(const std::string& exeName);
