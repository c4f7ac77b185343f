/*
 * Keeps no state: launch queries read the launcher's last process, and keyed calls reopen theirs
 * by id and creation time, so a reused id does not match.
 */
#pragma once
// mpeg2repair's processes on Windows: the system's process list and the launcher's record.
#include "app/toolprocess.h"

class TWin32ToolProcess : public TToolProcess {
public:
  std::vector<TRunningTool> Running() override;
  bool ActivateMain() override;
  bool LaunchedRunning() override;
  uint32_t LaunchError() override;
  std::string ErrorText(uint32_t error) override;
  bool IsRunning(const TProcessKey& process) override;
  TProcessKey LaunchedKey() override;
  TProcessKey OwnKey() override;
  std::optional<TLaunchRecord> ReadLaunchRecord() override;
  std::string WriteLaunchRecord(const TLaunchRecord& record) override;
  void ClearLaunchRecord() override;
  void CloseProcess(const TProcessKey& process) override;
  // Returns without telling whether the process ended; IsRunning answers that.
  void EndProcess(const TProcessKey& process) override;
};
