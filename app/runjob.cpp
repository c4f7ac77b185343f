#include "app/runjob.h"

#include <map>

#include "app/cmdline.h"
#include "app/desktop.h"
#include "app/filenames.h"
#include "app/formscript.h"
#include "app/jobsettings.h"
#include "app/repairtool.h"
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
    return FHost.RepairTool().HasForeground(Foreground) &&
           (FTitle.empty() || SameText(Foreground, FTitle));
  }
  // False: keys go out whoever is in front (Abort still counts where it does).
  bool CheckForeground = true;
  // The title of the foreground window at the last look.
  std::string Foreground;
  // Why the system took none of a key's events; empty when it took them all.
  std::string Refusal;

private:
  TRunHost& FHost;
  bool FStopOnAbort;
  std::string FTitle;
};

enum class TKeysOutcome { Sent, Aborted, Withheld };

// The longest wait for a mouse button to be let go, and for a secure screen to pass.
constexpr uint32_t DesktopWaitMs = 5000;

// Ombravel's own window in front means a person is at it, perhaps pressing Abort: the window
// comes forward on the press, the click counts only on the release. Its messages are pumped
// until no mouse button is held (at most 5 s); true when Abort was pressed by then.
bool AbortBeingPressed(TRunHost& host) {
  TDesktop& desktop = host.Desktop();
  if (!desktop.OwnWindowInFront()) return false;
  const uint32_t started = host.TickCount();
  while (host.AbortFlag() == 0 && desktop.MouseButtonDown() &&
         uint64_t{host.TickCount() - started} < DesktopWaitMs)
    host.PauseTicks(1);
  return host.AbortFlag() != 0;
}

// Plays a key text into mpeg2repair. When its window is not in front as the text begins,
// bringForward is tried once, with 5 ticks for it to take effect (never over a button of
// Ombravel's that is being pressed); a key-down is never sent while another window is in front.
template <typename TBringForward>
TKeysOutcome PlayIntoTool(TRunHost& host, TToolGate& gate, const std::string& keyText,
                          TBringForward bringForward) {
  if (!gate.MayPressKeys()) {
    if (host.AbortFlag() != 0 || AbortBeingPressed(host)) return TKeysOutcome::Aborted;
    bringForward();
    host.PauseTicks(5);
    if (!gate.MayPressKeys())
      return host.AbortFlag() != 0 ? TKeysOutcome::Aborted : TKeysOutcome::Withheld;
  }
  try {
    host.PlayKeys(keyText, &gate);
  } catch (const EKeysWithheld& e) {
    gate.Refusal = e.Refusal;
    return host.AbortFlag() != 0 ? TKeysOutcome::Aborted : TKeysOutcome::Withheld;
  }
  return TKeysOutcome::Sent;
}

// mpeg2repair failed: line is logged, shown, and the run ends with status 5.
void StopToolFailed(TRunHost& host, const std::string& line) {
  host.LogActivity(line);
  StopRun(host, line, ExitToolFailed, true);
}

void StopToolEnded(TRunHost& host) {
  StopToolFailed(host, "mpeg2repair ended without reporting completion (exit code " +
                           std::to_string(host.RepairTool().ExitCode()) + ").");
}

// Keys were withheld from mpeg2repair: finds out why and stops the run with it. Abort being
// pressed ends the run quietly.
void StopWithheld(TRunHost& host, const TToolGate& gate) {
  if (host.RepairTool().HasEnded()) {
    StopToolEnded(host);
    return;
  }
  if (AbortBeingPressed(host)) return;
  std::string cause = DesktopProblemText(LookAtDesktop(host.Desktop()));
  if (cause.empty() && !gate.Refusal.empty())
    cause = "Windows refused the keys (" + gate.Refusal + ").";
  if (!cause.empty()) {
    host.LogActivity("Keys withheld: " + cause);
    StopRun(host, "mpeg2repair could not be typed into:\r" + cause + "\rNo more keys were sent.",
            ExitDesktopUnusable);
    return;
  }
  // mpeg2repair lost the keyboard to another window: no more keys go out.
  const std::string& foreground = gate.Foreground;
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
      outcome =
          PlayIntoTool(FHost, gate, keyText, [this] { (void)FHost.RepairTool().ActivateMain(); });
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
    if (outcome == TKeysOutcome::Withheld) StopWithheld(FHost, gate);
  }

  TRunHost& FHost;
  bool FStopped = false;
};

}  // namespace

std::string RepairToolCommand(const std::string& exeName) {
  return "\"" + ExtractFilePath(exeName) + "mpeg2repair.exe\"";
}

