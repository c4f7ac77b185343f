#pragma once
// The file times and the clock of this system.
#include "app/fileclock.h"

TFileClock& SystemFileClock();
