#pragma once
// Settings of the stand-in, read from mpeg2repair.ini beside its executable (section
// [mpeg2repair]). Every key is optional.
#include <string>

struct TStandinSettings {
  int Tracks = 2;              // audio tracks the PID search finds; 1 = single-track stream
  int PidMs = 1500;            // duration of the PID search
  int WorkMs = 1000;           // duration of the repair work before "Status:" shows
  bool NoMainWindow = false;   // title the main window "Other" instead of "MPEG2Repair"
  bool RefuseClose = false;    // ignore close requests (Alt+F4, WM_CLOSE)
  bool NeverFinish = false;    // the work never ends, no "Status:" window
  int ExitWithoutStatus = -1;  // >= 0: when the work is done, exit with this code, no "Status:"
  // >= 0: when the PID search is done, while the form is still being filled, exit with this code
  int ExitWhileFilled = -1;
  bool ErrorBox = false;    // the work starts with an error box of its own
  bool NoOutput = false;    // the repair writes no output file
  std::string NoOutputFor;  // nor for an input whose path ends with this text (when not empty)
  // Once "Status:" is dismissed, SC_HOTKEY brings nothing to the front any more.
  bool StayBehindAfterStatus = false;
  std::string StatusTitle = "Status:";
  int StartMs = 0;  // how long the start takes before the main window is there
  // The repair reads the input file at the path typed and writes what it read as the output,
  // as a real repair would need it to be there.
  bool CopyInput = false;
  // Faults named in the input file itself, taken when the PID search is done: lines
  // ExitWithoutStatus=n, NeverFinish=1, ErrorBox=1, RefuseClose=1 override the settings, and
  // KillLauncher=1 ends the process that started the stand-in there and then. One folder of
  // recordings can so mix faults with normal runs.
  bool FaultsFromInput = false;

  std::string MainTitle() const { return NoMainWindow ? "Other" : "MPEG2Repair"; }
};

TStandinSettings LoadSettings(const std::string& iniPath);
// Applies the fault lines of text (key=value, one a line) to s; true when KillLauncher=1 is
// among them.
bool ApplyInputFaults(const std::string& text, TStandinSettings& s);
