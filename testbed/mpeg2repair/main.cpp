// mpeg2repair.exe, the stand-in: a small repair form that a user, or Ombravel, fills in by
// keyboard. It journals what it receives into mpeg2repair.journal beside it and takes its
// settings from mpeg2repair.ini beside it.
#include <windows.h>

#include <cstdio>
#include <string>

#include "form.h"
#include "journal.h"
#include "rtl/sysutils_win32.h"
#include "settings.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  std::string folder = ExeFolder();
  JournalOpen(folder + "mpeg2repair.journal");
  TStandinSettings settings = LoadSettings(folder + "mpeg2repair.ini");

  char started[256];
  std::snprintf(started, sizeof started,
                "started pid=%lu tracks=%d pidms=%d workms=%d refuseclose=%d neverfinish=%d",
                static_cast<unsigned long>(GetCurrentProcessId()), settings.Tracks,
                settings.PidMs, settings.WorkMs, settings.RefuseClose ? 1 : 0,
                settings.NeverFinish ? 1 : 0);
  JournalLine(std::string(started) + " title=" + settings.MainTitle() +
              " statustitle=" + settings.StatusTitle);

  Sleep(static_cast<DWORD>(settings.StartMs));
  if (!CreateMainForm(instance, settings, showCommand)) {
    JournalLine("exit: main window not created, error=" + std::to_string(GetLastError()));
    return 1;
  }

  MSG msg;
  int exitCode = 0;
  for (;;) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      exitCode = static_cast<int>(msg.wParam);
      break;
    }
    if (got == -1) {
      exitCode = 1;
      break;
    }
    JournalInput(msg);
    if (HandleFormKey(msg)) continue;
    HWND dialog = DialogFor(msg);
    if (dialog && IsDialogMessageA(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  JournalLine("exit code=" + std::to_string(exitCode));
  return exitCode;
}
