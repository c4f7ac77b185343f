#pragma once
// mpeg2repair's processes for the fake host: a scenario of other processes and launch errors;
// the launched process and its main window follow the host's scenario.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/toolprocess.h"

struct TFakeToolProcess : TToolProcess {
  // Scenario.
  bool OthersRunning = false;  // an mpeg2repair.exe that this run did not launch
  uint32_t Error = 0;
  std::map<uint32_t, std::string> Texts;  // the system's texts; others have none
  // Answers ActivateMain (whether the launched process has a main window) and
  // LaunchedRunning; the host sets them.
  std::function<bool()> HasMainWindow = [] { return false; };
  std::function<bool()> Launched = [] { return false; };

  // Record: the host's own list of calls.
  explicit TFakeToolProcess(std::vector<std::string>& calls) : FCalls(calls) {}

  bool AnyRunning() override {
    FCalls.push_back(std::string("any-tool ") + (OthersRunning ? "running" : "none"));
    return OthersRunning;
  }
  bool ActivateMain() override {
    const bool found = Launched() && HasMainWindow();
    FCalls.push_back(std::string("activate-main ") + (found ? "found" : "none"));
    if (found && OnActivateMain) OnActivateMain();
    return found;
  }
  bool LaunchedRunning() override { return Launched(); }
  uint32_t LaunchError() override { return Error; }
  std::string ErrorText(uint32_t error) override {
    auto at = Texts.find(error);
    return at == Texts.end() ? std::string() : at->second;
  }
  std::function<void()> OnActivateMain;

private:
  std::vector<std::string>& FCalls;
};
