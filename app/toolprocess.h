#pragma once
// mpeg2repair known by its process: any process whose executable is mpeg2repair.exe, and the
// one this run launched. Windows of other programs never count, whatever their titles.
#include <cstdint>
#include <string>

struct TToolProcess {
  virtual ~TToolProcess() = default;
  // Whether a process whose executable is named mpeg2repair.exe is running, in any folder,
  // letters in any case.
  virtual bool AnyRunning() = 0;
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
};

// A system message on one line: line breaks within become blanks, trailing ones and blanks go.
std::string OneLine(const std::string& text);

// The message of a failed launch of mpeg2repair.exe that lies where it should.
std::string LaunchFailureMessage(uint32_t error, const std::string& systemText);
