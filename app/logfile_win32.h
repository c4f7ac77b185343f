#pragma once
// The log file.
#include <string>

// Appends one line to the log file at path: an existing file is opened for appending (once
// more after 500 ms if that fails) and cut at a Ctrl+Z among its last 128 bytes; a missing one
// is created. Others may read the file while it is open, not write it. Raises EInOutError.
void AppendLogLine(const std::string& path, const std::string& line);
