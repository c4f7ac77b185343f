#include "app/runjob.h"

#include <set>

#include "app/cmdline.h"
#include "app/filenames.h"
#include "app/formscript.h"
#include "app/jobsettings.h"
#include "keys/keyinject.h"
#include "rtl/errors.h"
#include "rtl/strutils.h"

namespace {

// Whether keys may go to mpeg2repair now: only while one of its windows has the foreground
// (with a title, only that window), and, where Abort counts, not after it.
class TToolGate : public TKeyGate {
public:
  TToolGate(TRunHost& host, bool stopOnAbort, const std::string& title = std::string())
      : FHost(host), FStopOnAbort(stopOnAbort), FTitle(title) {}
  bool MayPressKeys() override {
    if (FStopOnAbort && FHost.AbortFlag() != 0) return false;
    if (!CheckForeground) return true;
    return FHost.ToolHasForeground(Foreground) && (FTitle.empty() || SameText(Foreground, FTitle));
  }
  // False: keys go out whoever is in front (Abort still counts where it does).
  bool CheckForeground = true;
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

// mpeg2repair lost the keyboard to the window titled foreground: no more keys go out.
void StopWithheld(TRunHost& host, const std::string& foreground) {
  host.LogActivity("Keys withheld: \"" + foreground + "\" has the keyboard focus.");
  StopRun(host,
          "mpeg2repair lost the keyboard focus to \"" + foreground + "\".\rNo more keys were sent.",
          ExitStartFailed);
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
    TToolGate gate(FHost, true);
    gate.CheckForeground = checkForeground;
    TKeysOutcome outcome;
    try {
      outcome = PlayIntoTool(FHost, gate, keyText, [this] { FHost.ActivateWindow("MPEG2Repair"); });
    } catch (const ECharNotTyped& e) {
      // Typing on would give mpeg2repair another text than the one meant.
      FStopped = true;
      const std::string line = std::string(e.what()) + ".";
      FHost.LogActivity(line);
      StopRun(FHost, line, ExitStartFailed, true);
      return;
    }
    if (outcome == TKeysOutcome::Sent) return;
    FStopped = true;
    if (outcome == TKeysOutcome::Withheld) StopWithheld(FHost, gate.Foreground);
  }

  TRunHost& FHost;
  bool FStopped = false;
};

}  // namespace

std::string RepairToolCommand(const std::string& exeName) {
  return "\"" + ExtractFilePath(exeName) + "mpeg2repair.exe\"";
}

namespace {

TExitStatus RunStages(TRunHost& host) {
  host.ClearView();
  JobSettings.OutputFile.clear();
  JobSettings.Status = ExitCompleted;
  JobSettings.Batch = FindSwitch(host.Params(), "BATCH") > 0;
  host.LogActivity("Program Started");
  ReadCommandLine(host);
  if (!JobSettings.OutputFile.empty()) {
    host.LogActivity("Starting mpeg2repair");
    StartAndFillForm(host);
    if (!JobSettings.OutputFile.empty() && host.AbortFlag() == 0) {
      host.LogActivity("Monitoring mpeg2repair");
      AwaitCompletion(host);
    }
  }
  SettleOutputNames(host);
  TExitStatus status = JobSettings.Status;
  if (status == ExitCompleted && host.AbortFlag() != 0) status = ExitAborted;
  host.LogActivity("Program Ended");
  host.CloseMainWindow();
  return status;
}

}  // namespace

TExitStatus RunJob(TRunHost& host) {
  try {
    return RunStages(host);
  } catch (const std::exception& e) {
    if (!JobSettings.Batch) throw;
    // No error box under /BATCH: the error goes where the messages go, and the run ends.
    const std::string text = ErrorBoxText(e);
    try {
      host.LogActivity(text);
    } catch (const std::exception&) {
      host.WriteStdOut(text + "\r\n");
    }
    host.CloseMainWindow();
    return ExitError;
  }
}

void StartAndFillForm(TRunHost& host) {
  if (host.ActivateWindow("mpeg2repair")) {
    host.ActivateWindow("Ombravel");
    StopRun(host,
            "mpeg2repair window already open.  All instances must be closed before starting.");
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
  WriteFormScript(JobSettings, sink, &host.WideNames().CodePage());
}

namespace {

// mpeg2repair failed: line is logged, shown, and the run ends with status 5.
void StopToolFailed(TRunHost& host, const std::string& line) {
  host.LogActivity(line);
  StopRun(host, line, ExitToolFailed, true);
}

// No "Status:" within the time allowed: mpeg2repair is closed, or ended when it stays.
void StopTimedOut(TRunHost& host) {
  const std::string line =
      "mpeg2repair did not finish within " + std::to_string(JobSettings.Timeout) + " seconds.";
  host.LogActivity(line);
  host.CloseToolWindow();
  host.PauseTicks(20);
  bool terminated = false;
  if (!host.ToolHasEnded()) {
    host.TerminateTool();
    host.LogActivity("mpeg2repair was terminated.");
    terminated = true;
  }
  StopRun(host, line, ExitToolFailed, !terminated);
}

// Whether mpeg2repair wrote what it was asked to; what is missing fails the run.
void CheckOutcome(TRunHost& host) {
  std::vector<std::string> missing;
  if (!JobSettings.LogOnly && !host.FileExists(JobSettings.OutputFile))
    missing.push_back("mpeg2repair wrote no output file.");
  if (!host.FileExists(JobSettings.OutputFile + ".txt"))
    missing.push_back("mpeg2repair wrote no log file.");
  if (missing.empty()) return;
  std::string msg;
  for (const std::string& line : missing) {
    host.LogActivity(line);
    msg += (msg.empty() ? "" : "\r") + line;
  }
  StopRun(host, msg, ExitToolFailed, true);
}

// Waits for mpeg2repair's "Status:" window, once a second. False when the wait ended without it:
// Abort, mpeg2repair gone, or the time allowed used up (the last two stop the run).
bool WaitForStatus(TRunHost& host) {
  const uint32_t started = host.TickCount();
  std::set<uint64_t> reported;
  for (;;) {
    host.PauseTicks(10);
    if (host.ActivateToolWindow("Status:")) return true;
    if (host.AbortFlag() > 0) return false;
    if (host.ToolHasEnded()) {
      StopToolFailed(host, "mpeg2repair ended without reporting completion (exit code " +
                               std::to_string(host.ToolExitCode()) + ").");
      return false;
    }
    for (const TToolWindow& w : host.ToolWindows())
      if (reported.insert(w.Id).second)
        host.LogActivity("mpeg2repair shows \"" + w.Title + "\": " + w.Text);
    if (JobSettings.Timeout > 0 &&
        uint64_t{host.TickCount() - started} >= uint64_t{1000} * JobSettings.Timeout) {
      StopTimedOut(host);
      return false;
    }
  }
}

}  // namespace

void AwaitCompletion(TRunHost& host) {
  // Only mpeg2repair's own "Status:" window tells that its work is done. After Abort, one that
  // is there is left as it is.
  if (!WaitForStatus(host) || host.AbortFlag() != 0) return;
  host.LogActivity("mpeg2repair appears to be finished.");
  TToolGate statusGate(host, false, "Status:");
  TKeysOutcome confirmed =
      PlayIntoTool(host, statusGate, "{Enter}", [&host] { host.ActivateToolWindow("Status:"); });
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
  CheckOutcome(host);
}
