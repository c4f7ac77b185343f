/*
 * Looks for a dialog window by process and title, reads its text, icon, buttons and place into a
 * snapshot, and can press its OK button. The snapshot is not updated, so a caller that wants the
 * present state must look again.
 */
#include "testbed/support/messagebox_probe.h"

#include "testbed/support/windows_support.h"

namespace {

const int TextId = 0xFFFF;   // the text of the box (ours and the system's)
const int IconId = 0x0440;   // the system box's icon

// The visible buttons of a box; ok tells whether one of them is OK.
int CountButtons(HWND box, bool& ok) {
  int buttons = 0;
  ok = false;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[32] = {};
    GetClassNameA(c, cls, sizeof cls);
    if (lstrcmpiA(cls, "Button") != 0 || !IsWindowVisible(c)) continue;
    ++buttons;
    if (GetDlgCtrlID(c) == IDOK) ok = true;
  }
  return buttons;
}

}  // namespace

TMessageBoxSeen FindMessageBox(DWORD pid, const char* title) {
  TMessageBoxSeen seen;
  seen.Handle = FindTopLevelWindow(pid, "#32770", title, true);
  if (!seen.Handle) return seen;
  GetWindowRect(seen.Handle, &seen.Bounds);
  // When the box has no such control, Text stays empty and TextBounds all zero.
  if (HWND text = GetDlgItem(seen.Handle, TextId)) {
    seen.Text = WindowText(text);
    GetWindowRect(text, &seen.TextBounds);
  }
  seen.HasIcon = GetDlgItem(seen.Handle, IconId) != nullptr &&
                 IsWindowVisible(GetDlgItem(seen.Handle, IconId));
  bool ok = false;
  // CountButtons must run first, as it sets ok; the && guarantees that order.
  seen.HasOnlyOk = CountButtons(seen.Handle, ok) == 1 && ok;
  return seen;
}

TMessageBoxSeen WaitForMessageBox(DWORD pid, DWORD timeoutMs, const char* title) {
  TMessageBoxSeen seen;
  // Each look overwrites seen, so after a time-out the result has a null Handle.
  WaitFor([&] { return (seen = FindMessageBox(pid, title)).Handle != nullptr; }, timeoutMs);
  return seen;
}

bool DismissMessageBox(HWND box) {
  HWND ok = GetDlgItem(box, IDOK);
  // The click is posted, not sent, so the caller does not wait for the other process. True means
  // the message was queued, not that the box has closed.
  return PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok)) != 0;
}
