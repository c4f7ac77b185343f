#include "app/jobsettings.h"

#include "rtl/strutils.h"

TJobSettings JobSettings;

namespace {

// Under /BATCH a message that would be a box is also written to standard output, as one line:
// the last such line of a run tells its cause.
void WriteCauseLine(TRunHost& host, const std::string& msg) {
  host.WriteStdOut(OneLine(msg) + "\r\n");
}

}  // namespace

void ShowRunMessage(TRunHost& host, const std::string& msg) {
  if (!JobSettings.Batch) {
    // The box may stay as long as nobody is there; the runs behind this one need not wait.
    host.GiveDesktopTurn();
    host.ShowMessage(msg);
    return;
  }
  // Standard output has the message before the log is tried: when the log refuses it, the error
  // goes on, and the message has been told once.
  WriteCauseLine(host, msg);
  size_t from = 0;
  while (from <= msg.size()) {
    size_t end = msg.find('\r', from);
    if (end == std::string::npos) end = msg.size();
    if (end > from) host.LogActivity(msg.substr(from, end - from));
    from = end + 1;
  }
}

void StopRun(TRunHost& host, const std::string& msg, TExitStatus status, bool justLogged) {
  if (JobSettings.Batch && justLogged)
    WriteCauseLine(host, msg);
  else
    ShowRunMessage(host, msg);
  JobSettings.OutputFile.clear();
  JobSettings.Status = status;
}
