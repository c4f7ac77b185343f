#pragma once
// The desktop of this process, as the system tells it.
#include "app/desktop.h"

TDesktop& SystemDesktop();
