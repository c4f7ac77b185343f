#pragma once
#include <cstdint>
#include <string>

// The settings of the one run. An empty OutputFile means the run has been stopped.
struct TJobSettings {
  std::string InputFile;
  std::string OutputFile;
  bool SingleAudioTrack = false;
  bool LogOnly = false;
  int32_t AudioTrack = 1;
};

extern TJobSettings JobSettings;
