#include "app/jobsettings.h"

#include <exception>

TJobSettings JobSettings;

void ShowRunMessage(TRunHost& host, const std::string& msg) {
  if (!JobSettings.Batch) {
    // The box may stay as long as nobody is there; the runs behind this one need not wait.
    host.GiveDesktopTurn();
    host.ShowMessage(msg);
    return;
  }
  try {
    size_t from = 0;
    while (from <= msg.size()) {
      size_t end = msg.find('\r', from);
      if (end == std::string::npos) end = msg.size();
      if (end > from) host.LogActivity(msg.substr(from, end - from));
      from = end + 1;
    }
  } catch (const std::exception&) {
    // The log refuses it: standard output is the last place left to tell.
    std::string text;
    for (char c : msg) text += c == '\r' ? std::string("\r\n") : std::string(1, c);
    host.WriteStdOut(text + "\r\n");
    throw;
  }
}

void StopRun(TRunHost& host, const std::string& msg, TExitStatus status, bool justLogged) {
  if (!(JobSettings.Batch && justLogged)) ShowRunMessage(host, msg);
  JobSettings.OutputFile.clear();
  JobSettings.Status = status;
}
