#pragma once
// Text of the activity view and of the log file.
#include <cstddef>
#include <string>

// One line of the activity view: time, three blanks, message, CR LF.
std::string FormatViewLine(const std::string& time, const std::string& msg);
// One line of the log file: date, two blanks, time, " - ", message, CR LF.
std::string FormatLogLine(const std::string& date, const std::string& time, const std::string& msg);
// The caption of the status strip: date, two blanks, time.
std::string FormatStatusCaption(const std::string& date, const std::string& time);

// Where appending to a file of fileSize bytes starts, given its last bytes (at most 128 of
// them): at the first Ctrl+Z (26) among them, else at the end.
size_t AppendOffset(size_t fileSize, const std::string& lastBytes);
constexpr size_t CtrlZWindow = 128;
