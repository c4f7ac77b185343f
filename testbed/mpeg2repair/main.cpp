// mpeg2repair.exe, the stand-in: a small repair form that a user, or Ombravel, fills in by
// keyboard. It journals what it receives into mpeg2repair.journal beside it and takes its
// settings from mpeg2repair.ini beside it.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "form.h"
#include "journal.h"
#include "rtl/strutils.h"
#include "settings.h"

static std::string ExeFolder() {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return ExtractFilePath(std::string(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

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
