#include "app/frmmain.h"

#include "app/activitylog.h"
#include "app/application.h"
#include "app/locale_win32.h"
#include "app/logfile_win32.h"
#include "app/runhost_win32.h"
#include "app/windowproc_win32.h"
#include "rtl/errors.h"
#include "rtl/strutils.h"

TfrmMain frmMain;

namespace {

const char* const FormClass = "TfrmMain";
const char* const PanelClass = "TPanel";
const UINT_PTR Timer1Id = 1;
const UINT Timer1Interval = 100;
const int Button1Id = 1;
// Design, in pixels at 96 dots per inch.
const int FormLeft = 228, FormTop = 202, FormWidth = 300, FormHeight = 153;
const int PanelHeight = 25;
const int ButtonLeft = 248, ButtonTop = 0, ButtonWidth = 43, ButtonHeight = 25;

// The design's font in the given weight; null when the system cannot make it.
HFONT MakeFont(int weight) {
  return CreateFontA(-11, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                     "MS Sans Serif");
}

HFONT FontOrStock(const TScopedFont& font) {
  return font ? font.Get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

bool KeyIsDown(int vkey) {
  return (GetKeyState(vkey) & 0x8000) != 0;
}

}  // namespace

bool TfrmMain::Create() {
  Handle = Memo1 = Panel1 = Button1 = nullptr;
  FStart = TRunStart();
  HINSTANCE inst = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = WindowProcOf<TfrmMain, &TfrmMain::HandleMessage>;
  wc.hInstance = inst;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = FormClass;
  if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

  WNDCLASSA pc = {};
  pc.lpfnWndProc = WindowProcOf<TfrmMain, &TfrmMain::HandlePanelMessage>;
  pc.hInstance = inst;
  pc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  pc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  pc.lpszClassName = PanelClass;
  if (!RegisterClassA(&pc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

  if (!FFont) FFont.Reset(MakeFont(FW_NORMAL));
  if (!FBoldFont) FBoldFont.Reset(MakeFont(FW_BOLD));

  Handle = CreateWindowExA(0, FormClass, Application.Title.c_str(),
                           WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, FormLeft, FormTop, FormWidth,
                           FormHeight, nullptr, nullptr, inst, this);
  if (!Handle) return false;
  Application.MainWindow = Handle;

  RECT rc;
  GetClientRect(Handle, &rc);
  Memo1 = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", FMemoText.c_str(),
                          WS_CHILD | WS_VISIBLE | WS_DISABLED | ES_MULTILINE | ES_LEFT, 0, 0,
                          rc.right, rc.bottom - PanelHeight, Handle, nullptr, inst, nullptr);
  Panel1 =
      CreateWindowExA(0, PanelClass, FPanelCaption.c_str(), WS_CHILD | WS_VISIBLE, 0,
                      rc.bottom - PanelHeight, rc.right, PanelHeight, Handle, nullptr, inst, this);
  if (!Memo1 || !Panel1) return false;
  Button1 =
      CreateWindowExA(0, "BUTTON", "Abort", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                      ButtonLeft, ButtonTop, ButtonWidth, ButtonHeight, Panel1,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(Button1Id)), inst, nullptr);
  if (!Button1) return false;
  FButtonDefProc = SubclassWindow<TfrmMain, &TfrmMain::HandleButtonMessage>(Button1, this);
  if (!FButtonDefProc) return false;

  SendMessageA(Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(FontOrStock(FFont)), FALSE);
  SendMessageA(Button1, WM_SETFONT, reinterpret_cast<WPARAM>(FontOrStock(FBoldFont)), FALSE);
  return true;
}

void TfrmMain::ShowAtStartup(bool batch) {
  FStart = TRunStart(batch);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  GetStartupInfoA(&si);
  int show = SW_SHOWNORMAL;
  if (si.dwFlags & STARTF_USESHOWWINDOW) {
    if (si.wShowWindow == SW_SHOWMAXIMIZED) show = SW_SHOWMAXIMIZED;
    if (si.wShowWindow == SW_SHOWMINNOACTIVE) show = SW_SHOWMINNOACTIVE;
  }
  ShowWindow(Handle, show);  // returns the previous visibility, nothing to act on
  if (show != SW_SHOWMINNOACTIVE) {
    UpdateWindow(Handle);
    // Normally the new window is activated by being shown; make sure of it, so the start
    // timer is armed even where the system held back the activation.
    if (GetActiveWindow() != Handle) SetForegroundWindow(Handle);
    CheckFirstActivation();
  }
  if (FStart.Shown()) FormActivate();
}

void TfrmMain::SetMemoText(const std::string& text) {
  FMemoText = text;
  SetWindowTextA(Memo1, FMemoText.c_str());
}

void TfrmMain::SetPanelCaption(const std::string& caption) {
  FPanelCaption = caption;
  InvalidateRect(Panel1, nullptr, TRUE);
}

void TfrmMain::Close() {
  Application.Terminate();
}

void TfrmMain::ShowException(const std::exception& e) {
  if (Application.Terminated) return;  // after a close request boxes close by themselves
  if (Application.Batch) {
    // No box under /BATCH; the log may be what failed, so standard output is told, if any.
    WriteRedirectedStdOut(OneLine(ErrorBoxText(e)) + "\r\n");
    return;
  }
  // The box has only an OK button: its answer carries nothing to act on.
  MessageBoxA(Handle, ErrorBoxText(e).c_str(), Application.Title.c_str(), MB_OK | MB_ICONSTOP);
}

void TfrmMain::FormActivate() {
  if (!SetTimer(Handle, Timer1Id, Timer1Interval, nullptr)) {
    // No timer to be had: start the run from the queue instead of never.
    PostMessageA(Handle, WM_TIMER, Timer1Id, 0);
  }
}

void TfrmMain::Timer1Timer() {
  KillTimer(Handle, Timer1Id);  // a posted WM_TIMER has no timer to kill; nothing to act on
  if (!OnStart) return;
  try {
    Application.ExitStatus = OnStart();
  } catch (const std::exception& e) {
    Application.ExitStatus = ExitError;
    ShowException(e);
  }
}

void TfrmMain::Button1Click() {
  try {
    MessageBeep(0);
    LogActivity("Aborted by user");
    Tag = 1;
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

void TfrmMain::CheckFirstActivation() {
  if (FStart.Activated(GetActiveWindow() == Handle, IsIconic(Handle) != FALSE)) FormActivate();
}

bool TfrmMain::IsAbortKey(WPARAM key) const {
  if (key != VK_ESCAPE && key != VK_RETURN) return false;
  return !KeyIsDown(VK_SHIFT) && !KeyIsDown(VK_CONTROL) && !KeyIsDown(VK_MENU);
}

void TfrmMain::LayoutControls() {
  RECT rc;
  GetClientRect(Handle, &rc);
  MoveWindow(Memo1, 0, 0, rc.right, rc.bottom - PanelHeight, TRUE);
  MoveWindow(Panel1, 0, rc.bottom - PanelHeight, rc.right, PanelHeight, TRUE);
}

void TfrmMain::PaintPanel(HWND hwnd) {
  TPaintDC dc(hwnd);
  if (!dc.Get()) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  DrawEdge(dc.Get(), &rc, BDR_SUNKENOUTER, BF_RECT);
  TSelectedObject font(dc.Get(), FontOrStock(FFont));
  SetBkMode(dc.Get(), TRANSPARENT);
  SetTextColor(dc.Get(), GetSysColor(COLOR_BTNTEXT));
  DrawTextA(dc.Get(), FPanelCaption.c_str(), -1, &rc,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT TfrmMain::HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Until CreateWindowEx has returned, the form's controls are not there to act on.
  if (!Handle) return DefWindowProcA(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        // The start timer first: the first keyboard focus of the process is slow to give
        // (under Wine about 10 ms), and the run starts 100 ms after the timer is armed.
        CheckFirstActivation();
        SetFocus(Button1);
        return 0;
      }
      break;
    case WM_SETFOCUS: SetFocus(Button1); return 0;
    case WM_SIZE:
      LayoutControls();
      if (wParam != SIZE_MINIMIZED) CheckFirstActivation();
      return 0;
    case WM_TIMER:
      if (wParam == Timer1Id) {
        Timer1Timer();
        return 0;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == Button1Id && HIWORD(wParam) == BN_CLICKED) {
        Button1Click();
        return 0;
      }
      break;
    case WM_KEYDOWN:
      if (IsAbortKey(wParam)) {
        Button1Click();
        return 0;
      }
      break;
    case WM_SETTINGCHANGE: LoadRegionalSettings(); break;
    case WM_CLOSE: Close(); return 0;
    case WM_DESTROY: return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT TfrmMain::HandlePanelMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: PaintPanel(hwnd); return 0;
    case WM_COMMAND:  // the button's notifications go to the form
      return SendMessageA(GetParent(hwnd), msg, wParam, lParam);
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT TfrmMain::HandleButtonMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_KEYDOWN && IsAbortKey(wParam)) {
    Button1Click();
    return 0;
  }
  return CallWindowProcA(FButtonDefProc, hwnd, msg, wParam, lParam);
}

void PauseTicks(int32_t count) {
  frmMain.SetPanelCaption(FormatStatusCaption(DateText(), TimeText()));
  Application.ProcessMessages();
  for (int32_t i = 0; i < count; ++i) {
    if (frmMain.Tag == 0) Sleep(100);
    Application.ProcessMessages();
  }
}

void LogActivity(const std::string& msg) {
  frmMain.SetMemoText(frmMain.MemoText() + FormatViewLine(TimeText(), msg));
  PauseTicks(0);
  const std::string path = ChangeFileExt(Application.ExeName(), ".LOG");
  const std::string date = DateText();
  AppendActivityLogLine(path, FormatLogLine(date, TimeText(), msg));
}
