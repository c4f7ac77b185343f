#pragma once
// The stand-in's windows: the main form and the "Status:" window shown when the work is done.
#include <windows.h>

#include <string>

#include "settings.h"

// Creates and shows the main form. False when the window cannot be created.
bool CreateMainForm(HINSTANCE instance, const TStandinSettings& settings, int showCommand);

// The form's handling of one queued message before the dialog navigation sees it: the
// track-choice focus rule. True when the message was consumed.
bool HandleFormKey(const MSG& msg);

// The window whose dialog navigation handles msg (main form or "Status:"), or null.
HWND DialogFor(const MSG& msg);
