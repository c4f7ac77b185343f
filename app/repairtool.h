#pragma once
// mpeg2repair as Ombravel knows it: the program it starts, the process that start made, and
// that process's windows. A process counts as mpeg2repair by its executable's name; windows of
// other programs never count, whatever their titles.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/orphans.h"

// A window of mpeg2repair other than its main window and "Status:", such as an error box.
struct TToolWindow {
  uint64_t Id = 0;  // the same while the window lives
  std::string Title;
  std::string Text;  // its static texts, joined by blanks, line breaks made blanks
};

struct TRepairTool {
  virtual ~TRepairTool() = default;

  // Every running process whose executable is named mpeg2repair.exe, in any folder, letters in
  // any case, launched by this run or not, in every session, with the session it runs in.
  virtual std::vector<TRunningTool> Running() = 0;
  // Starts command without a working directory and without waiting; false when the system
  // would not start it.
  virtual bool Launch(const std::string& command) = 0;
  // The system's error code of the launch that failed.
  virtual uint32_t LaunchError() = 0;
  // The system's text for an error code, as the system gives it.
  virtual std::string ErrorText(uint32_t error) = 0;

  // The process that Launch started; every call below is about it and its top-level windows.
  // Whether Launch started one.
  virtual bool Launched() = 0;
  // Whether it has ended; false when none was launched.
  virtual bool HasEnded() = 0;
  // Its exit code, once it has ended.
  virtual uint32_t ExitCode() = 0;
  // Whether the foreground window is one of its windows; title := the foreground window's title
  // (empty when there is none).
  virtual bool HasForeground(std::string& title) = 0;
  // Brings its main window to the front, as ActivateWindow does; false when it has none (yet).
  // Its main window: the one titled MPEG2Repair, else its first visible window without owner.
  virtual bool ActivateMain() = 0;
  // Finds its visible window whose whole title is title (letters in any case) and brings it to
  // the front likewise; false when there is none.
  virtual bool ActivateTitled(const std::string& title) = 0;
  // Its windows other than the main window and "Status:".
  virtual std::vector<TToolWindow> OtherWindows() = 0;
  // Asks its main window to close (WM_CLOSE).
  virtual void CloseMain() = 0;
  // Asks its visible window whose whole title is title to close (WM_CLOSE).
  virtual void CloseTitled(const std::string& title) = 0;
  // Ends the process, and waits up to 5 s for it to be gone.
  virtual void Terminate() = 0;

  // Orphans: mpeg2repair left by an earlier run. Whether process runs: the one of its id that
  // was created at its time.
  virtual bool IsRunning(const TProcessKey& process) = 0;
  // The process Launch started, and this run's own.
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

// The message of a failed launch of mpeg2repair.exe that lies where it should.
std::string LaunchFailureMessage(uint32_t error, const std::string& systemText);
