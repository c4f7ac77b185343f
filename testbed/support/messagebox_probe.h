#pragma once
// Finds a message box of Ombravel (a dialog window captioned "Ombravel"), reads it and
// dismisses it, as a user would press OK.
#include <windows.h>

#include <string>

struct TMessageBoxSeen {
  HWND Handle = nullptr;
  std::string Text;     // the text exactly as the box holds it
  bool HasIcon = false;  // the system box's icon (the stop icon of the error box)
  bool HasOnlyOk = false;
  RECT Bounds = {};      // the box on the screen
  RECT TextBounds = {};  // its text on the screen
};

// The first visible box captioned title, of process pid (any process when pid is 0).
TMessageBoxSeen FindMessageBox(DWORD pid, const char* title = "Ombravel");
// Waits up to timeoutMs for such a box.
TMessageBoxSeen WaitForMessageBox(DWORD pid, DWORD timeoutMs, const char* title = "Ombravel");
// Presses its OK button.
bool DismissMessageBox(HWND box);
