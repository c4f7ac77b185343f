/*
 * Fills the settings in two stages. LoadSettings starts from the struct's defaults and takes each
 * key from the ini file, holding numbers within a range. ApplyInputFaults then overrides a few of
 * them in the same struct from key=value text, so it has to come after the load; what the text
 * does not name keeps its value.
 */
#include "settings.h"

#include <windows.h>

#include <cstdlib>

static const char* const Section = "mpeg2repair";

// A value out of range moves to the nearer limit: for Tracks, 99 gives 16 and 0 gives 1. The API
// returns an unsigned number, and the cast turns a fallback of -1 back into -1.
static int ReadInt(const std::string& iniPath, const char* key, int fallback, int low, int high) {
  int v = static_cast<int>(GetPrivateProfileIntA(Section, key, fallback, iniPath.c_str()));
  if (v < low) return low;
  if (v > high) return high;
  return v;
}

TStandinSettings LoadSettings(const std::string& iniPath) {
  TStandinSettings s;
  s.Tracks = ReadInt(iniPath, "Tracks", s.Tracks, 1, 16);
  s.PidMs = ReadInt(iniPath, "PidMs", s.PidMs, 0, 600000);
  s.WorkMs = ReadInt(iniPath, "WorkMs", s.WorkMs, 0, 600000);
  s.NoMainWindow = ReadInt(iniPath, "NoMainWindow", 0, 0, 1) != 0;
  s.RefuseClose = ReadInt(iniPath, "RefuseClose", 0, 0, 1) != 0;
  s.NeverFinish = ReadInt(iniPath, "NeverFinish", 0, 0, 1) != 0;
  // -1 means off, because 0 is itself an exit code.
  s.ExitWithoutStatus = ReadInt(iniPath, "ExitWithoutStatus", -1, -1, 255);
  s.ExitWhileFilled = ReadInt(iniPath, "ExitWhileFilled", -1, -1, 255);
  s.ErrorBox = ReadInt(iniPath, "ErrorBox", 0, 0, 1) != 0;
  s.NoOutput = ReadInt(iniPath, "NoOutput", 0, 0, 1) != 0;
  s.StayBehindAfterStatus = ReadInt(iniPath, "StayBehindAfterStatus", 0, 0, 1) != 0;
  s.StartMs = ReadInt(iniPath, "StartMs", 0, 0, 600000);
  s.CopyInput = ReadInt(iniPath, "CopyInput", 0, 0, 1) != 0;
  s.FaultsFromInput = ReadInt(iniPath, "FaultsFromInput", 0, 0, 1) != 0;
  char noOutputFor[MAX_PATH];
  (void)GetPrivateProfileStringA(Section, "NoOutputFor", "", noOutputFor, sizeof noOutputFor,
                                 iniPath.c_str());
  s.NoOutputFor = noOutputFor;
  char title[256];
  GetPrivateProfileStringA(Section, "StatusTitle", s.StatusTitle.c_str(), title, sizeof title,
                           iniPath.c_str());
  s.StatusTitle = title;
  return s;
}

bool ApplyInputFaults(const std::string& text, TStandinSettings& s) {
  bool killLauncher = false;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    // For a last line without LF this goes past text.size(), which ends the loop.
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    // Names must match exactly. atoi makes 0 of text that is no number, which turns a flag off;
    // when a key repeats, its last line wins.
    if (key == "ExitWithoutStatus") s.ExitWithoutStatus = value;
    if (key == "NeverFinish") s.NeverFinish = value != 0;
    if (key == "ErrorBox") s.ErrorBox = value != 0;
    if (key == "RefuseClose") s.RefuseClose = value != 0;
    if (key == "KillLauncher") killLauncher = value != 0;
  }
  return killLauncher;
}
