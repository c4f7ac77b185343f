#pragma once
// A desktop for tests: answers from a small scenario and records what it was asked to do.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop.h"

struct TFakeDesktop : TDesktop {
  // Scenario; the defaults are a usable desktop.
  std::optional<uint32_t> Session = 1u;
  std::optional<bool> StationVisible = true;
  std::optional<bool> Connected = true;
  // The input desktop's name at each look, by the number of looks so far (0 for the first);
  // unset: always "Default". Nothing: it cannot be opened.
  std::function<std::optional<std::string>(int look)> InputDesktop;
  bool ScreenSaver = false;
  bool OwnInFront = false;
  // Whether a mouse button is held, asked at every look; unset: none is.
  std::function<bool()> MouseDown;

  // Record.
  int InputDesktopLooks = 0;
  // Keep-awake as it was asked: on or off, and how many host calls had come before it.
  struct TKeepAwakeCall {
    bool On;
    size_t HostCallsBefore;
  };
  std::vector<TKeepAwakeCall> KeepAwakeCalls;
  // The host's calls, to place the keep-awake calls among them.
  const std::vector<std::string>* HostCalls = nullptr;

  std::optional<uint32_t> SessionId() override { return Session; }
  std::optional<bool> WindowStationVisible() override { return StationVisible; }
  std::optional<bool> SessionConnected() override { return Connected; }
  std::optional<std::string> InputDesktopName() override {
    const int look = InputDesktopLooks++;
    if (InputDesktop) return InputDesktop(look);
    return std::string("Default");
  }
  bool ScreenSaverRunning() override { return ScreenSaver; }
  bool OwnWindowInFront() override { return OwnInFront; }
  bool MouseButtonDown() override { return MouseDown ? MouseDown() : false; }
  void KeepAwake(bool on) override {
    KeepAwakeCalls.push_back({on, HostCalls ? HostCalls->size() : 0});
  }
};
