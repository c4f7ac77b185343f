#pragma once
// File times for tests: the last write of each path in a table, and a clock the test sets.
#include <map>
#include <string>
#include <vector>

#include "app/fileclock.h"

struct TFakeFileClock : TFileClock {
  std::map<TWideText, uint64_t> Written;  // a path missing here has no time the system gives
  uint64_t Time = 0;
  std::vector<std::string> Asked;  // every path asked about, in UTF-8

  bool LastWriteTime(const TWideText& path, uint64_t& time) override {
    Asked.push_back(Utf16ToUtf8(path));
    auto it = Written.find(path);
    if (it == Written.end()) return false;
    time = it->second;
    return true;
  }
  uint64_t Now() override { return Time; }
};
