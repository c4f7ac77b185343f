#pragma once
// The run's host on Windows: the main window, the log file, the keystroke module and the
// launcher.
#include <windows.h>

#include "app/runhost.h"
#include "app/toolprocess_win32.h"
#include "keys/keyboard.h"

// Whether the process's command line holds /BATCH.
bool BatchRequested();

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
  int LaunchProgram(const std::string& command) override;
  bool ToolHasForeground(std::string& title) override;
  bool ActivateToolWindow(const std::string& title) override;
  bool ToolHasEnded() override;
  uint32_t ToolExitCode() override;
  std::vector<TToolWindow> ToolWindows() override;
  void CloseToolWindow() override;
  void TerminateTool() override;
  void CloseToolWindowTitled(const std::string& title) override;
  TDesktop& Desktop() override;
  TToolProcess& ToolProcess() override { return FToolProcess; }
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
  TWin32ToolProcess FToolProcess;
  // The last window in front found to be mpeg2repair's, and its title: while it stays in front
  // the check before a key asks the system nothing more, which keeps the time between the check
  // and the key as short as it can be.
  HWND FToolInFront = nullptr;
  std::string FToolInFrontTitle;
};
