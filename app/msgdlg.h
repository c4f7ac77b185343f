#pragma once
// The program's message box: the text (a new line at each CR, wrapped at half the screen
// width), one OK button that Enter and Esc also press, no icon, the application's title as
// caption, centred on the screen, modal over the program's windows. After a close request it
// closes by itself at once.
#include <string>

void ShowMessage(const std::string& text);

// Control id of the text in the box.
const int MessageTextId = 0xFFFF;
