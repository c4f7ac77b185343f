#pragma once
// The activity log and paced waiting.
#include <cstdint>
#include <string>

// Records one message of the run in the activity view and in the log file beside the
// executable (see AppendActivityLogLine). Raises EInOutError when the log cannot be written.
void LogActivity(const std::string& msg);
// Waits count ticks of 100 ms, handling the window's messages after each; after Abort the
// ticks no longer sleep.
void PauseTicks(int32_t count);

// Appends one line to the log file at path: an existing file is opened for appending (once
// more after 500 ms if that fails) and cut at a Ctrl+Z among its last 128 bytes; a missing one
// is created. Others may read the file while it is open, not write it. Raises EInOutError.
void AppendLogLine(const std::string& path, const std::string& line);

// Appends one line to the activity log at path, the log beside the executable. When its folder
// refuses it (access denied on create or open), this line and the rest of the run's go to
// %LOCALAPPDATA%\Ombravel\Ombravel.LOG instead, after a line that says why. When that cannot
// be opened either, or on any other failure, raises EInOutError of the log at path.
void AppendActivityLogLine(const std::string& path, const std::string& line);
