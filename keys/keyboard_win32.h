#pragma once
// The report output of the system keyboard, open for tests.
#include <windows.h>
// TKeyboard has methods of these names; the ANSI functions are called by their own names.
#undef MapVirtualKey
#undef VkKeyScan

#include <string>

// Writes line to out, a standard-output handle. Raises EInOutError 103 when out is no handle
// (the process has no standard output) or its type cannot be determined, and EInOutError with
// the system's error code when the write itself fails.
void WriteReportLine(HANDLE out, const std::string& line);
