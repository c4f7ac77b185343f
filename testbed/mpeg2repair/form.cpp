/*
 * Two windows that act out an MPEG2Repair run: a main form with input, track, repair and log
 * controls, and a status box with an OK button. CreateMainForm registers the classes and opens the
 * form. Clicks then reach HandleCommand, which starts the PID search or StartWork, and the timer
 * messages in MainProc end them, the second normally through ShowStatus. Both windows share one
 * global state, form, whose settings are stored before the first window exists. HandleFormKey and
 * DialogFor serve a message loop, and the steps are reported through JournalLine.
 */
#include "form.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstdio>
#include <vector>

#include "journal.h"
#include "rtl/scoped_win32.h"

namespace {

// Numbered from 101 upwards to stay clear of IDOK, which is 1 and reaches the same HandleCommand
// switch.
enum : int {
  IdInput = 101,
  IdBrowseInput,
  IdFindPids,
  IdTracks,
  IdAudioPid,
  IdSetTrack,
  IdRepair,
  IdOutput,
  IdBrowseOutput,
  IdLogging,
  IdLog,
  IdBrowseLog,
  IdStart,
  IdStatusText,
};

enum : UINT_PTR { TimerPidSearch = 1, TimerWork = 2 };

const char* const MainClass = "Mpeg2RepairStandInForm";
const char* const StatusClass = "Mpeg2RepairStandInStatus";

// Everything the window procedures and the exported functions share. The window handles are null
// while their window does not exist, and ControlName relies on that.
struct TForm {
  TStandinSettings Settings;
  HWND Main = nullptr;
  HWND Status = nullptr;
  HWND StatusOk = nullptr;
  HWND SavedFocus = nullptr;  // the main form's focused control while it is not active
  // True from a successful start of the search timer until FinishPidSearch; a second click on Find
  // PIDs in between is only journalled.
  bool Searching = false;
  // Stays true after the first completed search; until then the record reports tracks=0.
  bool Searched = false;
  bool Working = false;
  // Set by the first StartWork and not cleared again, unlike Working, so one process does its work
  // at most once.
  bool Started = false;
  // Track-choice passes: after Down in the track list, Tab on "Set track" leads back to the
  // list for the next choice instead of on to the options.
  bool PassMode = false;
  // Set only by the OK button. Closing the status window by WM_CLOSE leaves it false, so
  // StayBehindAfterStatus then has no effect.
  bool StatusDismissed = false;
};

// There is no locking, so the exported functions must be called on the thread that created the
// windows, where the window procedures run too.
TForm form;

HWND Control(int id) {
  return GetDlgItem(form.Main, id);
}

std::string WindowText(HWND hwnd) {
  // The reported length may exceed the real one, so it only sizes the buffer, with one byte for
  // the closing null; the count from GetWindowTextA decides the result.
  int len = GetWindowTextLengthA(hwnd);
  if (len <= 0) return std::string();
  std::vector<char> buf(static_cast<size_t>(len) + 1);
  int got = GetWindowTextA(hwnd, buf.data(), len + 1);
  return std::string(buf.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

bool IsChecked(int id) {
  return SendMessageA(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// 1-based track chosen in the list; 0 before the PID search filled it.
int ChosenTrack() {
  LRESULT sel = SendMessageA(Control(IdTracks), LB_GETCURSEL, 0, 0);
  return sel == LB_ERR ? 0 : static_cast<int>(sel) + 1;
}

std::string FocusName() {
  return ControlName(GetFocus());
}

// Gives ctrl the focus now if the form is active, else when it next becomes active.
void MoveFocus(HWND ctrl) {
  // SetFocus on a control of an inactive form would also activate that form. Storing the control
  // instead leaves the other window in front, and WM_ACTIVATE picks it up later.
  if (GetActiveWindow() == form.Main)
    SetFocus(ctrl);
  else
    form.SavedFocus = ctrl;
}

void SetFont(HWND hwnd) {
  SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

HWND AddControl(HWND parent, const char* cls, const char* text, DWORD style, DWORD exStyle, int x,
                int y, int w, int h, int id) {
  // For a child window the menu argument carries the control's id, which GetDlgItem, GetDlgCtrlID
  // and WM_COMMAND use afterwards.
  HWND c = CreateWindowExA(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleA(nullptr), nullptr);
  if (c) SetFont(c);
  return c;
}

// The form, in tab order. The output field and its button are enabled only while repair is
// ticked, the log field and its button only while logging is ticked, and the track list
// only once the PID search has found more than one track.
bool CreateFormControls(HWND w) {
  const DWORD edit = WS_TABSTOP | ES_AUTOHSCROLL;
  const DWORD button = WS_TABSTOP | BS_PUSHBUTTON;
  const DWORD check = WS_TABSTOP | BS_AUTOCHECKBOX;
  struct TSpec {
    const char* cls;
    const char* text;
    DWORD style;
    DWORD exStyle;
    int x, y, w, h, id;
  };
  // Creation order is tab order, so moving a row changes where Tab leads. From the track list it
  // goes to the audio PID, then to "Set track", which HandleFormKey depends on. Coordinates are
  // client pixels: the Start button ends at 520 by 202, inside the 530 by 212 area CreateMainForm
  // asks for.
  const TSpec specs[] = {
      {"STATIC", "Input file:", 0, 0, 10, 14, 80, 16, -1},
      {"EDIT", "", edit, WS_EX_CLIENTEDGE, 95, 10, 300, 22, IdInput},
      {"BUTTON", "...", button, 0, 400, 10, 30, 22, IdBrowseInput},
      {"BUTTON", "Find PIDs", button, 0, 435, 10, 85, 22, IdFindPids},
      {"STATIC", "Audio tracks:", 0, 0, 10, 44, 80, 16, -1},
      {"LISTBOX", "", WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | WS_DISABLED, WS_EX_CLIENTEDGE, 95, 40,
       300, 64, IdTracks},
      {"STATIC", "Audio PID:", 0, 0, 400, 42, 60, 16, -1},
      {"EDIT", "", edit | ES_READONLY, WS_EX_CLIENTEDGE, 460, 40, 60, 22, IdAudioPid},
      {"BUTTON", "Set track", button, 0, 435, 70, 85, 22, IdSetTrack},
      {"BUTTON", "Repair", check, 0, 10, 114, 80, 20, IdRepair},
      {"EDIT", "", edit | WS_DISABLED, WS_EX_CLIENTEDGE, 95, 112, 300, 22, IdOutput},
      {"BUTTON", "...", button | WS_DISABLED, 0, 400, 112, 30, 22, IdBrowseOutput},
      {"BUTTON", "Write log", check, 0, 10, 144, 80, 20, IdLogging},
      {"EDIT", "", edit | WS_DISABLED, WS_EX_CLIENTEDGE, 95, 142, 300, 22, IdLog},
      {"BUTTON", "...", button | WS_DISABLED, 0, 400, 142, 30, 22, IdBrowseLog},
      {"BUTTON", "Start", button, 0, 435, 176, 85, 26, IdStart},
  };
  // One failed control fails the whole form: WM_CREATE then returns -1 and the window is not
  // created.
  for (const TSpec& s : specs)
    if (!AddControl(w, s.cls, s.text, s.style, s.exStyle, s.x, s.y, s.w, s.h, s.id)) return false;
  return true;
}

// Does on the stand-in's behalf what Windows' DefWindowProc does with SC_HOTKEY: bring the
// window named by lParam to the front. The focus goes back to the control that had it.
void HandleHotKey(HWND receiver, LPARAM lParam) {
  // lParam names the window to activate, which need not be the one that received the message; the
  // journal tells the two cases apart as "own" and "other".
  HWND target = reinterpret_cast<HWND>(lParam);
  JournalLine("syscommand HOTKEY " + ControlName(receiver) +
              " lparam=" + (target == receiver ? "own" : "other"));
  if (!IsWindow(target)) {
    JournalLine("activate skipped: lparam is no window");
    return;
  }
  // Tested after the journal line, so the request itself is still recorded when the form refuses
  // to come forward.
  if (form.Settings.StayBehindAfterStatus && form.StatusDismissed) {
    JournalLine("activate skipped: staying behind");
    return;
  }
  if (!SetForegroundWindow(target)) {
    JournalLine("activate failed " + ControlName(target));
    return;
  }
  // Activation normally sets the focus through WM_ACTIVATE. If the target was already active no
  // such message comes, so a missing or foreign focus is put right here before it is journalled.
  HWND focus = GetFocus();
  if (target == form.Main && (focus == nullptr || !IsChild(form.Main, focus)))
    SetFocus(form.SavedFocus ? form.SavedFocus : Control(IdInput));
  else if (target == form.Status && form.StatusOk && GetFocus() != form.StatusOk)
    SetFocus(form.StatusOk);
  JournalLine("activated " + ControlName(target) + " focus=" + FocusName());
}

bool HandleSysCommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  // The system uses the low four bits of a WM_SYSCOMMAND value internally, so they are masked off
  // before comparing. True means the command is finished; false passes it on to DefWindowProcA.
  switch (wParam & 0xFFF0) {
    case SC_HOTKEY: HandleHotKey(hwnd, lParam); return true;
    case SC_RESTORE:
      JournalLine("syscommand RESTORE " + ControlName(hwnd) +
                  " lparam=" + (reinterpret_cast<HWND>(lParam) == hwnd ? "own" : "other"));
      return false;  // the default restore still runs
    default: return false;
  }
}

// Writes text to path. 0 on success, else the system error code.
DWORD WriteTextFile(const std::string& path, const std::string& text) {
  // CREATE_ALWAYS replaces an existing file, so a record or output from an earlier run does not
  // remain in part.
  TScopedHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.IsValid()) return GetLastError();
  DWORD written = 0;
  DWORD error = 0;
  if (!WriteFile(f.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    error = GetLastError();
  else if (written != text.size())
    error = ERROR_WRITE_FAULT;
  // Closing can fail as well, but its error is reported only if the write had none, so the first
  // cause is kept.
  if (!f.Close() && error == 0) error = GetLastError();
  return error;
}

// Reads the whole file at path into content; false with the system error code.
bool ReadWholeFile(const std::string& path, std::string& content, DWORD& error) {
  TScopedHandle f(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  // When the file cannot be opened, content stays as the caller left it; it is cleared only after
  // a successful open.
  if (!f.IsValid()) {
    error = GetLastError();
    return false;
  }
  content.clear();
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f.Get(), buf, sizeof buf, &got, nullptr) && got > 0) content.append(buf, got);
  return true;
}

// The process that started this one: its parent by the system's process list; 0 when unknown.
DWORD LauncherPid() {
  TScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.IsValid()) return 0;
  PROCESSENTRY32 entry = {};
  // Process32First fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot.Get(), &entry); more;
       more = Process32Next(snapshot.Get(), &entry))
    if (entry.th32ProcessID == GetCurrentProcessId()) return entry.th32ParentProcessID;
  return 0;
}

// The faults the input file names (FaultsFromInput), taken once its name is in the form.
void TakeInputFaults() {
  std::string text;
  DWORD error = 0;
  const std::string input = WindowText(Control(IdInput));
  if (!ReadWholeFile(input, text, error)) {
    JournalLine("input faults unread error=" + std::to_string(error) + " " + input);
    return;
  }
  // False from ApplyInputFaults ends the matter here; true goes on to terminate the launcher with
  // exit code 9. The settings are passed along so that the call can work on them.
  if (!ApplyInputFaults(text, form.Settings)) return;
  // An unknown launcher gives process id 0, which OpenProcess refuses, so that case ends up
  // journalled as "launcher not killed".
  const TScopedHandle launcher(OpenProcess(PROCESS_TERMINATE, FALSE, LauncherPid()));
  const bool killed = launcher.IsValid() && TerminateProcess(launcher.Get(), 9);
  JournalLine(killed ? "launcher killed" : "launcher not killed");
}

void FinishPidSearch() {
  // A window timer repeats until it is killed; without this the search would finish again after
  // every interval.
  KillTimer(form.Main, TimerPidSearch);
  form.Searching = false;
  form.Searched = true;
  HWND list = Control(IdTracks);
  // A search may be run again, so the old entries go first; otherwise the tracks would be listed
  // twice.
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (int i = 1; i <= form.Settings.Tracks; ++i) {
    char item[64];
    // PIDs count up from the track number: track 1 gives 0x1BF + 1 = 0x1C0, track 3 gives 0x1C2.
    // HandleCommand uses the same sum when a track is chosen.
    std::snprintf(item, sizeof item, "Track %d  PID 0x%X  MPEG audio", i, 0x1BF + i);
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  }
  // Selecting by message sends no LBN_SELCHANGE, so the PID field for track 1 is filled by hand on
  // the next line.
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  SetWindowTextA(Control(IdAudioPid), "0x1C0");
  form.PassMode = false;
  if (form.Settings.Tracks > 1) {
    EnableWindow(list, TRUE);
  } else {
    // A single track leaves nothing to choose: on to the repair option.
    EnableWindow(list, FALSE);
    MoveFocus(Control(IdRepair));
  }
  char event[64];
  std::snprintf(event, sizeof event, "pid search done tracks=%d", form.Settings.Tracks);
  JournalLine(std::string(event) + " focus=" + FocusName());
  // A negative value switches this off; 0 and above is the exit code. PostQuitMessage only queues
  // the end, so the rest of this function still runs.
  if (form.Settings.ExitWhileFilled >= 0) {
    JournalLine("exit while the form is filled");
    PostQuitMessage(form.Settings.ExitWhileFilled);
  }
  if (form.Settings.FaultsFromInput) TakeInputFaults();
}

void ShowStatus();

// An error box of the stand-in's own: a window of its process that is neither the main window
// nor "Status:", with two static texts, the first over two lines. Left open.
void ShowErrorBox() {
  // Built on the system's STATIC class, so its messages do not pass through MainProc or
  // StatusProc. The main form owns it, and it is destroyed along with that form.
  HWND box = CreateWindowExA(WS_EX_DLGMODALFRAME, "STATIC", "Repair error",
                             WS_POPUP | WS_CAPTION | WS_VISIBLE, 200, 200, 260, 110, form.Main,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!box) {
    JournalLine("error box failed");
    return;
  }
  AddControl(box, "STATIC", "No video stream found\r\nin the input.", 0, 0, 10, 10, 230, 32, -1);
  AddControl(box, "STATIC", "Repair stopped.", 0, 0, 10, 46, 230, 16, -1);
  JournalLine("error box shown");
}

void StartWork() {
  if (form.Working || form.Started) {
    JournalLine("start ignored: work already started");
    return;
  }
  // Set before anything is written, so a failed record or output does not allow a second attempt.
  form.Started = true;
  bool repair = IsChecked(IdRepair);
  bool logging = IsChecked(IdLogging);
  std::string input = WindowText(Control(IdInput));
  std::string output = WindowText(Control(IdOutput));
  std::string log = WindowText(Control(IdLog));

  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "tracks=%d\r\ntrack=%d\r\n",
                form.Searched ? form.Settings.Tracks : 0, ChosenTrack());
  // The record holds the form as it stands. Output and log texts appear even when their box is
  // unticked, because disabling a field does not empty it, and track=0 means nothing is selected.
  std::string record = "input=" + input + "\r\n" + "searched=" + (form.Searched ? "yes" : "no") +
                       "\r\n" + numbers + "repair=" + (repair ? "on" : "off") + "\r\n" +
                       "output=" + output + "\r\n" + "logging=" + (logging ? "on" : "off") +
                       "\r\n" + "log=" + log + "\r\n";
  JournalLine("work started");

  // Neither a missing log nor a failed write stops the work; the journal tells which happened, and
  // the output step follows regardless.
  if (!logging || log.empty()) {
    JournalLine("record skipped: no log file");
  } else if (DWORD error = WriteTextFile(log, record)) {
    JournalLine("record failed error=" + std::to_string(error) + " " + log);
  } else {
    JournalLine("record written " + log);
  }
  const std::string& noOutputFor = form.Settings.NoOutputFor;
  const bool noOutput =
      form.Settings.NoOutput ||
      (!noOutputFor.empty() && input.size() >= noOutputFor.size() &&
       input.compare(input.size() - noOutputFor.size(), std::string::npos, noOutputFor) == 0);
  if (repair && noOutput) {
    JournalLine("output skipped: setting");
  } else if (repair) {
    std::string content = "MPEG2Repair stand-in output of " + input + "\r\n";
    DWORD readError = 0;
    // A successful read replaces the placeholder line completely, so the output is then a copy of
    // the input. The chain stops at the first failure, and an unreadable input therefore leaves
    // the output file untouched.
    if (form.Settings.CopyInput && !ReadWholeFile(input, content, readError))
      JournalLine("output failed: input error=" + std::to_string(readError) + " " + input);
    else if (output.empty())
      JournalLine("output failed: no output file");
    else if (DWORD error = WriteTextFile(output, content))
      JournalLine("output failed error=" + std::to_string(error) + " " + output);
    else
      JournalLine("output written " + output);
  }

  form.Working = true;
  if (form.Settings.ErrorBox) ShowErrorBox();
  // No timer is set in this case, so the status window does not come and Working stays true.
  if (form.Settings.NeverFinish) {
    JournalLine("work never finishes");
    return;
  }
  if (!SetTimer(form.Main, TimerWork, static_cast<UINT>(form.Settings.WorkMs), nullptr)) {
    JournalLine("work timer failed");
    return;
  }
}

void HandleCommand(int id, int code) {
  switch (id) {
    case IdFindPids:
      if (code != BN_CLICKED) return;
      if (form.Searching) {
        JournalLine("pid search busy");
        return;
      }
      // Searching is set only once the timer runs, so after a failed start another click can try
      // again.
      if (!SetTimer(form.Main, TimerPidSearch, static_cast<UINT>(form.Settings.PidMs), nullptr)) {
        JournalLine("pid search timer failed");
        return;
      }
      form.Searching = true;
      JournalLine("pid search started");
      return;
    case IdTracks:
      // Comes only from the user's own choice in the list, by key or mouse, and needs the list's
      // LBS_NOTIFY style.
      if (code == LBN_SELCHANGE) {
        int track = ChosenTrack();
        char pid[16];
        std::snprintf(pid, sizeof pid, "0x%X", 0x1BF + track);
        SetWindowTextA(Control(IdAudioPid), pid);
        JournalLine("track chosen " + std::to_string(track));
      }
      return;
    case IdSetTrack:
      if (code == BN_CLICKED) JournalLine("track set " + std::to_string(ChosenTrack()));
      return;
    case IdRepair:
    case IdLogging:
      if (code == BN_CLICKED) {
        // An automatic check box has already switched when BN_CLICKED arrives, so this reads the
        // new state and the field follows it.
        bool on = IsChecked(id);
        EnableWindow(Control(id == IdRepair ? IdOutput : IdLog), on);
        EnableWindow(Control(id == IdRepair ? IdBrowseOutput : IdBrowseLog), on);
        JournalLine(std::string(id == IdRepair ? "repair " : "logging ") + (on ? "on" : "off"));
      }
      return;
    case IdBrowseInput:
    case IdBrowseOutput:
    case IdBrowseLog:
      // No file dialog: it would stop an unattended run.
      if (code == BN_CLICKED) JournalLine("browse ignored " + ControlName(Control(id)));
      return;
    case IdStart:
      if (code == BN_CLICKED) StartWork();
      return;
    case IDOK:
      // Enter lands here unless the focused button is the default one.
      if (GetFocus() == Control(IdStart))
        StartWork();
      else
        JournalLine("enter ignored focus=" + FocusName());
      return;
    default: return;
  }
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // Stored here because CreateWindowExA has not returned yet, while messages sent during
    // creation may already need the handle.
    case WM_CREATE: form.Main = hwnd; return CreateFormControls(hwnd) ? 0 : -1;
    case WM_ACTIVATE:
      // Like a dialog: the focus is kept on the control that had it while the form was away.
      if (LOWORD(wParam) == WA_INACTIVE) {
        // The focus is still on the old control while WA_INACTIVE is handled. The IsChild test
        // keeps a focus outside the form from replacing the saved one.
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd, focus)) form.SavedFocus = focus;
      } else if (!HIWORD(wParam)) {  // not minimised
        SetFocus(form.SavedFocus ? form.SavedFocus : Control(IdInput));
      }
      // Not passed on: DefWindowProcA would move the focus to the form itself and undo the choice
      // above.
      return 0;
    case WM_SYSCOMMAND:
      if (HandleSysCommand(hwnd, wParam, lParam)) return 0;
      break;
    case WM_COMMAND: HandleCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_TIMER:
      if (wParam == TimerPidSearch) {
        FinishPidSearch();
      } else if (wParam == TimerWork) {
        // The work ends once; a timer left running would open another status window at each
        // interval.
        KillTimer(hwnd, TimerWork);
        // Negative means the normal ending with a status window; 0 and above ends the process loop
        // with that code.
        if (form.Settings.ExitWithoutStatus >= 0) {
          JournalLine("work ended without status");
          PostQuitMessage(form.Settings.ExitWithoutStatus);
        } else {
          ShowStatus();
        }
      }
      return 0;
    case WM_CLOSE:
      JournalLine("close");
      if (form.Settings.RefuseClose) {
        JournalLine("close refused");
        // Returning without DefWindowProcA keeps the window open, since the default handling of
        // WM_CLOSE destroys it.
        return 0;
      }
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      // Cleared first, so ControlName, IsEditField and HandleFormKey stop treating the form as
      // present while its controls are being destroyed.
      form.Main = nullptr;
      PostQuitMessage(0);
      return 0;
    default: break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK StatusProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      form.Status = hwnd;
      HWND text = AddControl(hwnd, "STATIC", "The repair has finished.", SS_CENTER, 0, 10, 16, 220,
                             16, IdStatusText);
      form.StatusOk =
          AddControl(hwnd, "BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 85, 44, 70, 24, IDOK);
      // With -1 the window is not created, and ShowStatus journals the failure.
      return text && form.StatusOk ? 0 : -1;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) SetFocus(form.StatusOk);
      return 0;
    case WM_SYSCOMMAND:
      if (HandleSysCommand(hwnd, wParam, lParam)) return 0;
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) {
        JournalLine("status dismissed");
        form.StatusDismissed = true;
        DestroyWindow(hwnd);
      }
      return 0;
    case WM_CLOSE:
      JournalLine("status closed");
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      // Both handles go together, as the button is destroyed with its window; a stale value could
      // match a later window that reuses the handle.
      form.Status = nullptr;
      form.StatusOk = nullptr;
      return 0;
    default: break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void ShowStatus() {
  RECT main{};
  GetWindowRect(form.Main, &main);  // on failure the window opens at the screen's corner
  RECT frame = {0, 0, 240, 80};
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  // Widens the 240 by 80 client area by caption and borders. The left and top edges become
  // negative, so the outer size is taken as a difference.
  AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
  HWND w = CreateWindowExA(WS_EX_DLGMODALFRAME, StatusClass, form.Settings.StatusTitle.c_str(),
                           style, main.left + 140, main.top + 80, frame.right - frame.left,
                           frame.bottom - frame.top, form.Main, nullptr, GetModuleHandleA(nullptr),
                           nullptr);
  if (!w) {
    JournalLine("status failed error=" + std::to_string(GetLastError()));
    return;
  }
  // Reached only when the window exists, so a failed status leaves the work marked as running.
  form.Working = false;
  ShowWindow(w, SW_SHOW);  // returns the previous visibility, not a result
  SetForegroundWindow(w);  // a new window of the foreground process: granted or not, it shows
  JournalLine("status shown title=" + form.Settings.StatusTitle);
}

