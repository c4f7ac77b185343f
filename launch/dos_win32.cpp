// Starting another program with CreateProcessA, and waiting for it while the caller's
// windows keep answering.
#include <vector>

#include "launch/dos.h"
#include "rtl/sysutils_win32.h"

// The last launched process. Its handles are left open on purpose: whoever launched the
// process may still want them, and this module does not track their use.
static PROCESS_INFORMATION lastProcess = {};
static DWORD lastError = 0;

const PROCESS_INFORMATION& LastLaunchedProcess() {
  return lastProcess;
}

DWORD LastLaunchError() {
  return lastError;
}

// Takes every pending message of this thread out of the queue and dispatches it. A quit
// request met on the way is handed back, so the caller's own loop can still act on it.
static bool PumpPendingMessages(int& quitCode) {
  bool quit = false;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit = true;
      quitCode = static_cast<int>(msg.wParam);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return quit;
}

int LaunchProgram(const std::string& command, const std::string& directory, bool wait,
                  uint32_t& exitCode) {
  exitCode = 0;
  TLaunchPaths paths = ResolveLaunchPaths(command, directory, ExeFolder());

  // CreateProcessA may write into the command line, so it gets a private copy.
  std::vector<char> cmdLine(paths.Command.begin(), paths.Command.end());
  cmdLine.push_back('\0');

  // Every field zero, the size field included: no show setting, no redirection, no desktop.
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);

  BOOL created = CreateProcessA(nullptr, cmdLine.data(), nullptr, nullptr, FALSE,
                                CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr,
                                paths.WorkDir.empty() ? nullptr : paths.WorkDir.c_str(),
                                &startup, &lastProcess);
  if (!created) {
    lastError = GetLastError();
    return 0;
  }

  if (wait) {
    bool quit = false;
    int quitCode = 0;
    DWORD state;
    do {
      if (PumpPendingMessages(quitCode)) quit = true;
      Sleep(100);
      state = WaitForSingleObject(lastProcess.hProcess, 0);
    } while (state == WAIT_TIMEOUT);
    // Anything but WAIT_OBJECT_0 here is WAIT_FAILED on a handle we own: no exit code to read.
    DWORD code = 0;
    if (state == WAIT_OBJECT_0 && GetExitCodeProcess(lastProcess.hProcess, &code))
      exitCode = code;
    if (quit) PostQuitMessage(quitCode);
  }
  return created;
}
