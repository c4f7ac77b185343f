#pragma once
// The one window of the program: the activity view (Memo1), the status strip (Panel1) with
// the Abort button (Button1), and the start timer (Timer1).
#include <windows.h>

#include <cstdint>
#include <exception>
#include <string>

#include "app/exitstatus.h"
#include "app/runstart.h"
#include "rtl/scoped_win32.h"

class TfrmMain {
public:
  // Creates the window and its controls at their designed places; false if Windows refused.
  bool Create();
  // Shows the window as the process was asked to show it at start-up. Under /BATCH (batch) the
  // start timer is armed at once, else on the window's first activation.
  void ShowAtStartup(bool batch);
  // Whether the start timer has been armed: the run starts, or has started.
  bool RunStarting() const { return FStart.Started(); }

  void SetMemoText(const std::string& text);
  const std::string& MemoText() const { return FMemoText; }
  void SetPanelCaption(const std::string& caption);
  const std::string& PanelCaption() const { return FPanelCaption; }
  // Asks the application to end; the window itself stays until the message loop is left.
  void Close();
  // Shows an error that escaped a handler in the standard error box.
  void ShowException(const std::exception& e);

  // The window's tag: the abort flag, 0 while running, 1 once Abort was pressed.
  int32_t Tag = 0;
  // The run, started by the start timer once the window is first active; its result becomes
  // the process's exit status. Set by main.cpp; without it the timer starts nothing.
  TExitStatus (*OnStart)() = nullptr;

  HWND Handle = nullptr;
  HWND Memo1 = nullptr;
  HWND Panel1 = nullptr;
  HWND Button1 = nullptr;

  // Event handlers.
  void FormActivate();
  void Timer1Timer();
  void Button1Click();

private:
  // The messages of the form, of the status strip and of the Abort button.
  LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT HandlePanelMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT HandleButtonMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void PaintPanel(HWND hwnd);
  void LayoutControls();
  void CheckFirstActivation();
  bool IsAbortKey(WPARAM key) const;

  std::string FMemoText = "Memo1";
  std::string FPanelCaption = "Panel1";
  TRunStart FStart;  // whether the start timer has been armed, and when it is to be
  // Made by the first Create and kept for the windows of later ones; null where the system
  // gave none (the stock GUI font stands in).
  TScopedFont FFont;
  TScopedFont FBoldFont;
  WNDPROC FButtonDefProc = nullptr;
};

extern TfrmMain frmMain;

// A line of the activity log file while there is no window to show it.
void LogWithoutWindow(const std::string& msg);
// An error before the window is there: the standard error box, or under /BATCH, where a box
// would wait for nobody, a line in the log file and one on standard output.
void ShowErrorWithoutWindow(const std::string& text);

// Records one message of the run in the activity view and in the log file beside the
// executable. Raises EInOutError when the log file cannot be written.
void LogActivity(const std::string& msg);
// Waits count ticks of 100 ms, handling the window's messages after each; after Abort the
// ticks no longer sleep.
void PauseTicks(int32_t count);