namespace {

// The run is over: what it launched is no orphan, whatever still runs.
void ClearLaunchRecord(TRunHost& host) {
  if (!JobSettings.LaunchRecorded) return;
  JobSettings.LaunchRecorded = false;
  host.RepairTool().ClearLaunchRecord();
}

// Under /BATCH nobody is there to close an mpeg2repair that the run leaves behind, and every
// later run would be refused while it runs: it is asked to close, and ended when it stays.
void EndLeftoverTool(TRunHost& host) {
  TRepairTool& tool = host.RepairTool();
  if (!tool.Launched() || tool.HasEnded()) return;
  tool.CloseMain();
  host.PauseTicks(20);
  if (tool.HasEnded()) return;
  tool.Terminate();
  host.LogActivity("mpeg2repair was ended, so that the next run can start.");
}

// Under /BATCH many runs share the log: the files a run was given start its lines, and how it
// ended closes them.
void LogGivenFiles(TRunHost& host) {
  std::string input, output;
  if (GivenFiles(host.Params(), input, output))
    host.LogActivity("Input file \"" + input + "\", output file \"" + output + "\".");
}

std::string ExitStatusLine(TExitStatus status) {
  return "Exit status " + std::to_string(status) + ": " + ExitStatusMeaning(status) + ".";
}

TExitStatus RunStages(TRunHost& host) {
  host.ClearView();
  JobSettings.OutputFile.clear();
  JobSettings.Status = ExitCompleted;
  JobSettings.LaunchRecorded = false;
  JobSettings.Batch = FindSwitch(host.Params(), "BATCH") > 0;
  host.LogActivity("Program Started");
  if (JobSettings.Batch) LogGivenFiles(host);
  ReadCommandLine(host);
  if (!JobSettings.OutputFile.empty()) {
    host.LogActivity("Starting mpeg2repair");
    TKeepAwake awake(host.Desktop());
    StartAndFillForm(host);
    if (!JobSettings.OutputFile.empty() && host.AbortFlag() == 0) {
      host.LogActivity("Monitoring mpeg2repair");
      AwaitCompletion(host);
    }
  }
  // An mpeg2repair left running could still hold its files: it goes before they are renamed.
  if (JobSettings.Batch) EndLeftoverTool(host);
  SettleOutputNames(host);
  ClearLaunchRecord(host);
  TExitStatus status = JobSettings.Status;
  if (status == ExitCompleted && host.AbortFlag() != 0) status = ExitAborted;
  if (JobSettings.Batch) host.LogActivity(ExitStatusLine(status));
  host.LogActivity("Program Ended");
  host.CloseMainWindow();
  return status;
}

}  // namespace

namespace {

// What mpeg2repair wrote under a temporary name gets the names given also when an error ends
// the run; an error on the way goes to standard output, after the error that ended the run.
void SettleNamesAfterError(TRunHost& host) {
  ClearLaunchRecord(host);
  JobSettings.Status = ExitError;
  try {
    SettleOutputNames(host);
  } catch (const std::exception& again) {
    host.WriteStdOut(ErrorBoxText(again) + "\r\n");
  }
}

}  // namespace

TExitStatus RunJob(TRunHost& host) {
  try {
    return RunStages(host);
  } catch (const std::exception& e) {
    if (!JobSettings.Batch) {
      SettleNamesAfterError(host);
      throw;
    }
    // No error box under /BATCH: the error goes where the messages go, and the run ends.
    const std::string text = ErrorBoxText(e);
    try {
      host.LogActivity(text);
    } catch (const std::exception&) {
      // Standard output has it below, whatever the log takes.
    }
    try {
      EndLeftoverTool(host);
    } catch (const std::exception& again) {
      host.WriteStdOut(OneLine(ErrorBoxText(again)) + "\r\n");
    }
    SettleNamesAfterError(host);
    try {
      host.LogActivity(ExitStatusLine(ExitError));
    } catch (const std::exception&) {
      // The log that refused the error: the exit status tells it all the same.
    }
    // The error ended the run: its line comes last, after whatever the clean-up had to tell.
    host.WriteStdOut(OneLine(text) + "\r\n");
    host.CloseMainWindow();
    return ExitError;
  }
}