bool RegisterClasses(HINSTANCE instance) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = MainProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = MainClass;
  if (!RegisterClassA(&wc)) return false;
  // The second class shares icon, cursor and background with the first; only the procedure and the
  // name change. Registering a name twice fails, so CreateMainForm can succeed only once per
  // process.
  wc.lpfnWndProc = StatusProc;
  wc.lpszClassName = StatusClass;
  return RegisterClassA(&wc) != 0;
}

}  // namespace

std::string ControlName(HWND hwnd) {
  if (hwnd == nullptr) return "none";
  if (form.Main && hwnd == form.Main) return "main";
  // Tested before the parent check because GetParent returns the owner of a popup, and the main
  // form owns the status window.
  if (form.Status && hwnd == form.Status) return "status";
  if (form.StatusOk && hwnd == form.StatusOk) return "ok";
  if (form.Main && GetParent(hwnd) == form.Main) {
    switch (GetDlgCtrlID(hwnd)) {
      case IdInput: return "input";
      case IdBrowseInput: return "browse-input";
      case IdFindPids: return "findpids";
      case IdTracks: return "tracks";
      case IdAudioPid: return "audiopid";
      case IdSetTrack: return "settrack";
      case IdRepair: return "repair";
      case IdOutput: return "output";
      case IdBrowseOutput: return "browse-output";
      case IdLogging: return "logging";
      case IdLog: return "log";
      case IdBrowseLog: return "browse-log";
      case IdStart: return "start";
      default: break;
    }
  }
  return "other";
}

