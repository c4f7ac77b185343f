#pragma once
// One run: the command line, filling in mpeg2repair's form, waiting for it to finish.
#include "app/jobsettings.h"
#include "app/runhost.h"

// The whole run; ends by logging "Program Ended" and closing the main window. Errors of the
// log file or of a key text leave it (and skip the end); under /BATCH they are logged instead
// (or written to standard output when the log cannot take them) and the window closes.
TExitStatus RunJob(TRunHost& host);
void StartAndFillForm(TRunHost& host);
void AwaitCompletion(TRunHost& host);

// How a stage stops the run: the user is shown why, and the empty output file tells the run
// sequence to go no further; status is the exit status the run ends with. justLogged: msg is
// the line logged just before, which /BATCH does not log twice.
void StopRun(TRunHost& host, const std::string& msg, TExitStatus status = ExitStartFailed,
             bool justLogged = false);
// Shows a message, or under /BATCH logs each of its non-empty lines (standard output takes
// them when the log cannot).
void ShowRunMessage(TRunHost& host, const std::string& msg);

// The repair tool's command: its full path in the folder of the running executable, quoted.
std::string RepairToolCommand(const std::string& exeName);
