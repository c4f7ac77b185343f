#pragma once
// How the journal names keys; the stand-in writes its journal with these, and the tests that
// predict the journal (testbed/support/form_journal.h) use the same.
#include <windows.h>

#include <string>

// Shift, Ctrl and Alt, either side: the journal does not list them on their own.
bool IsModifierKey(WPARAM vk);
// Keys that an edit field turns into a character of its text.
bool IsCharacterKey(WPARAM vk);
// TAB, ENTER, SPACE, the other named keys, letters and digits as themselves, F1 to F24, else
// VK and two hex digits.
std::string JournalKeyName(WPARAM vk);
