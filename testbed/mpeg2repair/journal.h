#pragma once
// The stand-in's journal: mpeg2repair.journal beside the executable, appended, one line per
// event, each line "<ms since start> <event>". Keys come out compactly:
//   key <mods><NAME> <control>   a key pressed (mods: + Shift, ^ Ctrl, % Alt), named after
//                                the control that had the focus
//   text <control> <chars>       characters typed into an edit field, one line per run,
//                                stamped with the time of its first character
// Modifier keys on their own are not listed; keys whose character shows in a text line
// neither.
#include <windows.h>

#include <string>

void JournalOpen(const std::string& path);
void JournalLine(const std::string& event);
// Journals a key-down or character message as it leaves the queue.
void JournalInput(const MSG& msg);
// Ends the current text line (also done by every other journal line).
void JournalFlushText();

// The control names the journal uses (defined by the form).
std::string ControlName(HWND hwnd);
bool IsEditField(HWND hwnd);
