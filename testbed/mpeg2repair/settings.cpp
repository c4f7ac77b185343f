#include "settings.h"

#include <windows.h>

static const char* const Section = "mpeg2repair";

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
  s.ExitWithoutStatus = ReadInt(iniPath, "ExitWithoutStatus", -1, -1, 255);
  s.ExitWhileFilled = ReadInt(iniPath, "ExitWhileFilled", -1, -1, 255);
  s.ErrorBox = ReadInt(iniPath, "ErrorBox", 0, 0, 1) != 0;
  s.NoOutput = ReadInt(iniPath, "NoOutput", 0, 0, 1) != 0;
  s.StayBehindAfterStatus = ReadInt(iniPath, "StayBehindAfterStatus", 0, 0, 1) != 0;
  s.StartMs = ReadInt(iniPath, "StartMs", 0, 0, 600000);
  s.CopyInput = ReadInt(iniPath, "CopyInput", 0, 0, 1) != 0;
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
