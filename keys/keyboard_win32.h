#pragma once
// The system keyboard of this process, and standard output as the report sink.
#include <windows.h>

#include <string>

#include "keys/keyboard.h"

TKeyboard& SystemKeyboard();
TReportSink& StandardOutput();

// Writes line to out, a standard-output handle. Raises EInOutError 103 when out is no handle
// (the process has no standard output) or its type cannot be determined, and EInOutError with
// the system's error code when the write itself fails.
void WriteReportLine(HANDLE out, const std::string& line);
