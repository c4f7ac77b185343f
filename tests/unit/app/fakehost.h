#pragma once
// A run host that records every call in order and answers from a small scenario.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/runhost.h"

struct TFakeHost : TRunHost {
  // Scenario.
  std::set<std::string> Files;
  std::set<std::string> Windows;  // titles compared as given; the run passes fixed titles
  int LaunchResult = 1;
  // Called before each ActivateWindow answer and after each pause, to change the scenario.
  std::function<void(TFakeHost&)> OnPause;
  int32_t Abort = 0;

  // Record.
  std::vector<std::string> Calls;
  std::vector<std::string> Messages;
  int Ticks = 0;

  TParams P;
  explicit TFakeHost(std::vector<std::string> args = {}) {
    P.ExeName = "C:\\Tools\\Ombravel.exe";
    P.Args = std::move(args);
  }

  const TParams& Params() override { return P; }
  void ClearView() override { Calls.push_back("clear"); }
  void LogActivity(const std::string& msg) override { Calls.push_back("log " + msg); }
  void PauseTicks(int32_t count) override {
    Calls.push_back("pause " + std::to_string(count));
    if (count > 0) Ticks += count;
    if (OnPause) OnPause(*this);
  }
  void ShowMessage(const std::string& text) override {
    Calls.push_back("message");
    Messages.push_back(text);
  }
  bool FileExists(const std::string& path) override { return Files.count(path) > 0; }
  bool ActivateWindow(const std::string& title) override {
    bool found = Windows.count(title) > 0;
    Calls.push_back("activate " + title + (found ? " found" : " none"));
    return found;
  }
  void PlayKeys(const std::string& keyText) override { Calls.push_back("play " + keyText); }
  int LaunchProgram(const std::string& command) override {
    Calls.push_back("launch " + command);
    return LaunchResult;
  }
  int32_t AbortFlag() override { return Abort; }
  void CloseMainWindow() override { Calls.push_back("close"); }

  // Only the calls that start with prefix, in order.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> r;
    for (const std::string& c : Calls)
      if (c.compare(0, prefix.size(), prefix) == 0) r.push_back(c.substr(prefix.size()));
    return r;
  }
};
