// Ombravel: runs mpeg2repair unattended from the command line.
//   Ombravel [/SAT]|[/AT n] [/LOGONLY] inputfile outputfile
#include <windows.h>

#include "app/application.h"
#include "app/frmmain.h"
#include "app/locale_win32.h"
#include "app/runhost_win32.h"
#include "app/runjob.h"

namespace {

// The run on this process's window, log file, keyboard and launcher.
TExitStatus StartRun() {
  TWin32RunHost host;
  return RunJob(host);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Application.Title = "Ombravel";
  // Until a run has ended on its own, ending the program is the user's doing.
  Application.ExitStatus = ExitAborted;
  LoadRegionalSettings();
  if (!frmMain.Create()) {
    MessageBoxA(nullptr, "The main window could not be created.", Application.Title.c_str(),
                MB_OK | MB_ICONSTOP);
    return ExitError;
  }
  frmMain.OnStart = StartRun;
  frmMain.ShowAtStartup();
  Application.Run();
  return Application.ExitStatus;
}
