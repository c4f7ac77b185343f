#pragma once
// mpeg2repair's processes for the fake host: a scenario of other processes and launch errors;
// the launched process and its main window follow the host's scenario.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/toolprocess.h"

struct TFakeToolProcess : TToolProcess {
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
  // Record: what was done to the session's record (not among the host's calls, which every
  // run would then change).
  std::vector<std::string> RecordCalls;
  TProcessKey Launchee{700, 7000}, Own{600, 6000};
  uint32_t Error = 0;
  std::map<uint32_t, std::string> Texts;  // the system's texts; others have none
  // Answers ActivateMain (whether the launched process has a main window) and
  // LaunchedRunning; the host sets them.
  std::function<bool()> HasMainWindow = [] { return false; };
  std::function<bool()> Launched = [] { return false; };

  // Record: the host's own list of calls.
  explicit TFakeToolProcess(std::vector<std::string>& calls) : FCalls(calls) {}

  std::vector<TRunningTool> Running() override {
    std::vector<TRunningTool> running = Tools;
    if (OthersRunning) running.push_back({{4000, 40}, 1});
    FCalls.push_back(std::string("any-tool ") + (running.empty() ? "none" : "running"));
    return running;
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
  void ClearLaunchRecord() override {
    RecordCalls.push_back("clear");
    Record.reset();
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
