#pragma once
// A run host that records every call in order and answers from a small scenario.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/jobsettings.h"
#include "app/runhost.h"
#include "fakedesktop.h"
#include "tests/unit/app/fakefileclock.h"
#include "keys/sndkey32.h"
#include "tests/unit/app/fakerepairtool.h"
#include "tests/unit/app/fakewidenames.h"
#include "tests/unit/keys/recording_keyboard.h"

struct TFakeHost : TRunHost {
  // Scenario.
  std::set<std::string> Files;
  std::set<std::string> Windows;  // titles compared as given; the run passes fixed titles
  // Called before each ActivateWindow answer and after each pause, to change the scenario.
  std::function<void(TFakeHost&)> OnPause;
  int32_t Abort = 0;
  // Windows of Windows that belong to another program than mpeg2repair.
  std::set<std::string> ForeignWindows;
  // The window in front: the last one activated. It is mpeg2repair's unless it is foreign.
  std::string ForegroundTitle = "MPEG2Repair";
  // Answers whether mpeg2repair's window is in front, and the title of the window in front;
  // asked before every key-down. Unset: as ForegroundTitle tells.
  std::function<bool(TFakeHost&, std::string& title)> Foreground;
  // The starting Enter makes mpeg2repair write its output and log files.
  bool ToolWritesFiles = true;

  // Names beyond the code page; the files the starting Enter writes are put here too.
  TFakeWideNames Names;
  TFakeFileClock Clock;

  // Record.
  std::vector<std::string> Calls;
  std::vector<std::string> Messages;
  int Ticks = 0;
  // What the key texts played: every text goes through this keyboard, with its gate.
  TRecordingKeyboard Keys;
  TFakeDesktop Screen;

  // mpeg2repair. Its windows are those of Windows that are not foreign; the one in front is
  // the last one activated.
  TFakeRepairTool Tool{Calls};

  TParams P;
  explicit TFakeHost(std::vector<std::string> args = {}) {
    P.ExeName = "C:\\Tools\\Ombravel.exe";
    P.Args = std::move(args);
    Screen.HostCalls = &Calls;
    // The folders a name without one of its own is in: drive C:'s root and current folder, and
    // the current drive's root.
    for (const char16_t* root : {u"C:\\", u"C:", u"/", u"\\"})
      Names.Paths[root] = TPathKind::Directory;
    Tool.HasWindow = [this](const std::string& title) {
      return Windows.count(title) > 0 && ForeignWindows.count(title) == 0;
    };
    Tool.InFront = [this](std::string& title) {
      if (Foreground) return Foreground(*this, title);
      title = ForegroundTitle;
      return title != "Ombravel" && ForeignWindows.count(title) == 0;
    };
    Tool.BroughtForward = [this](const std::string& title) { ForegroundTitle = title; };
  }
  TFakeHost(const TFakeHost&) = delete;
  TFakeHost& operator=(const TFakeHost&) = delete;
  TRepairTool& RepairTool() override { return Tool; }

  const TParams& Params() override { return P; }
  void ClearView() override { Calls.push_back("clear"); }
  void LogActivity(const std::string& msg) override { Calls.push_back("log " + msg); }
  // A run still waiting after this many ticks (almost three hours) has a fault that keeps it
  // waiting: the test fails with a message, and the run is left by an error that no part of it
  // catches.
  int TickLimit = 100000;
  struct TWaitedTooLong {};
  void PauseTicks(int32_t count) override {
    Calls.push_back("pause " + std::to_string(count));
    if (count > 0) Ticks += count;
    if (Ticks > TickLimit) {
      ADD_FAILURE() << "the run still waits after " << Ticks << " ticks; last calls: "
                    << ::testing::PrintToString(std::vector<std::string>(
                           Calls.end() - std::min<size_t>(Calls.size(), 8), Calls.end()));
      throw TWaitedTooLong();
    }
    if (OnPause) OnPause(*this);
  }
  void ShowMessage(const std::string& text) override {
    Calls.push_back("message");
    Messages.push_back(text);
  }
  void GiveDesktopTurn() override { Calls.push_back("give-turn"); }
  bool FileExists(const std::string& path) override { return Files.count(path) > 0; }
  bool ActivateWindow(const std::string& title) override {
    bool found = Windows.count(title) > 0;
    Calls.push_back("activate " + title + (found ? " found" : " none"));
    if (found) ForegroundTitle = title;
    return found;
  }
  void PlayKeys(const std::string& keyText, TKeyGate* gate) override {
    Calls.push_back("play " + keyText);
    if (keyText == "{Enter}" && ToolWritesFiles && !JobSettings.OutputFile.empty()) {
      if (!JobSettings.LogOnly) Files.insert(JobSettings.OutputFile);
      Files.insert(JobSettings.OutputFile + ".txt");
      TWideText output;
      if (Names.Cp->ToUtf16(JobSettings.OutputFile, output)) {
        if (!JobSettings.LogOnly) Names.Paths[Names.Resolve(output)] = TPathKind::File;
        Names.Paths[Names.Resolve(output + u".txt")] = TPathKind::File;
      }
    }
    if (!gate) {
      ::PlayKeys(Keys, Keys.Output(), keyText.c_str(), true);
      return;
    }
    TGuardedKeyboard guarded(Keys, *gate);
    ::PlayKeys(guarded, Keys.Output(), keyText.c_str(), true);
  }
  TDesktop& Desktop() override { return Screen; }
  // Time passes only in pauses, 100 ms a tick.
  uint32_t TickCount() override { return 5000u + static_cast<uint32_t>(Ticks) * 100u; }
  void WriteStdOut(const std::string& text) override { Calls.push_back("stdout " + text); }
  int32_t AbortFlag() override { return Abort; }
  void CloseMainWindow() override { Calls.push_back("close"); }
  TWideNames& WideNames() override { return Names; }
  TFileClock& FileClock() override { return Clock; }

  // Only the calls that start with prefix, in order.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> r;
    for (const std::string& c : Calls)
      if (c.compare(0, prefix.size(), prefix) == 0) r.push_back(c.substr(prefix.size()));
    return r;
  }
};
