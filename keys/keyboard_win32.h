#pragma once
// The system keyboard of this process, and standard output as the report sink.
#include <windows.h>

#include <memory>
#include <string>

#include "keys/keyboard.h"

TKeyboard& SystemKeyboard();
// SendInput's signature: the system keyboard sends every event through one.
using TSendInput = UINT(WINAPI*)(UINT count, LPINPUT inputs, int size);
// A system keyboard whose events go through send rather than SendInput, for tests that need
// the system to refuse.
std::unique_ptr<TKeyboard> MakeSystemKeyboard(TSendInput send);
TReportSink& StandardOutput();

// Writes line to out, a standard-output handle. Raises EInOutError 103 when out is no handle
// (the process has no standard output) or its type cannot be determined, and EInOutError with
// the system's error code when the write itself fails.
void WriteReportLine(HANDLE out, const std::string& line);
