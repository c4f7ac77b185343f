#pragma once
// mpeg2repair on Windows: the system's process list, the launcher, and the top-level windows of
// the process this object launched.
#include <windows.h>

#include <string>

#include "app/repairtool.h"

// Ends process and waits up to 5 s until the system has finished ending it (TerminateProcess
// only starts that): a run that goes on at once could still find it, and so could the next run's
// start check. terminate and wait are the system's calls, or a test's.
void EndAndAwait(HANDLE process, decltype(&TerminateProcess) terminate = TerminateProcess,
                 decltype(&WaitForSingleObject) wait = WaitForSingleObject);

class TWin32RepairTool : public TRepairTool {
public:
  std::vector<TRunningTool> Running() override;
  bool Launch(const std::string& command) override;
  uint32_t LaunchError() override;
  std::string ErrorText(uint32_t error) override;
  bool Launched() override;
  bool HasEnded() override;
  uint32_t ExitCode() override;
  bool HasForeground(std::string& title) override;
  bool ActivateMain() override;
  bool ActivateTitled(const std::string& title) override;
  std::vector<TToolWindow> OtherWindows() override;
  void CloseMain() override;
  void CloseTitled(const std::string& title) override;
  void Terminate() override;
  bool IsRunning(const TProcessKey& process) override;
  TProcessKey LaunchedKey() override;
  TProcessKey OwnKey() override;
  std::optional<TLaunchRecord> ReadLaunchRecord() override;
  std::string WriteLaunchRecord(const TLaunchRecord& record) override;
  std::string ClearLaunchRecord() override;
  void CloseProcess(const TProcessKey& process) override;
  void EndProcess(const TProcessKey& process) override;

private:
  // The process Launch started; its handle stays open for the program's life.
  HANDLE FProcess = nullptr;
  DWORD FPid = 0;
  // The last window in front found to be mpeg2repair's, and its title: while it stays in front
  // the check before a key asks the system nothing more, which keeps the time between the check
  // and the key as short as it can be.
  HWND FInFront = nullptr;
  std::string FInFrontTitle;
};
