#pragma once
// The wide command line and file names of this process.
#include "app/widenames.h"

TWideNames& SystemWideNames();
// The process's command line as Windows keeps it (GetCommandLineW).
TWideText WideCommandLine();