bool IsEditField(HWND hwnd) {
  if (!form.Main || GetParent(hwnd) != form.Main) return false;
  int id = GetDlgCtrlID(hwnd);
  // The audio PID field counts as well although it is read-only.
  return id == IdInput || id == IdAudioPid || id == IdOutput || id == IdLog;
}

bool CreateMainForm(HINSTANCE instance, const TStandinSettings& settings, int showCommand) {
  // Copied before the window is created, because the message handlers read form.Settings and not
  // the argument.
  form.Settings = settings;
  if (!RegisterClasses(instance)) return false;
  RECT frame = {0, 0, 530, 212};
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  AdjustWindowRect(&frame, style, FALSE);
  HWND w = CreateWindowExA(0, MainClass, settings.MainTitle().c_str(), style, 120, 120,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                           instance, nullptr);
  if (!w) return false;
  ShowWindow(w, showCommand);  // returns the previous visibility, not a result
  UpdateWindow(w);
  return true;
}

bool HandleFormKey(const MSG& msg) {
  if (!form.Main || msg.message != WM_KEYDOWN) return false;
  HWND focus = GetFocus();
  if (msg.wParam == VK_DOWN && focus == Control(IdTracks)) {
    form.PassMode = true;  // a new choice: Tab on "Set track" comes back here
    return false;          // the list moves its choice as usual
  }
  // GetKeyState is negative while Shift is down, so Shift+Tab keeps its usual way back. Example:
  // Down in the list, Tab to the audio PID, Tab to "Set track", and the next Tab returns to the
  // list. Without another Down, the following round leaves "Set track" for the repair box.
  if (msg.wParam == VK_TAB && form.PassMode && focus == Control(IdSetTrack) &&
      GetKeyState(VK_SHIFT) >= 0) {
    form.PassMode = false;
    SetFocus(Control(IdTracks));
    // True means the key is used up. Handed on to IsDialogMessage, the same Tab would move the
    // focus once more.
    return true;
  }
  return false;
}

HWND DialogFor(const MSG& msg) {
  if (!msg.hwnd) return nullptr;
  // GA_ROOT follows parents but not owners, so a control of the status window leads to that window
  // and not to the main form. The error box is a root of its own and yields null.
  HWND root = GetAncestor(msg.hwnd, GA_ROOT);
  if (root && (root == form.Main || root == form.Status)) return root;
  return nullptr;
}
