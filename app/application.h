#pragma once
// The application object: title, main window, message loop and pumping, termination.
#include <windows.h>

#include <string>

struct TApplication {
  std::string Title = "Ombravel";
  HWND MainWindow = nullptr;
  // Set once a quit request has been taken from the message queue.
  bool Terminated = false;
  int ExitStatus = 0;
  // Run with /BATCH: no message box, not even for an error; standard output is told instead.
  bool Batch = false;

  // Handles every message that is waiting, then returns.
  void ProcessMessages();
  // Runs the message loop until the application terminates.
  void Run();
  // Asks the application to end once control is back in the message loop.
  void Terminate();
  // Full path of the running executable.
  std::string ExeName() const;
};

extern TApplication Application;
