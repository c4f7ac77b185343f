// boxprobe [timeout-ms]: waits for a message box of Ombravel, prints its text (each CR shown
// as a line break) and whether it carries an icon, and presses its OK button.
// Exit status 0 when a box was found and dismissed, 1 when none came in time.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "testbed/support/messagebox_probe.h"

int main(int argc, char** argv) {
  DWORD timeout = argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) : 10000;
  TMessageBoxSeen box = WaitForMessageBox(0, timeout);
  if (!box.Handle) {
    std::printf("boxprobe: no message box of Ombravel within %lu ms\n",
                static_cast<unsigned long>(timeout));
    return 1;
  }
  std::printf("boxprobe: message box (%s, %s):\n", box.HasIcon ? "icon" : "no icon",
              box.HasOnlyOk ? "OK button only" : "other buttons");
  for (char c : box.Text) std::putchar(c == '\r' ? '\n' : c);
  std::printf("\n");
  return DismissMessageBox(box.Handle) ? 0 : 1;
}
