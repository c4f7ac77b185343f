#pragma once
// mpeg2repair's processes on Windows: the system's process list and the launcher's record.
#include "app/toolprocess.h"

class TWin32ToolProcess : public TToolProcess {
public:
  bool AnyRunning() override;
  bool ActivateMain() override;
  bool LaunchedRunning() override;
  uint32_t LaunchError() override;
  std::string ErrorText(uint32_t error) override;
};
