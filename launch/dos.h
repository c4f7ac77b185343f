#pragma once
// Module DOS: starting another program.
#include <cstdint>
#include <string>

// The command and working directory that a launch uses, by the directory rules: a non-empty
// directory gets a trailing "\", a relative one is put below exeFolder (which ends in "\"
// or ":"), and a relative command is put below the directory. workDir empty = inherit.
struct TLaunchPaths {
  std::string Command;
  std::string WorkDir;
};
TLaunchPaths ResolveLaunchPaths(const std::string& command, const std::string& directory,
                                const std::string& exeFolder);

#ifdef _WIN32
#include <windows.h>

// Non-zero when the process was created. With wait, pumps the caller's messages every
// 100 ms until the process ends and returns its exit code in exitCode (0 otherwise).
int LaunchProgram(const std::string& command, const std::string& directory, bool wait,
                  uint32_t& exitCode);

// The record of the last process LaunchProgram created (zeroed before the first launch). Its
// handles stay open: this module never closes them.
const PROCESS_INFORMATION& LastLaunchedProcess();

// The system's error code of the last launch that failed (GetLastError after CreateProcessA);
// 0 before any failure. A later successful launch leaves it as it is.
DWORD LastLaunchError();
#endif
