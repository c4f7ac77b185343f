#pragma once
// The keystroke script that fills in mpeg2repair's form: what to type, what to log and how
// long to pause, step by step, handed to a sink as it goes (a run plays it; tests record it).
#include <cstdint>
#include <string>

#include "app/jobsettings.h"

struct TScriptSink {
  virtual ~TScriptSink() = default;
  virtual void Play(const std::string& keyText) = 0;
  // The Alt+Tab that brings mpeg2repair back after the one before it switched away.
  virtual void PlaySwitchingBack(const std::string& keyText) { Play(keyText); }
  virtual void Log(const std::string& msg) = 0;
  virtual void Pause(int32_t ticks) = 0;
};

// Paths are escaped character by character as codePage cuts them; without one, byte by byte.
void WriteFormScript(const TJobSettings& settings, TScriptSink& sink,
                     const TCodePage* codePage = nullptr);
