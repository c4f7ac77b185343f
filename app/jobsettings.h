#pragma once
#include <cstdint>
#include <string>

#include "app/runhost.h"

// The settings of the one run. An empty OutputFile means the run has been stopped.
struct TJobSettings {
  std::string InputFile;
  std::string OutputFile;
  bool SingleAudioTrack = false;
  bool LogOnly = false;
  int32_t AudioTrack = 1;
};

extern TJobSettings JobSettings;

// How a stage stops the run: the user is shown why, and the empty output file tells the run
// sequence to go no further.
void StopRun(TRunHost& host, const std::string& msg);
