#pragma once
// The run's host on Windows: the main window, the log file, the keystroke module, and
// mpeg2repair as the system shows it.
#include <windows.h>

#include "app/repairtool_win32.h"
#include "app/runhost.h"
#include "keys/keyboard.h"

// Whether the process's command line holds /BATCH.
bool BatchRequested();
// Whether out is a file or a pipe, as a script that redirects the output gives it; a console,
// a device or no handle is neither.
bool IsFileOrPipe(HANDLE out);
// Writes text to standard output when that is a file or a pipe; nothing otherwise, and nothing
// when the write fails.
void WriteRedirectedStdOut(const std::string& text);

class TWin32RunHost : public TRunHost {
public:
  TWin32RunHost();
  const TParams& Params() override { return FParams; }
  void ClearView() override;
  void LogActivity(const std::string& msg) override;
  void PauseTicks(int32_t count) override;
  void ShowMessage(const std::string& text) override;
  void GiveDesktopTurn() override;
  bool FileExists(const std::string& path) override;
  bool ActivateWindow(const std::string& title) override;
  void PlayKeys(const std::string& keyText, TKeyGate* gate) override;
  TDesktop& Desktop() override;
  TRepairTool& RepairTool() override { return FRepairTool; }
  uint32_t TickCount() override;
  void WriteStdOut(const std::string& text) override;
  int32_t AbortFlag() override;
  void CloseMainWindow() override;
  TWideNames& WideNames() override;

protected:
  // The keyboard the gated key texts are played on: the system's.
  virtual TKeyboard& Keyboard();

private:
  TParams FParams;
  TWin32RepairTool FRepairTool;
};
