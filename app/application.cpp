/*
 * Pumps the thread's window messages, either until none is waiting or until the program ends; both
 * loops share Terminated.
 */
#include "app/application.h"

#include "rtl/sysutils_win32.h"

TApplication Application;

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // PeekMessageA has already removed WM_QUIT, so GetMessageA in Run would not see it; the flag
      // carries it over.
      Terminated = true;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void TApplication::Run() {
  MSG msg;
  while (!Terminated) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {  // WM_QUIT, or a broken queue: either way the loop is over
      Terminated = true;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void TApplication::Terminate() {
  PostQuitMessage(0);
}

std::string TApplication::ExeName() const {
  return ExeFileName();
}
