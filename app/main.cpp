// Ombravel: runs mpeg2repair unattended from the command line.
//   Ombravel [/SAT]|[/AT n] [/LOGONLY] inputfile outputfile
#include <windows.h>

#include "app/application.h"
#include "app/frmmain.h"
#include "app/locale_win32.h"
#include "app/runhost_win32.h"
#include "app/runjob.h"
#include "app/runqueue_win32.h"

namespace {

// This run gave the desktop's turn back while its window waited for its first activation.
bool TurnGivenBack = false;

// One tick of the wait for the turn, with the window's messages handled; Abort does not cut it
// short, since the run behind which it waits is typing.
void WaitAlive() {
  Sleep(100);
  Application.ProcessMessages();
}

// The run on this process's window, log file, keyboard and launcher. The desktop goes to the
// next run as soon as this one is over, also when an error escapes it: the error box that then
// stays open must not hold up the runs behind it.
TExitStatus StartRun() {
  if (TurnGivenBack) {
    TurnGivenBack = false;
    // The window is up: the lines go to its view as well as to the log file.
    (void)TakeDesktopTurnAgain(DesktopLock(), LogActivity, WaitAlive);
  }
  return RunThenGiveTurn(DesktopLock(), [] {
    TWin32RunHost host;
    return RunJob(host);
  });
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Application.Title = "Ombravel";
  // Until a run has ended on its own, ending the program is the user's doing.
  Application.ExitStatus = ExitAborted;
  LoadRegionalSettings();
  // Known before the window is shown: a /BATCH run starts without waiting for an activation.
  Application.Batch = BatchRequested();
  const bool queued = TakeDesktopTurn(DesktopLock(), LogWithoutWindow);
  if (!frmMain.Create()) {
    DesktopLock().Give();
    ShowErrorWithoutWindow("The main window could not be created.");
    return ExitError;
  }
  frmMain.OnStart = StartRun;
  frmMain.ShowAtStartup(Application.Batch);
  // Without /BATCH the run starts on the window's first activation, which can be long in coming
  // (a window started minimised waits for a person to restore it): the runs behind this one go
  // meanwhile, and the turn is taken again when the run starts.
  if (queued && !frmMain.RunStarting()) {
    DesktopLock().Give();
    TurnGivenBack = true;
  }
  Application.Run();
  DesktopLock().Give();
  return Application.ExitStatus;
}