namespace {

// The look at the desktop before mpeg2repair is started. A locked one is looked at again every
// tick for up to 5 s, since a secure screen that passes (a UAC prompt) gives it back. False when
// Abort came during that wait.
bool LookBeforeLaunch(TRunHost& host, TDesktopProblem& problem) {
  TDesktop& desktop = host.Desktop();
  problem = LookAtDesktop(desktop);
  if (problem != TDesktopProblem::Locked) return true;
  const uint32_t started = host.TickCount();
  while (uint64_t{host.TickCount() - started} < DesktopWaitMs) {
    host.PauseTicks(1);
    if (host.AbortFlag() != 0) return false;
    if (!InputDesktopLocked(desktop)) {
      problem = desktop.ScreenSaverRunning() ? TDesktopProblem::ScreenSaver : TDesktopProblem::None;
      return true;
    }
  }
  return true;
}

// The mpeg2repair processes of this session: none, only an orphan (orphan := it), or others.
TToolsFound FindRunningTools(TRunHost& host, TProcessKey& orphan) {
  TRepairTool& tool = host.RepairTool();
  const std::vector<TRunningTool> running = tool.Running();
  if (running.empty()) return TToolsFound::None;
  const std::optional<TLaunchRecord> record = tool.ReadLaunchRecord();
  const bool launcherRunning = record && tool.IsRunning(record->Launcher);
  return ClassifyRunningTools(running, host.Desktop().SessionId(), record, launcherRunning, orphan);
}

// Asks an orphan to close, ends it when it stays, and says so; false when it still runs.
bool EndOrphan(TRunHost& host, const TProcessKey& orphan) {
  TRepairTool& tool = host.RepairTool();
  tool.CloseProcess(orphan);
  for (int tick = 0; tick < 20 && tool.IsRunning(orphan); ++tick) host.PauseTicks(1);
  if (tool.IsRunning(orphan)) tool.EndProcess(orphan);
  if (tool.IsRunning(orphan)) return false;
  tool.ClearLaunchRecord();
  host.LogActivity(
      "mpeg2repair left running by an earlier run that ended without finishing was ended.");
  return true;
}

// Records what this run launched, so that a later run can tell an orphan should this one end
// without finishing. Without the record such an mpeg2repair refuses later runs, as one that no
// run launched does; the run goes on.
void RecordLaunch(TRunHost& host) {
  TRepairTool& tool = host.RepairTool();
  const std::string error = tool.WriteLaunchRecord({tool.LaunchedKey(), tool.OwnKey()});
  if (error.empty()) {
    JobSettings.LaunchRecorded = true;
    return;
  }
  host.LogActivity("The launch of mpeg2repair could not be recorded (" + OneLine(error) +
                   "): should this run end without finishing, its mpeg2repair will refuse "
                   "later runs.");
}

// Why mpeg2repair.exe did not start: not there, or what the system said.
std::string LaunchFailure(TRunHost& host) {
  if (!host.FileExists(ExtractFilePath(host.Params().ExeName) + "mpeg2repair.exe"))
    return "mpeg2repair.exe and Ombravel\rmust be in the same directory.";
  TRepairTool& tool = host.RepairTool();
  const uint32_t error = tool.LaunchError();
  return LaunchFailureMessage(error, tool.ErrorText(error));
}

}  // namespace

void StartAndFillForm(TRunHost& host) {
  TDesktopProblem problem = TDesktopProblem::None;
  if (!LookBeforeLaunch(host, problem)) return;
  if (problem != TDesktopProblem::None) {
    const std::string line = DesktopProblemText(problem);
    host.LogActivity(line);
    StopRun(host, line + "\rNothing was started.", ExitDesktopUnusable, true);
    return;
  }
  // mpeg2repair is known by its process: a window of another program with its name or a
  // "Status:" title does not count, and its own "Status:" window comes with the process.
  TRepairTool& tool = host.RepairTool();
  TProcessKey orphan;
  TToolsFound found = FindRunningTools(host, orphan);
  // Under /BATCH nobody is there to end an orphan, and it would refuse every later run.
  if (found == TToolsFound::Orphan && JobSettings.Batch && EndOrphan(host, orphan))
    found = TToolsFound::None;
  if (found != TToolsFound::None) {
    host.ActivateWindow("Ombravel");
    StopRun(host,
            std::string(
                "mpeg2repair window already open.  All instances must be closed before starting.") +
                (found == TToolsFound::Orphan ? "\rIt was left running by an earlier Ombravel "
                                                "run that ended without finishing."
                                              : ""));
    return;
  }
  if (!tool.Launch(RepairToolCommand(host.Params().ExeName))) {
    StopRun(host, LaunchFailure(host));
    return;
  }
  RecordLaunch(host);
  host.PauseTicks(12);
  if (!tool.ActivateMain()) {
    StopRun(host, "Failed to activate mpeg2repair.exe");
    return;
  }
  THostScriptSink sink(host);
  WriteFormScript(JobSettings, sink, &host.WideNames().CodePage());
}

