#include "app/runjob.h"

#include "app/cmdline.h"
#include "app/formscript.h"
#include "app/jobsettings.h"
#include "rtl/strutils.h"

TJobSettings JobSettings;

namespace {

// Whether keys may go to mpeg2repair now: only while one of its windows has the foreground
// (with a title, only that window), and, where Abort counts, not after it.
class TToolGate : public TKeyGate {
public:
  TToolGate(TRunHost& host, bool stopOnAbort, const std::string& title = std::string())
      : FHost(host), FStopOnAbort(stopOnAbort), FTitle(title) {}
  bool MayPressKeys() override {
    if (FStopOnAbort && FHost.AbortFlag() != 0) return false;
    return FHost.ToolHasForeground(Foreground) && (FTitle.empty() || SameText(Foreground, FTitle));
  }
  // The title of the foreground window at the last look.
  std::string Foreground;

private:
  TRunHost& FHost;
  bool FStopOnAbort;
  std::string FTitle;
};

enum class TKeysOutcome { Sent, Aborted, Withheld };

// Plays a key text into mpeg2repair. When its window is not in front as the text begins,
// bringForward is tried once, with 5 ticks for it to take effect; a key-down is never sent
// while another window is in front.
template <typename TBringForward>
TKeysOutcome PlayIntoTool(TRunHost& host, TToolGate& gate, const std::string& keyText,
                          TBringForward bringForward) {
  if (!gate.MayPressKeys()) {
    if (host.AbortFlag() != 0) return TKeysOutcome::Aborted;
    bringForward();
    host.PauseTicks(5);
    if (!gate.MayPressKeys())
      return host.AbortFlag() != 0 ? TKeysOutcome::Aborted : TKeysOutcome::Withheld;
  }
  try {
    host.PlayKeys(keyText, &gate);
  } catch (const EKeysWithheld&) {
    return host.AbortFlag() != 0 ? TKeysOutcome::Aborted : TKeysOutcome::Withheld;
  }
  return TKeysOutcome::Sent;
}

// mpeg2repair lost the keyboard to the window titled foreground: no more keys go out. While
// the foreground passes from one window to another there may be none for a moment; the window
// that has it by now is named then.
void StopWithheld(TRunHost& host, std::string foreground) {
  std::string now;
  if (!host.ToolHasForeground(now) && !now.empty()) foreground = now;
  host.LogActivity("Keys withheld: \"" + foreground + "\" has the keyboard focus.");
  StopRun(host, "mpeg2repair lost the keyboard focus to \"" + foreground +
                    "\".\rNo more keys were sent.");
}

// Plays the form script into mpeg2repair as it is written. After Abort, or once mpeg2repair
// has lost the keyboard, the rest of the script (keys, pauses and log lines) is skipped.
class THostScriptSink : public TScriptSink {
public:
  explicit THostScriptSink(TRunHost& host) : FHost(host) {}
  void Play(const std::string& keyText) override { PlayChecked(keyText, true); }
  void PlaySwitchingBack(const std::string& keyText) override { PlayChecked(keyText, false); }
  void Log(const std::string& msg) override {
    if (GoesOn()) FHost.LogActivity(msg);
  }
  void Pause(int32_t ticks) override {
    if (GoesOn()) FHost.PauseTicks(ticks);
  }

private:
  bool GoesOn() {
    if (!FStopped && FHost.AbortFlag() != 0) FStopped = true;
    return !FStopped;
  }

  // checkForeground false: the switch back to mpeg2repair, which goes out whoever is in front.
  void PlayChecked(const std::string& keyText, bool checkForeground) {
    if (!GoesOn()) return;
    TKeysOutcome outcome;
    TToolGate gate(FHost, true);
    if (checkForeground) {
      outcome = PlayIntoTool(FHost, gate, keyText, [this] { FHost.ActivateWindow("MPEG2Repair"); });
    } else {
      struct TAbortGate : TKeyGate {
        explicit TAbortGate(TRunHost& host) : Host(host) {}
        bool MayPressKeys() override { return Host.AbortFlag() == 0; }
        TRunHost& Host;
      } abortGate(FHost);
      outcome = TKeysOutcome::Sent;
      try {
        FHost.PlayKeys(keyText, &abortGate);
      } catch (const EKeysWithheld&) {
        outcome = TKeysOutcome::Aborted;
      }
    }
    if (outcome == TKeysOutcome::Sent) return;
    FStopped = true;
    if (outcome == TKeysOutcome::Withheld) StopWithheld(FHost, gate.Foreground);
  }

  TRunHost& FHost;
  bool FStopped = false;
};

}  // namespace

void StopRun(TRunHost& host, const std::string& msg) {
  host.ShowMessage(msg);
  JobSettings.OutputFile.clear();
}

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
    } else if (host.AbortFlag() == 0) {
      host.LogActivity("Monitoring mpeg2repair");
      AwaitCompletion(host);
      if (JobSettings.OutputFile.empty()) status = ExitStartFailed;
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
  // Only mpeg2repair's own "Status:" window tells that its work is done.
  for (;;) {
    host.PauseTicks(10);
    if (host.ActivateToolWindow("Status:")) break;
    if (host.AbortFlag() > 0) break;
  }
  if (host.AbortFlag() != 0) return;
  host.LogActivity("mpeg2repair appears to be finished.");
  TToolGate statusGate(host, false, "Status:");
  TKeysOutcome confirmed = PlayIntoTool(host, statusGate, "{Enter}",
                                        [&host] { host.ActivateToolWindow("Status:"); });
  if (confirmed == TKeysOutcome::Withheld) StopWithheld(host, statusGate.Foreground);
  if (confirmed != TKeysOutcome::Sent) return;
  host.PauseTicks(3);
  host.ActivateWindow("mpeg2repair");
  // Alt+F4 closes the window in front, so it goes out only while that is mpeg2repair's.
  bool closing = false;
  std::string foreground;
  if (host.ToolHasForeground(foreground)) {
    TToolGate gate(host, false);
    try {
      host.PlayKeys("%{F4}", &gate);
      closing = true;
    } catch (const EKeysWithheld&) {
    }
  }
  if (!closing) host.CloseToolWindow();
  host.PauseTicks(20);
  if (host.ToolHasEnded())
    host.LogActivity("mpeg2repair exited.");
  else
    host.LogActivity("failed to terminate mpeg2repair within 2 seconds.");
}