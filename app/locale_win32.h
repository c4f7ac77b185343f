#pragma once
// The user's regional date and time formats, read at start and again when the system
// announces a change of settings.
#include <string>

void LoadRegionalSettings();
// Today's date and the current time, as the settings format them.
std::string DateText();
std::string TimeText();
