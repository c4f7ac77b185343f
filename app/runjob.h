#pragma once
// One run: the command line, filling in mpeg2repair's form, waiting for it to finish.
#include "app/exitstatus.h"
#include "app/runhost.h"

// The whole run; ends by logging "Program Ended" and closing the main window. Errors of the
// log file or of a key text leave it (and skip the end); under /BATCH they are logged instead
// (or written to standard output when the log cannot take them) and the window closes.
TExitStatus RunJob(TRunHost& host);
void StartAndFillForm(TRunHost& host);
void AwaitCompletion(TRunHost& host);

// The repair tool's command: its full path in the folder of the running executable, quoted.
std::string RepairToolCommand(const std::string& exeName);
