#pragma once
// The activity log and paced waiting.
#include <cstdint>
#include <string>

// Records one message of the run in the activity view and in the log file beside the
// executable. Raises EInOutError when the log file cannot be written.
void LogActivity(const std::string& msg);
// Waits count ticks of 100 ms, handling the window's messages after each; after Abort the
// ticks no longer sleep.
void PauseTicks(int32_t count);

// Appends one line to the log file at path: an existing file is opened for appending (once
// more after 500 ms if that fails) and cut at a Ctrl+Z among its last 128 bytes; a missing one
// is created. Others may read the file while it is open, not write it. Raises EInOutError.
void AppendLogLine(const std::string& path, const std::string& line);
