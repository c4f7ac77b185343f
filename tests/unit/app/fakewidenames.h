#pragma once
// Wide names for tests: files and folders in a table, short forms as the test gives them, and a
// record of every rename.
#include <map>
#include <string>
#include <vector>

#include "app/widenames.h"
#include "tests/unit/keys/fake_codepages.h"

struct TFakeWideNames : TWideNames {
  const TCodePage* Cp = &CodePage1252();
  std::map<TWideText, TPathKind> Paths;
  // Long path to short path, for files and folders; a path under a short folder is found
  // under its long one.
  std::map<TWideText, TWideText> ShortNames;
  // Renames to these paths fail with this text.
  std::map<TWideText, std::string> RenameFailsTo;
  std::vector<std::string> Renames;  // "from -> to" in UTF-8, each that succeeded
  std::vector<std::string> Asked;    // every path PathKind was asked about, in UTF-8

  const TCodePage& CodePage() override { return *Cp; }

  TPathKind PathKind(const TWideText& path) override {
    Asked.push_back(Utf16ToUtf8(path));
    auto it = Paths.find(Resolve(path));
    return it == Paths.end() ? TPathKind::None : it->second;
  }

  // As the system does: the short form where there is one, else the long path itself (a
  // volume without short names); false for what does not exist.
  bool ShortPath(const TWideText& path, TWideText& shortPath) override {
    if (Paths.count(Resolve(path)) == 0) return false;
    auto it = ShortNames.find(path);
    shortPath = it == ShortNames.end() ? path : it->second;
    return true;
  }

  bool RenameFile(const TWideText& from, const TWideText& to, std::string& error) override {
    const TWideText source = Resolve(from), target = Resolve(to);
    auto fails = RenameFailsTo.find(target);
    if (fails != RenameFailsTo.end()) {
      error = fails->second;
      return false;
    }
    if (Paths.count(target)) {
      error = "Cannot create a file when that file already exists";
      return false;
    }
    auto it = Paths.find(source);
    if (it == Paths.end()) {
      error = "The system cannot find the file specified";
      return false;
    }
    Paths[target] = it->second;
    Paths.erase(source);
    Renames.push_back(Utf16ToUtf8(from) + " -> " + Utf16ToUtf8(to));
    return true;
  }

  // A path under a short folder as the same path under the long one.
  TWideText Resolve(const TWideText& path) const {
    for (const auto& names : ShortNames)
      if (path.compare(0, names.second.size(), names.second) == 0)
        return names.first + path.substr(names.second.size());
    return path;
  }
};
