#pragma once
#include <cstdint>
#include <string>

#include "app/exitstatus.h"
#include "app/runhost.h"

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
  // When the output's name cannot be given to mpeg2repair: the temporary name it writes to
  // instead (OutputFile until the run stops), and the name the files get at the end.
  std::string TemporaryOutput;
  TWideText RealOutput;
  // This run recorded the mpeg2repair it launched; the record goes when the run ends.
  bool LaunchRecorded = false;
};

extern TJobSettings JobSettings;

// How a stage stops the run: the user is shown why, and the empty output file tells the run
// sequence to go no further; status is the exit status the run ends with. justLogged: msg is
// the line logged just before, which /BATCH does not log twice (it goes to standard output all
// the same).
void StopRun(TRunHost& host, const std::string& msg, TExitStatus status = ExitStartFailed,
             bool justLogged = false);
// Shows a message, or under /BATCH writes it to standard output on one line (its lines joined by
// blanks) and logs each of its non-empty lines.
void ShowRunMessage(TRunHost& host, const std::string& msg);
