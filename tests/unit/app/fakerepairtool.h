#pragma once
// mpeg2repair for the fake host: a scenario of its process (other ones, the launch, its end,
// its boxes), every call recorded in the host's list. Which of its windows exist and which
// window is in front are the host's scenario, asked through the hooks the host sets.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/repairtool.h"

struct TFakeRepairTool : TRepairTool {
  // Scenario.
  bool OthersRunning = false;  // an mpeg2repair.exe that this run did not launch
  bool LaunchFails = false;
  uint32_t Error = 0;
  std::map<uint32_t, std::string> Texts;  // the system's texts; others have none
  bool Ended = false;
  uint32_t Exit = 0;
  std::vector<TToolWindow> Boxes;  // its windows other than the main window and "Status:"

  // Hooks the host sets. HasWindow: whether the launched process shows a window with that
  // title. InFront: HasForeground's answer. BroughtForward: a window of it was activated.
  // OnCloseMain: after a WM_CLOSE to its main window is recorded.
  std::function<bool(const std::string& title)> HasWindow = [](const std::string&) {
    return false;
  };
  std::function<bool(std::string& title)> InFront = [](std::string& title) {
    title.clear();
    return false;
  };
  std::function<void(const std::string& title)> BroughtForward = [](const std::string&) {};
  std::function<void()> OnCloseMain = [] {};

  // Record: the host's own list of calls.
  bool LaunchedOne = false;
  explicit TFakeRepairTool(std::vector<std::string>& calls) : FCalls(calls) {}

  bool AnyRunning() override {
    FCalls.push_back(std::string("any-tool ") + (OthersRunning ? "running" : "none"));
    return OthersRunning;
  }
  bool Launch(const std::string& command) override {
    FCalls.push_back("launch " + command);
    if (!LaunchFails) LaunchedOne = true;
    return !LaunchFails;
  }
  uint32_t LaunchError() override { return Error; }
  std::string ErrorText(uint32_t error) override {
    auto at = Texts.find(error);
    return at == Texts.end() ? std::string() : at->second;
  }
  bool Launched() override { return LaunchedOne; }
  bool HasEnded() override { return Ended; }
  uint32_t ExitCode() override { return Exit; }
  bool HasForeground(std::string& title) override { return InFront(title); }
  bool ActivateMain() override {
    const bool found = LaunchedOne && !Ended && HasWindow("MPEG2Repair");
    FCalls.push_back(std::string("activate-main ") + (found ? "found" : "none"));
    if (found) BroughtForward("MPEG2Repair");
    return found;
  }
  bool ActivateTitled(const std::string& title) override {
    const bool found = HasWindow(title);
    FCalls.push_back("activate-tool " + title + (found ? " found" : " none"));
    if (found) BroughtForward(title);
    return found;
  }
  std::vector<TToolWindow> OtherWindows() override { return Boxes; }
  void CloseMain() override {
    FCalls.push_back("close-tool");
    OnCloseMain();
  }
  void CloseTitled(const std::string& title) override { FCalls.push_back("close-tool " + title); }
  void Terminate() override {
    FCalls.push_back("terminate-tool");
    Ended = true;
  }

private:
  std::vector<std::string>& FCalls;
};
