#include "app/runjob.h"

#include "app/cmdline.h"
#include "app/formscript.h"
#include "app/jobsettings.h"
#include "rtl/strutils.h"

namespace {

// Plays the form script on the host as it is written.
struct THostScriptSink : TScriptSink {
  explicit THostScriptSink(TRunHost& host) : Host(host) {}
  void Play(const std::string& keyText) override { Host.PlayKeys(keyText); }
  void Log(const std::string& msg) override { Host.LogActivity(msg); }
  void Pause(int32_t ticks) override { Host.PauseTicks(ticks); }
  TRunHost& Host;
};

}  // namespace

std::string RepairToolCommand(const std::string& exeName) {
  return "\"" + ExtractFilePath(exeName) + "mpeg2repair.exe\"";
}

TExitStatus RunJob(TRunHost& host) {
  TExitStatus status = ExitCompleted;
  host.ClearView();
  JobSettings.OutputFile.clear();
  host.LogActivity("Program Started");
  ReadCommandLine(host);
  if (JobSettings.OutputFile.empty()) {
    status = ExitRefused;
  } else {
    host.LogActivity("Starting mpeg2repair");
    StartAndFillForm(host);
    if (JobSettings.OutputFile.empty()) {
      status = ExitStartFailed;
    } else {
      host.LogActivity("Monitoring mpeg2repair");
      AwaitCompletion(host);
    }
  }
  if (status == ExitCompleted && host.AbortFlag() != 0) status = ExitAborted;
  host.LogActivity("Program Ended");
  host.CloseMainWindow();
  return status;
}

void StartAndFillForm(TRunHost& host) {
  if (host.ActivateWindow("mpeg2repair")) {
    host.ActivateWindow("Ombravel");
    StopRun(host, "mpeg2repair window already open.  All instances must be closed before starting.");
    return;
  }
  if (host.ActivateWindow("Status:")) {
    host.ActivateWindow("Ombravel");
    StopRun(host,
              "A window titled \"Status:\" is already open.  All instances must be closed before "
              "starting.");
    return;
  }
  if (host.LaunchProgram(RepairToolCommand(host.Params().ExeName)) == 0) {
    StopRun(host, "mpeg2repair.exe and Ombravel\rmust be in the same directory.");
    return;
  }
  host.PauseTicks(12);
  if (!host.ActivateWindow("MPEG2Repair")) {
    StopRun(host, "Failed to activate mpeg2repair.exe");
    return;
  }
  THostScriptSink sink(host);
  WriteFormScript(JobSettings, sink);
}

void AwaitCompletion(TRunHost& host) {
  for (;;) {
    host.PauseTicks(10);
    if (host.ActivateWindow("Status:")) break;
    if (host.AbortFlag() > 0) break;
  }
  if (host.AbortFlag() != 0) return;
  host.LogActivity("mpeg2repair appears to be finished.");
  host.PlayKeys("{Enter}");
  host.PauseTicks(3);
  host.ActivateWindow("mpeg2repair");  // only brings it forward; the Alt+F4 goes out regardless
  host.PlayKeys("%{F4}");
  host.PauseTicks(20);
  if (host.ActivateWindow("mpeg2repair"))
    host.LogActivity("failed to terminate mpeg2repair within 2 seconds.");
  else
    host.LogActivity("mpeg2repair exited.");
}
