#pragma once
// mpeg2repair for the fake host: a scenario of its process (other ones, the launch, its end,
// its boxes), every call recorded in the host's list. Which of its windows exist and which
// window is in front are the host's scenario, asked through the hooks the host sets.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/repairtool.h"

struct TFakeRepairTool : TRepairTool {
  // Scenario.
  bool OthersRunning = false;  // an mpeg2repair.exe that this run did not launch
  // Other processes that run, and the mpeg2repairs among them (with OthersRunning, one more in
  // session 1). A process listed in Stays does not close on request.
  std::vector<TProcessKey> Processes;
  std::vector<TRunningTool> Tools;
  std::vector<TProcessKey> Stays;
  bool EndFails = false;  // the system will not end a process
  // The session's record, kept across runs as the system keeps it; the error of writing it.
  std::optional<TLaunchRecord> Record;
  std::string RecordError;
  std::string ClearError;  // the error of deleting it
  TProcessKey Launchee{700, 7000}, Own{600, 6000};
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
  // What was done to the session's record (not among the host's calls, which every run would
  // then change).
  std::vector<std::string> RecordCalls;
  explicit TFakeRepairTool(std::vector<std::string>& calls) : FCalls(calls) {}

  std::vector<TRunningTool> Running() override {
    std::vector<TRunningTool> running = Tools;
    if (OthersRunning) running.push_back({{4000, 40}, 1});
    FCalls.push_back(std::string("any-tool ") + (running.empty() ? "none" : "running"));
    return running;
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

  bool IsRunning(const TProcessKey& process) override {
    auto has = [&process](const auto& list) {
      return std::any_of(list.begin(), list.end(),
                         [&process](const auto& p) { return Key(p) == process; });
    };
    return has(Tools) || has(Processes) || (OthersRunning && process == TProcessKey{4000, 40});
  }
  TProcessKey LaunchedKey() override { return Launchee; }
  TProcessKey OwnKey() override { return Own; }
  std::optional<TLaunchRecord> ReadLaunchRecord() override { return Record; }
  std::string WriteLaunchRecord(const TLaunchRecord& record) override {
    RecordCalls.push_back("write " + Text(record.Tool) + " by " + Text(record.Launcher));
    if (RecordError.empty()) Record = record;
    return RecordError;
  }
  std::string ClearLaunchRecord() override {
    RecordCalls.push_back("clear");
    if (ClearError.empty()) Record.reset();
    return ClearError;
  }
  void CloseProcess(const TProcessKey& process) override {
    FCalls.push_back("close-process " + Text(process));
    if (std::find(Stays.begin(), Stays.end(), process) == Stays.end()) Remove(process);
  }
  void EndProcess(const TProcessKey& process) override {
    FCalls.push_back("end-process " + Text(process));
    if (!EndFails) Remove(process);
  }
  static std::string Text(const TProcessKey& p) {
    return std::to_string(p.Pid) + "/" + std::to_string(p.Created);
  }

private:
  static TProcessKey Key(const TProcessKey& p) { return p; }
  static TProcessKey Key(const TRunningTool& t) { return t.Process; }
  void Remove(const TProcessKey& process) {
    Tools.erase(std::remove_if(Tools.begin(), Tools.end(),
                               [&](const TRunningTool& t) { return t.Process == process; }),
                Tools.end());
  }
  std::vector<std::string>& FCalls;
};
