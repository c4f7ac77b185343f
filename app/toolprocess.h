#pragma once
// mpeg2repair known by its process: any process whose executable is mpeg2repair.exe, and the
// one this run launched. Windows of other programs never count, whatever their titles.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/orphans.h"

struct TToolProcess {
  virtual ~TToolProcess() = default;
  // Every running process whose executable is named mpeg2repair.exe, in any folder, letters in
  // any case, in every session, with the session it runs in.
  virtual std::vector<TRunningTool> Running() = 0;
  // Brings the main window of the process this run launched to the front, as ActivateWindow
  // does; false when it has none (yet). Its main window: the one titled MPEG2Repair, else its
  // first visible window that has no owner.
  virtual bool ActivateMain() = 0;
  // Whether the process this run launched is still running; false when none was launched.
  virtual bool LaunchedRunning() = 0;
  // The system's error code of the launch that failed.
  virtual uint32_t LaunchError() = 0;
  // The system's text for an error code, as the system gives it.
  virtual std::string ErrorText(uint32_t error) = 0;

  // Orphans. Whether process runs: the one of its id that was created at its time.
  virtual bool IsRunning(const TProcessKey& process) = 0;
  // The process this run launched, and this run's own.
  virtual TProcessKey LaunchedKey() = 0;
  virtual TProcessKey OwnKey() = 0;
  // The launch recorded in this session, kept outside any run: nothing when there is none or it
  // cannot be read.
  virtual std::optional<TLaunchRecord> ReadLaunchRecord() = 0;
  // Records a launch in place of the one recorded; empty, or the system's text of why not.
  virtual std::string WriteLaunchRecord(const TLaunchRecord& record) = 0;
  virtual void ClearLaunchRecord() = 0;
  // Asks process's main window to close (WM_CLOSE); nothing when it no longer runs.
  virtual void CloseProcess(const TProcessKey& process) = 0;
  // Ends process, and waits up to 5 s for it to be gone; nothing when it no longer runs.
  virtual void EndProcess(const TProcessKey& process) = 0;
};

// A system message on one line: line breaks within become blanks, trailing ones and blanks go.
std::string OneLine(const std::string& text);

// The message of a failed launch of mpeg2repair.exe that lies where it should.
std::string LaunchFailureMessage(uint32_t error, const std::string& systemText);
