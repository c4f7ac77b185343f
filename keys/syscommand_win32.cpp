/*
 * Sends one system command and waits for the answer, but only so long.
 */
#include "keys/syscommand_win32.h"

void SendSysCommand(HWND window, WPARAM command) {
  DWORD_PTR answer = 0;
  (void)SendMessageTimeoutA(window, WM_SYSCOMMAND, command, reinterpret_cast<LPARAM>(window),
                            SMTO_ABORTIFHUNG, SysCommandTimeoutMs, &answer);
}
