#pragma once
// A host whose mpeg2repair comes up, finishes and closes: the scenario of the tests about keys
// reaching mpeg2repair.
#include <algorithm>
#include <string>
#include <vector>

#include "fakehost.h"

// A host whose mpeg2repair comes up, finishes on the first poll and closes on Alt+F4 or
// WM_CLOSE.
struct TToolHost : TFakeHost {
  explicit TToolHost(std::vector<std::string> args) : TFakeHost(std::move(args)) {
    Files = {"in"};
    Windows = {"Ombravel"};
    Tool.OnCloseMain = [this] { Tool.Ended = true; };
    OnPause = [](TFakeHost& h) {
      if (!h.Only("launch ").empty()) h.Windows.insert("MPEG2Repair");
      if (!h.Only("log Monitoring").empty()) {
        h.Windows.insert("Status:");
        h.Windows.insert("mpeg2repair");
      }
    };
  }
  void PlayKeys(const std::string& keyText, TKeyGate* gate) override {
    TFakeHost::PlayKeys(keyText, gate);
    if (keyText == "%{F4}") Tool.Ended = true;
  }
  // The calls from the first one equal to call on.
  std::vector<std::string> From(const std::string& call) const {
    auto at = std::find(Calls.begin(), Calls.end(), call);
    return std::vector<std::string>(at, Calls.end());
  }
};