namespace {

// No "Status:" within the time allowed: mpeg2repair is closed, or ended when it stays.
void StopTimedOut(TRunHost& host) {
  const std::string line =
      "mpeg2repair did not finish within " + std::to_string(JobSettings.Timeout) + " seconds.";
  host.LogActivity(line);
  TRepairTool& tool = host.RepairTool();
  tool.CloseMain();
  host.PauseTicks(20);
  bool terminated = false;
  if (!tool.HasEnded()) {
    tool.Terminate();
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
  // The boxes seen at the last look. A box that closes can leave its handle to the next one,
  // so a box counts as new when its handle was not there at the last look, or held another box.
  std::map<uint64_t, std::string> shown;
  TRepairTool& tool = host.RepairTool();
  for (;;) {
    host.PauseTicks(10);
    if (tool.ActivateTitled("Status:")) return true;
    if (host.AbortFlag() > 0) return false;
    if (tool.HasEnded()) {
      StopToolEnded(host);
      return false;
    }
    std::map<uint64_t, std::string> now;
    for (const TToolWindow& w : tool.OtherWindows()) {
      const std::string line = "mpeg2repair shows \"" + w.Title + "\": " + w.Text;
      auto before = shown.find(w.Id);
      if (before == shown.end() || before->second != line) host.LogActivity(line);
      now[w.Id] = line;
    }
    shown.swap(now);
    if (JobSettings.Timeout > 0 &&
        uint64_t{host.TickCount() - started} >= uint64_t{1000} * JobSettings.Timeout) {
      StopTimedOut(host);
      return false;
    }
  }
}

// The 20 ticks for mpeg2repair to close, then the outcome check.
void FinishClosing(TRunHost& host) {
  host.PauseTicks(20);
  if (host.RepairTool().HasEnded())
    host.LogActivity("mpeg2repair exited.");
  else
    host.LogActivity("failed to terminate mpeg2repair within 2 seconds.");
  CheckOutcome(host);
}

// mpeg2repair is finished but the desktop takes no keys: "Status:" and then the main window are
// closed by messages, so that a locked desktop never turns a finished repair into a failure.
void CloseByMessages(TRunHost& host) {
  host.LogActivity("The desktop could not be typed into: mpeg2repair was closed by messages.");
  host.RepairTool().CloseTitled("Status:");
  host.PauseTicks(3);
  host.RepairTool().CloseMain();
}

}  // namespace

void AwaitCompletion(TRunHost& host) {
  // Only mpeg2repair's own "Status:" window tells that its work is done. After Abort, one that
  // is there is left as it is.
  if (!WaitForStatus(host) || host.AbortFlag() != 0) return;
  host.LogActivity("mpeg2repair appears to be finished.");
  if (LookAtDesktop(host.Desktop()) != TDesktopProblem::None) {
    CloseByMessages(host);
    FinishClosing(host);
    return;
  }
  TRepairTool& tool = host.RepairTool();
  TToolGate statusGate(host, false, "Status:");
  TKeysOutcome confirmed =
      PlayIntoTool(host, statusGate, "{Enter}", [&tool] { (void)tool.ActivateTitled("Status:"); });
  // mpeg2repair reported completion and then ended before the Enter reached it: what it wrote
  // decides the run, as after any other close.
  if (confirmed == TKeysOutcome::Withheld && tool.HasEnded()) {
    FinishClosing(host);
    return;
  }
  // The desktop locked while the Enter went out: the finished repair is closed all the same.
  if (confirmed == TKeysOutcome::Withheld &&
      LookAtDesktop(host.Desktop()) != TDesktopProblem::None) {
    CloseByMessages(host);
    FinishClosing(host);
    return;
  }
  if (confirmed == TKeysOutcome::Withheld) StopWithheld(host, statusGate);
  if (confirmed != TKeysOutcome::Sent) return;
  host.PauseTicks(3);
  (void)tool.ActivateMain();
  // Alt+F4 closes the window in front, so it goes out only while that is mpeg2repair's.
  bool closing = false;
  std::string foreground;
  if (tool.HasForeground(foreground)) {
    TToolGate gate(host, false);
    try {
      host.PlayKeys("%{F4}", &gate);
      closing = true;
    } catch (const EKeysWithheld&) {
    }
  }
  if (!closing) tool.CloseMain();
  FinishClosing(host);
}
