#pragma once
// The one window of the program: the activity view (Memo1), the status strip (Panel1) with
// the Abort button (Button1), and the start timer (Timer1).
#include <windows.h>

#include <cstdint>
#include <exception>
#include <string>

class TfrmMain {
public:
  // Creates the window and its controls at their designed places; false if Windows refused.
  bool Create();
  // Shows the window as the process was asked to show it at start-up.
  void ShowAtStartup();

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

  HWND Handle = nullptr;
  HWND Memo1 = nullptr;
  HWND Panel1 = nullptr;
  HWND Button1 = nullptr;

  // Event handlers.
  void FormActivate();
  void Timer1Timer();
  void Button1Click();

private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void PaintPanel(HWND hwnd);
  void LayoutControls();
  void CheckFirstActivation();
  bool IsAbortKey(WPARAM key) const;

  std::string FMemoText = "Memo1";
  std::string FPanelCaption = "Panel1";
  bool FActivated = false;  // the start timer has been armed once
  HFONT FFont = nullptr;
  HFONT FBoldFont = nullptr;
  WNDPROC FButtonDefProc = nullptr;
};

extern TfrmMain frmMain;
