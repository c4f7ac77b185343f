#pragma once
#include <cstdint>
#include <string>

// The process's exit status, so a batch script can tell how the run ended.
enum TExitStatus {
  ExitCompleted = 0,      // the run went through to its end, and mpeg2repair's files are there
  ExitRefused = 1,        // the command line was refused (usage text or a message)
  ExitStartFailed = 2,    // mpeg2repair could not be started or driven, or lost the keyboard
  ExitAborted = 3,        // the user pressed Abort
  ExitError = 4,          // an error escaped the run
  ExitToolFailed = 5,     // mpeg2repair failed: ended early, did not finish in time, wrote nothing
};

// The settings of the one run. An empty OutputFile means the run has been stopped; Status
// then tells why.
struct TJobSettings {
  std::string InputFile;
  std::string OutputFile;
  bool SingleAudioTrack = false;
  bool LogOnly = false;
  int32_t AudioTrack = 1;
  int32_t Timeout = 0;  // seconds to wait for mpeg2repair to finish; 0: no limit
  bool Batch = false;   // no message boxes: messages go to the activity log
  TExitStatus Status = ExitCompleted;
};

extern TJobSettings JobSettings;
