#pragma once
// The desktop of this process, as the system tells it.
#include <windows.h>
#include <wtsapi32.h>

#include <optional>

#include "app/desktop.h"

TDesktop& SystemDesktop();

// Whether this process's session is connected, asked through the session services' query and
// freed through their release (both looked up where the library is loaded): no answer when
// either is missing or the query gives none.
std::optional<bool> SessionConnectedThrough(decltype(&WTSQuerySessionInformationA) query,
                                            decltype(&WTSFreeMemory) release);
