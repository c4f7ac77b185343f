/*
 * Shows a text in a modal box whose dialog template is built in memory rather than taken from a
 * resource. The template holds only styles, font and control ids, so one copy serves each call.
 * The text travels as a pointer in the init parameter, valid because the caller's string outlives
 * the modal call. On WM_INITDIALOG it is measured, and controls and window are sized from it
 * before the box appears.
 */
#include "app/msgdlg.h"

#include <windows.h>

#include <vector>

#include "app/application.h"
#include "rtl/scoped_win32.h"

namespace {

const int Margin = 12;
const int ButtonWidth = 75;
const int ButtonHeight = 23;

// An in-memory dialog template with a text and an OK button; the sizes are set when the
// box knows its text (WM_INITDIALOG).
class TDialogTemplate {
public:
  TDialogTemplate() {
    DLGTEMPLATE dt = {};
    dt.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    // Must equal the number of Item calls below, since the system reads that many item records.
    dt.cdit = 2;
    dt.cx = 100;
    dt.cy = 50;
    Append(&dt, sizeof dt);
    Word(0);  // no menu
    Word(0);  // standard dialog class
    Word(0);  // caption set later
    Word(8);  // font size in points
    Text(L"MS Sans Serif");
    Item(SS_LEFT | SS_NOPREFIX | WS_CHILD | WS_VISIBLE, MessageTextId, 0x0082);
    Item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_CHILD | WS_VISIBLE, IDOK, 0x0080, L"OK");
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(FData.data()); }

private:
  void Append(const void* p, size_t n) {
    const WORD* w = static_cast<const WORD*>(p);
    FData.insert(FData.end(), w, w + n / sizeof(WORD));
  }
  void Word(WORD w) { FData.push_back(w); }
  void Text(const wchar_t* s) {
    // The test follows the write, so the terminating zero is stored too; an empty text becomes a
    // single zero word.
    do Word(static_cast<WORD>(*s)); while (*s++);
  }
  // Each item must start on a DWORD boundary. What precedes the first one takes 9 + 3 + 1 + 14 =
  // 27 words, so one padding word goes in.
  void AlignDword() {
    if (FData.size() % 2) Word(0);
  }
  void Item(DWORD style, WORD id, WORD atom, const wchar_t* text = L"") {
    AlignDword();
    DLGITEMTEMPLATE it = {};
    it.style = style;
    it.cx = 10;
    it.cy = 10;
    it.id = id;
    Append(&it, sizeof it);
    Word(0xFFFF);
    Word(atom);
    Text(text);
    Word(0);  // no creation data
  }
  std::vector<WORD> FData;
};

void LayOut(HWND dlg, const std::string& text) {
  HWND label = GetDlgItem(dlg, MessageTextId);
  HWND ok = GetDlgItem(dlg, IDOK);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);

  // DT_CALCRECT wraps at this width, then sets right and bottom to what the text needs. Without a
  // device context the height stays 0.
  RECT textRect = {0, 0, screenWidth / 2, 0};
  TWindowDC dc(label);
  if (dc.Get()) {
    TSelectedObject font(dc.Get(), reinterpret_cast<HFONT>(SendMessageA(dlg, WM_GETFONT, 0, 0)));
    DrawTextA(dc.Get(), text.c_str(), -1, &textRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  }
  const int textWidth = textRect.right;
  const int textHeight = textRect.bottom;
  // A text 40 wide and 13 high gives a client area of 99 by 72, with the button at x 12, y 37.
  const int clientWidth = (textWidth > ButtonWidth ? textWidth : ButtonWidth) + 2 * Margin;
  const int clientHeight = Margin + textHeight + Margin + ButtonHeight + Margin;

  MoveWindow(label, Margin, Margin, textWidth, textHeight, FALSE);
  MoveWindow(ok, (clientWidth - ButtonWidth) / 2, 2 * Margin + textHeight, ButtonWidth,
             ButtonHeight, FALSE);

  RECT outer = {0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrA(dlg, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(dlg, GWL_EXSTYLE)));
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  SetWindowPos(dlg, nullptr, (screenWidth - width) / 2, (screenHeight - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK MessageDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      const std::string& text = *reinterpret_cast<const std::string*>(lParam);
      SetWindowTextA(dlg, Application.Title.c_str());
      SetDlgItemTextA(dlg, MessageTextId, text.c_str());
      LayOut(dlg, text);
      return TRUE;  // the focus goes to the OK button
    }
    case WM_COMMAND:
      // Esc and the caption's close box arrive as IDCANCEL, though no control here has that id.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

void ShowMessage(const std::string& text) {
  if (Application.Terminated) return;
  static const TDialogTemplate Template;
  // The box has only OK; a failure to show it leaves nothing else to do.
  DialogBoxIndirectParamA(GetModuleHandleA(nullptr), Template.Get(), Application.MainWindow,
                          MessageDlgProc, reinterpret_cast<LPARAM>(&text));
}
