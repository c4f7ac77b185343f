#pragma once
// The log file.
#include <string>

// Appends one line to the log file at path: an existing file is opened for appending (once
// more after 500 ms if that fails) and cut at a Ctrl+Z among its last 128 bytes; a missing one
// is created. Others may read the file while it is open, not write it. Raises EInOutError.
void AppendLogLine(const std::string& path, const std::string& line);

// Appends one line to the activity log at path, the log beside the executable. When its folder
// refuses it (access denied on create or open), this line and the rest of the run's go to
// Ombravel\Ombravel.LOG in the user's local application data folder instead (the system's known
// folder, whatever LOCALAPPDATA says), after a line that says why. When that cannot be opened
// either, or on any other failure, raises EInOutError of the log at path.
void AppendActivityLogLine(const std::string& path, const std::string& line);
