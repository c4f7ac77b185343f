// ombravel_bench: measures Ombravel under Wine and prints the figures, start-up, typing and
// memory each beside its floor (the same work done bare) with the ratio. It is no test: slow
// figures are printed, not judged. The exit status is 1 only when a figure could not be taken
// at all (a run that timed out, a program that is missing).
//
//   ombravel_bench               start-up, typing, pacing, tick, cost
//   ombravel_bench --window F    one /SAT run for a screenshot: prints the window's place, size
//                                and controls once the run is under way, prints "SHOT-READY",
//                                and holds on until the file F exists (at most 30 s)
//
// Ombravel.exe, mpeg2repair.exe and bare_window.exe are taken from the folder of this program.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "app/application.h"
#include "keys/keyboard_win32.h"
#include "keys/sndkey32.h"
#include "rtl/sysutils_win32.h"
#include "testbed/support/harness.h"
#include "testbed/support/messagebox_probe.h"

namespace {

using TStrings = std::vector<std::string>;

// --- Clocks and small statistics ---------------------------------------------------------

double NowMs() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);  // cannot fail on XP and later
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);  // cannot fail on XP and later
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

struct TSpread {
  double Min = 0, Median = 0, Max = 0;
  size_t Count = 0;
};

TSpread SpreadOf(std::vector<double> values) {
  TSpread s;
  s.Count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.Min = values.front();
  s.Max = values.back();
  const size_t n = values.size();
  s.Median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return s;
}

double FileTimeMs(const FILETIME& ft) {
  ULARGE_INTEGER v;
  v.LowPart = ft.dwLowDateTime;
  v.HighPart = ft.dwHighDateTime;
  return static_cast<double>(v.QuadPart) / 10000.0;
}

bool Contains(const TStrings& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The names of the modules (the program and its DLLs) loaded in a process, in lower case and
// sorted; empty when the system cannot list them.
TStrings ModuleNames(DWORD pid) {
  TStrings names;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return names;
  std::vector<HMODULE> modules(256);
  DWORD needed = 0;
  if (EnumProcessModulesEx(process, modules.data(),
                           static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed,
                           LIST_MODULES_ALL)) {
    modules.resize(std::min<size_t>(modules.size(), needed / sizeof(HMODULE)));
    for (HMODULE module : modules) {
      char name[MAX_PATH];
      const DWORD length = GetModuleBaseNameA(process, module, name, MAX_PATH);
      if (length == 0) continue;
      std::string lower(name, length);
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      names.push_back(lower);
    }
  }
  (void)CloseHandle(process);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Joined(const TStrings& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text.empty() ? "(none listed)" : text;
}

// The names of a that b lacks; both sorted.
TStrings Missing(const TStrings& a, const TStrings& b) {
  TStrings missing;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(missing));
  return missing;
}

// --- Start-up -------------------------------------------------------------------------------

// From the creation of Ombravel's process to the write of its first log line, "Program
// Started". A run without parameters stops at the usage box, which is up right after that
// line; while it is up nothing else is written, so the log's last-write time is the line's.
// Both times come from the system clock: the process's creation time as the system recorded
// it, the file's time as the file system stamped it (to the file system's granularity).
// The time from just before the process is created until the harness, polling every 20 ms,
// sees the usage box is kept as a cross-check: it can only be longer.
// The modules loaded in Ombravel's process at that moment are listed once, in modules.
bool MeasureStartup(int runs, std::vector<double>& startupMs, std::vector<double>& seenMs,
                    TStrings& modules) {
  for (int i = 0; i < runs; ++i) {
    TStage stage("bench-startup");
    double ms = -1, seen = -1;
    const double launched = NowMs();
    TRunOptions options;
    options.AnswerBoxes = false;
    options.TimeoutMs = 60000;
    options.OnTick = [&](TRunContext& ctx) {
      const TMessageBoxSeen& box = ctx.Box;
      if (!box.Handle) return;
      if (ms < 0) {
        seen = NowMs() - launched;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ctx.Pid);
        FILETIME created, exited, kernel, user;
        WIN32_FILE_ATTRIBUTE_DATA log;
        if (process && GetProcessTimes(process, &created, &exited, &kernel, &user) &&
            GetFileAttributesExA(stage.Path("Ombravel.LOG").c_str(), GetFileExInfoStandard, &log) &&
            stage.LogMessages() == TStrings{"Program Started"})
          ms = FileTimeMs(log.ftLastWriteTime) - FileTimeMs(created);
        if (process) CloseHandle(process);
        if (ms >= 0 && modules.empty()) modules = ModuleNames(ctx.Pid);
      }
      DismissMessageBox(box.Handle);
    };
    TRunResult run = RunOmbravel(stage, "", options);
    if (run.TimedOut || ms < 0) {
      std::printf("start-up: run %d gave no figure (%s)\n", i + 1,
                  run.TimedOut ? "timed out" : "no usage box after \"Program Started\"");
      return false;
    }
    startupMs.push_back(ms);
    seenMs.push_back(seen);
  }
  return true;
}

// --- Typing ---------------------------------------------------------------------------------

// The system keyboard, counting the key events that pass through it.
class TCountingKeyboard : public TKeyboardFilter {
public:
  explicit TCountingKeyboard(TKeyboard& inner) : TKeyboardFilter(inner) {}
  long Events = 0;
  bool KeyEvent(uint8_t vkey, uint8_t scan, uint32_t flags) override {
    ++Events;
    return FInner.KeyEvent(vkey, scan, flags);
  }
  bool CharEvent(uint16_t ch, bool keyUp) override {
    ++Events;
    return FInner.CharEvent(ch, keyUp);
  }
};

LRESULT CALLBACK TypingWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

struct TTypingWindow {
  HWND Window = nullptr;
  HWND Edit = nullptr;
};

bool CreateTypingWindow(TTypingWindow& w) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = TypingWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "OmbravelBenchTyping";
  // Registered already when a measure before this one made the window.
  if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  w.Window = CreateWindowExA(0, wc.lpszClassName, "Ombravel bench typing",
                             WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 500, 120, nullptr, nullptr,
                             wc.hInstance, nullptr);
  if (!w.Window) return false;
  // Without ES_AUTOHSCROLL a single-line field stops taking characters once it is full.
  w.Edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 480, 24,
                           w.Window, nullptr, wc.hInstance, nullptr);
  if (!w.Edit) return false;
  SendMessageA(w.Edit, EM_SETLIMITTEXT, 0, 0);  // the largest limit; answers nothing
  return true;
}

// Every printable ASCII character, in turn, up to length characters.
std::string LiteralText(size_t length) {
  std::string text;
  for (size_t i = 0; text.size() < length; ++i) text += static_cast<char>(' ' + i % 95);
  return text;
}

struct TTypingRound {
  double Ms = 0;
  long Events = 0;
  size_t Typed = 0;    // characters in the literal text
  size_t Arrived = 0;  // characters in the field afterwards
  bool Same = false;   // the field holds exactly the literal text
};

bool MeasureTyping(int rounds, size_t length, std::vector<TTypingRound>& result) {
  TTypingWindow w;
  if (!CreateTypingWindow(w)) {
    std::printf("typing: the window could not be created (error %lu)\n", GetLastError());
    return false;
  }
  const std::string literal = LiteralText(length);
  const std::string keyText = EscapeKeyText(literal);
  bool ok = true;
  for (int i = 0; i < rounds && ok; ++i) {
    SetWindowTextA(w.Edit, "");
    SetForegroundWindow(w.Window);  // the result shows below, in GetFocus
    SetFocus(w.Edit);
    Application.ProcessMessages();
    if (GetFocus() != w.Edit) {
      std::printf("typing: the field did not get the keyboard focus\n");
      ok = false;
      break;
    }
    TCountingKeyboard kb(SystemKeyboard());
    TTypingRound r;
    const double start = NowMs();
    const bool read = PlayKeys(kb, StandardOutput(), keyText.c_str(), true);
    r.Ms = NowMs() - start;
    Application.ProcessMessages();
    r.Events = kb.Events;
    r.Typed = literal.size();
    const std::string got = WindowText(w.Edit);
    r.Arrived = got.size();
    r.Same = read && got == literal;
    result.push_back(r);
  }
  DestroyWindow(w.Window);  // the window goes with the process in any case
  return ok;
}

// --- Ticks ----------------------------------------------------------------------------------

// One tick as the program waits: 100 ms of sleep, then one pump of the pending messages with
// the program's own pump. A small window asks for a repaint before each tick, as the status
// strip does, so the pump has something to do.
std::vector<double> MeasureTicks(int count) {
  std::vector<double> ms;
  TTypingWindow w;
  const bool haveWindow = CreateTypingWindow(w);
  for (int i = 0; i < count; ++i) {
    if (haveWindow) InvalidateRect(w.Window, nullptr, TRUE);
    const double start = NowMs();
    Sleep(100);
    Application.ProcessMessages();
    ms.push_back(NowMs() - start);
  }
  if (haveWindow) DestroyWindow(w.Window);
  return ms;
}

// --- Full runs: pacing and memory -------------------------------------------------------------

// The highest readings of the memory counters during a run. Under Wine the working set is
// the Linux process's resident high-water mark (Wine's own libraries included) and the
// pagefile usage its anonymous resident memory, a current value: hence the highest reading.
struct TMemory {
  bool Read = false;
  SIZE_T PeakWorkingSet = 0;
  SIZE_T PeakPrivate = 0;  // PagefileUsage, the private bytes (commit charge) on Windows
};

struct TRunCase {
  const char* Name;
  const char* Switches;
  const char* Tool;
  // The script's pauses from the first key (the input path) to the Enter that starts the work,
  // in ticks: 5 + 5 + 50 after the path, the Tabs and the PID search; the track choice (a Tab,
  // 24 ticks for each further track, 50 more in the pass that chooses, then 3 + 3); then 10 + 3
  // for the repair option and the output path, 10 + 2 + 2 for logging, the log path and the
  // Tabs to the start button.
  int PauseTicks;
};

struct TFullRun {
  explicit TFullRun(const TRunCase& c) : Case(c) {}
  TRunCase Case;
  bool Done = false;
  long ScriptMs = 0;  // first key to the starting Enter, as the stand-in received them
  DWORD RunMs = 0;    // the whole process, start to exit
  TMemory Memory;
};

// Reads the memory counters of the running process and keeps the highest values.
void ReadMemory(HANDLE process, TMemory& m) {
  PROCESS_MEMORY_COUNTERS c = {};
  c.cb = sizeof c;
  if (!GetProcessMemoryInfo(process, &c, sizeof c))
    return;  // the process is on its way out: the earlier readings stand
  m.Read = true;
  m.PeakWorkingSet = std::max(m.PeakWorkingSet, c.PeakWorkingSetSize);
  m.PeakPrivate = std::max({m.PeakPrivate, c.PagefileUsage, c.PeakPagefileUsage});
}

bool RunFull(TFullRun& r) {
  TStage stage(std::string("bench-") + r.Case.Name);
  stage.ToolSettings(std::string("PidMs=800\r\nWorkMs=500\r\n") + r.Case.Tool + "\r\n");
  stage.Write("in.mpg", "MPEG-2 stand-in input");
  HANDLE process = nullptr;
  TRunOptions options;
  options.OnTick = [&](TRunContext& ctx) {
    if (!process)
      process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ctx.Pid);
    if (process) ReadMemory(process, r.Memory);
  };
  TRunResult run = RunOmbravel(stage,
                               std::string(r.Case.Switches) + " \"" + stage.Path("in.mpg") +
                                   "\" \"" + stage.Path("out.mpg") + "\"",
                               options);
  if (process) CloseHandle(process);
  const TJournal journal = stage.Journal();
  const long first = JournalStamp(journal, "text ");
  const long enter = JournalStamp(journal, "key ENTER");
  const TStrings log = stage.LogMessages();
  EndStrayTools();
  if (run.TimedOut || !run.Boxes.empty() || first < 0 || enter <= first ||
      !Contains(log, "mpeg2repair exited.")) {
    std::printf("pacing: the %s run did not go through (%s)\n", r.Case.Name,
                run.TimedOut         ? "timed out"
                : !run.Boxes.empty() ? run.Boxes[0].Text.c_str()
                                     : "incomplete journal or log");
    return false;
  }
  r.ScriptMs = enter - first;
  r.RunMs = run.ElapsedMs;
  r.Done = true;
  return true;
}

// --- Floors: the same work without Ombravel ------------------------------------------------

// Start-up and memory of bare_window.exe: from the creation of its process to the write of its
// one line, taken as Ombravel's start-up is (the file's last-write time minus the process's
// creation time), and its memory counters read every 20 ms until it has written the line.
bool MeasureBareStartup(int runs, std::vector<double>& startupMs, TMemory& memory,
                        TStrings& modules) {
  char temp[MAX_PATH];
  if (!GetTempPathA(MAX_PATH, temp)) return false;
  const std::string file = std::string(temp) + "ombravel-bench-bare.txt";
  for (int i = 0; i < runs; ++i) {
    (void)DeleteFileA(file.c_str());
    std::string cmd = "\"" + ExeFolder() + "bare_window.exe\" \"" + file + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      std::printf("floor: bare_window.exe could not be started (error %lu)\n", GetLastError());
      return false;
    }
    double ms = -1;
    WIN32_FILE_ATTRIBUTE_DATA line;
    for (int waited = 0; waited < 30000 && ms < 0; waited += 20) {
      ReadMemory(pi.hProcess, memory);
      if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) break;
      FILETIME created, exited, kernel, user;
      if (GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &line) &&
          line.nFileSizeLow > 0 && GetProcessTimes(pi.hProcess, &created, &exited, &kernel, &user))
        ms = FileTimeMs(line.ftLastWriteTime) - FileTimeMs(created);
    }
    ReadMemory(pi.hProcess, memory);
    if (ms >= 0 && modules.empty()) modules = ModuleNames(pi.dwProcessId);
    HWND window = FindTopLevelWindow(pi.dwProcessId, "OmbravelBareWindow", nullptr, false);
    if (!window || !PostMessageA(window, WM_CLOSE, 0, 0) ||
        WaitForSingleObject(pi.hProcess, 5000) != WAIT_OBJECT_0) {
      (void)TerminateProcess(pi.hProcess, 99);
      (void)WaitForSingleObject(pi.hProcess, 5000);
    }
    (void)CloseHandle(pi.hThread);
    (void)CloseHandle(pi.hProcess);
    if (ms < 0) {
      std::printf("floor: bare_window.exe run %d wrote no line\n", i + 1);
      return false;
    }
    startupMs.push_back(ms);
  }
  (void)DeleteFileA(file.c_str());
  return true;
}

// One event as PlayKeys sent it to the system keyboard.
struct TSentKey {
  bool Unicode = false;  // a character of its own, else a key
  uint8_t VKey = 0, Scan = 0;
  uint32_t Flags = 0;
  uint16_t Char = 0;
  bool KeyUp = false;
};

// The system keyboard, keeping every event that passes through it.
class TRecordingKeyboard : public TKeyboardFilter {
public:
  explicit TRecordingKeyboard(TKeyboard& inner) : TKeyboardFilter(inner) {}
  std::vector<TSentKey> Sent;
  bool KeyEvent(uint8_t vkey, uint8_t scan, uint32_t flags) override {
    TSentKey k;
    k.VKey = vkey;
    k.Scan = scan;
    k.Flags = flags;
    Sent.push_back(k);
    return FInner.KeyEvent(vkey, scan, flags);
  }
  bool CharEvent(uint16_t ch, bool keyUp) override {
    TSentKey k;
    k.Unicode = true;
    k.Char = ch;
    k.KeyUp = keyUp;
    Sent.push_back(k);
    return FInner.CharEvent(ch, keyUp);
  }
};

// Puts the field in front with the keyboard focus, empty.
bool FocusEmptyField(const TTypingWindow& w) {
  SetWindowTextA(w.Edit, "");
  SetForegroundWindow(w.Window);  // the result shows below, in GetFocus
  SetFocus(w.Edit);
  Application.ProcessMessages();
  return GetFocus() == w.Edit;
}

// The floor of typing: the key events PlayKeys sends for the same text, recorded once, then
// sent in a bare loop, one call each and one pump of the keyboard messages (the range PlayKeys
// pumps) after each, into the same kind of field.
bool MeasureBareTyping(int rounds, size_t length, std::vector<TTypingRound>& result) {
  TTypingWindow w;
  if (!CreateTypingWindow(w) || !FocusEmptyField(w)) {
    std::printf("floor: the typing window could not be made ready\n");
    return false;
  }
  const std::string literal = LiteralText(length);
  TRecordingKeyboard recorder(SystemKeyboard());
  const bool recorded = PlayKeys(recorder, StandardOutput(), EscapeKeyText(literal).c_str(), true);
  Application.ProcessMessages();
  if (!recorded || WindowText(w.Edit) != literal) {
    std::printf("floor: recording the key events did not type the text\n");
    DestroyWindow(w.Window);
    return false;
  }
  bool ok = true;
  for (int i = 0; i < rounds && ok; ++i) {
    if (!FocusEmptyField(w)) {
      std::printf("floor: the field did not get the keyboard focus\n");
      ok = false;
      break;
    }
    TTypingRound r;
    const double start = NowMs();
    for (const TSentKey& k : recorder.Sent) {
      // One SendInput per event, as the program sends them.
      INPUT input = {};
      input.type = INPUT_KEYBOARD;
      if (k.Unicode) {
        input.ki.wScan = k.Char;
        input.ki.dwFlags = KEYEVENTF_UNICODE | (k.KeyUp ? KEYEVENTF_KEYUP : 0);
      } else {
        input.ki.wVk = k.VKey;
        input.ki.wScan = k.Scan;
        input.ki.dwFlags = k.Flags;
      }
      (void)SendInput(1, &input, sizeof input);
      MSG msg;
      while (PeekMessageA(&msg, nullptr, WM_KEYDOWN, 0x0108, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    r.Ms = NowMs() - start;
    Application.ProcessMessages();
    r.Events = static_cast<long>(recorder.Sent.size());
    r.Typed = literal.size();
    const std::string got = WindowText(w.Edit);
    r.Arrived = got.size();
    r.Same = got == literal;
    result.push_back(r);
  }
  DestroyWindow(w.Window);
  return ok;
}

double Ratio(double figure, double floor) {
  return floor > 0 ? figure / floor : 0;
}

long FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return static_cast<long>(data.nFileSizeLow);
}

double MiB(SIZE_T bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

int Benchmark() {
  bool complete = true;
  const std::string bin = ExeFolder();
  for (const char* exe : {"Ombravel.exe", "mpeg2repair.exe"}) {
    if (FileSize(bin + exe) < 0) {
      std::printf("%s is missing beside ombravel_bench.exe\n", exe);
      return 1;
    }
  }

  std::printf("== Ombravel benchmark (%s)\n", sizeof(void*) == 8 ? "64-bit" : "32-bit");
  std::fflush(stdout);

  // 1. Start-up.
  // The two programs take turns, so that what else runs on the machine weighs on both alike;
  // the minima are the figures least disturbed by it.
  std::vector<double> startup, seen;
  std::vector<double> bareStartup;
  TMemory bareMemory;
  TStrings modules, bareModules;
  const int startupRuns = 15;
  for (int i = 0; i < startupRuns && complete; ++i) {
    complete &= MeasureStartup(1, startup, seen, modules);
    complete &= MeasureBareStartup(1, bareStartup, bareMemory, bareModules);
  }
  TSpread s = SpreadOf(startup), b = SpreadOf(seen), f = SpreadOf(bareStartup);
  std::printf(
      "start-up  process start to \"Program Started\" written: median %.0f ms "
      "(min %.0f, max %.0f, %zu runs); usage box seen by the harness after %.0f ms\n",
      s.Median, s.Min, s.Max, s.Count, b.Median);
  std::printf(
      "start-up  floor, bare window program (same timer, one line written): median %.0f "
      "ms (min %.0f, max %.0f, %zu runs)\n",
      f.Median, f.Min, f.Max, f.Count);
  std::printf("start-up  ratio of the minima %.2f, of the medians %.2f\n", Ratio(s.Min, f.Min),
              Ratio(s.Median, f.Median));
  std::printf("start-up  DLLs of Ombravel.exe at \"Program Started\" (%zu): %s\n", modules.size(),
              Joined(modules).c_str());
  std::printf("start-up  DLLs of the bare window program at its line (%zu): %s\n",
              bareModules.size(), Joined(bareModules).c_str());
  std::printf("start-up  Ombravel.exe's beyond the bare program's: %s\n",
              Joined(Missing(modules, bareModules)).c_str());
  std::fflush(stdout);

  // 2. Typing.
  std::vector<TTypingRound> typing;
  const size_t length = 2000;
  complete &= MeasureTyping(3, length, typing);
  std::vector<double> eventsPerS, charsPerS;
  bool allArrived = !typing.empty();
  for (const TTypingRound& r : typing) {
    eventsPerS.push_back(r.Events * 1000.0 / r.Ms);
    charsPerS.push_back(r.Typed * 1000.0 / r.Ms);
    allArrived &= r.Same;
    std::printf("typing    round: %zu characters, %ld key events in %.0f ms; %zu arrived, %s\n",
                r.Typed, r.Events, r.Ms, r.Arrived, r.Same ? "identical" : "DIFFERENT");
  }
  TSpread e = SpreadOf(eventsPerS), c = SpreadOf(charsPerS);
  std::printf(
      "typing    PlayKeys with pumping: median %.0f key events/s (min %.0f, max %.0f), "
      "%.0f characters/s; every character arrived: %s\n",
      e.Median, e.Min, e.Max, c.Median, allArrived ? "yes" : "no");
  std::vector<TTypingRound> bareTyping;
  complete &= MeasureBareTyping(3, length, bareTyping);
  std::vector<double> bareEventsPerS;
  bool bareArrived = !bareTyping.empty();
  for (const TTypingRound& r : bareTyping) {
    bareEventsPerS.push_back(r.Events * 1000.0 / r.Ms);
    bareArrived &= r.Same;
  }
  TSpread be = SpreadOf(bareEventsPerS);
  std::printf(
      "typing    floor, the same key events in a bare loop, one pump after each: median "
      "%.0f key events/s (min %.0f, max %.0f); every character arrived: %s; ratio %.2f "
      "(time per key event, PlayKeys over the floor)\n",
      be.Median, be.Min, be.Max, bareArrived ? "yes" : "no", Ratio(be.Median, e.Median));
  std::fflush(stdout);

  // 3. Pacing and 4. memory.
  TFullRun runs[] = {
      TFullRun({"track1", "", "Tracks=2", 93}),
      TFullRun({"track3", "/AT 3", "Tracks=4", 191}),
  };
  for (TFullRun& r : runs) {
    complete &= RunFull(r);
    if (!r.Done) continue;
    const TRunCase& k = r.Case;
    const long pausesMs = k.PauseTicks * 100L;
    std::printf(
        "pacing    %-6s %-6s first key to starting Enter %ld ms, pauses %ld ms "
        "(%d ticks): ratio %.3f, %+ld ms; whole run %lu ms\n",
        k.Name, k.Switches[0] ? k.Switches : "(none)", r.ScriptMs, pausesMs, k.PauseTicks,
        static_cast<double>(r.ScriptMs) / pausesMs, r.ScriptMs - pausesMs,
        static_cast<unsigned long>(r.RunMs));
    std::fflush(stdout);
  }
  TSpread t = SpreadOf(MeasureTicks(30));
  std::printf("tick      Sleep(100) + one pump: median %.1f ms (min %.1f, max %.1f, %zu ticks)\n",
              t.Median, t.Min, t.Max, t.Count);

  std::printf(
      "cost      Ombravel.exe %ld bytes, mpeg2repair.exe %ld bytes (as built, this "
      "folder)\n",
      FileSize(bin + "Ombravel.exe"), FileSize(bin + "mpeg2repair.exe"));
  for (const TFullRun& r : runs) {
    if (!r.Done) continue;
    if (!r.Memory.Read) {
      std::printf("memory    %-6s run: the counters could not be read\n", r.Case.Name);
      complete = false;
      continue;
    }
    std::printf(
        "memory    %-6s run, Ombravel.exe read every 20 ms: peak working set %.1f MiB, "
        "peak private bytes (pagefile usage) %.1f MiB\n",
        r.Case.Name, MiB(r.Memory.PeakWorkingSet), MiB(r.Memory.PeakPrivate));
    if (bareMemory.Read)
      std::printf(
          "memory    %-6s run against the bare window program: working set ratio %.2f, "
          "private bytes ratio %.2f\n",
          r.Case.Name, Ratio(MiB(r.Memory.PeakWorkingSet), MiB(bareMemory.PeakWorkingSet)),
          Ratio(MiB(r.Memory.PeakPrivate), MiB(bareMemory.PeakPrivate)));
  }
  if (bareMemory.Read) {
    std::printf(
        "memory    floor, bare window program until its line was written: peak working "
        "set %.1f MiB, peak private bytes (pagefile usage) %.1f MiB\n",
        MiB(bareMemory.PeakWorkingSet), MiB(bareMemory.PeakPrivate));
  } else {
    std::printf("memory    floor: the bare window program's counters could not be read\n");
    complete = false;
  }
  std::fflush(stdout);
  return complete ? 0 : 1;
}

// --- The window, for a screenshot -------------------------------------------------------------

void PrintRect(const char* what, const RECT& rc) {
  std::printf("%-8s left %ld top %ld, %ld x %ld\n", what, rc.left, rc.top, rc.right - rc.left,
              rc.bottom - rc.top);
}

// Ombravel's window, its client area and its controls, as the window reports them.
void PrintWindowLayout(HWND main) {
  RECT rc, client;
  GetWindowRect(main, &rc);
  GetClientRect(main, &client);
  POINT origin = {0, 0};
  ClientToScreen(main, &origin);
  PrintRect("window", rc);
  std::printf("client   at screen %ld,%ld, %ld x %ld\n", origin.x, origin.y, client.right,
              client.bottom);
  HWND memo = FindWindowExA(main, nullptr, "EDIT", nullptr);
  HWND panel = FindWindowExA(main, nullptr, "TPanel", nullptr);
  HWND button = panel ? FindWindowExA(panel, nullptr, "BUTTON", nullptr) : nullptr;
  if (memo) PrintRect("Memo1", ChildRect(memo));
  if (panel) PrintRect("Panel1", ChildRect(panel));
  if (button) {
    PrintRect("Button1", ChildRect(button));
    std::printf("Button1  caption \"%s\" (in Panel1)\n", WindowText(button).c_str());
  }
  std::printf("caption  \"%s\"\n", WindowText(main).c_str());
  // The place on the screen the picture is cut to: the client area (no window manager draws
  // a frame under Xvfb).
  std::printf("crop %ldx%ld+%ld+%ld\n", client.right, client.bottom, origin.x, origin.y);
}

int WindowShot(const std::string& doneFlag) {
  TStage stage("bench-window");
  // The stand-in works long enough for the picture to be taken while Ombravel monitors it.
  stage.ToolSettings("PidMs=800\r\nWorkMs=8000\r\nTracks=1\r\n");
  stage.Write("in.mpg", "MPEG-2 stand-in input");
  bool toolMoved = false, shown = false;
  TRunOptions options;
  options.OnTick = [&](TRunContext& ctx) {
    // The stand-in opens over Ombravel's window; move it below, without activating it, so
    // the picture shows Ombravel. Its keyboard focus stays where the run put it.
    HWND tool = FindWindowA(nullptr, "MPEG2Repair");
    if (tool && !toolMoved)
      toolMoved = SetWindowPos(tool, nullptr, 120, 400, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
    if (shown || !Contains(stage.LogMessages(), "Monitoring mpeg2repair")) return;
    HWND main = ctx.MainWindow();
    if (!main) return;
    shown = true;
    PrintWindowLayout(main);
    std::printf("SHOT-READY\n");
    std::fflush(stdout);
    for (int waited = 0; waited < 30000; waited += 50) {
      if (GetFileAttributesA(doneFlag.c_str()) != INVALID_FILE_ATTRIBUTES) break;
      Sleep(50);
    }
  };
  TRunResult run = RunOmbravel(
      stage, "/SAT \"" + stage.Path("in.mpg") + "\" \"" + stage.Path("out.mpg") + "\"", options);
  std::printf("run      exit status %lu, %lu ms, stand-in moved: %s\n", run.ExitCode,
              static_cast<unsigned long>(run.ElapsedMs), toolMoved ? "yes" : "no");
  std::printf("log     ");
  for (const std::string& m : stage.LogMessages()) std::printf(" [%s]", m.c_str());
  std::printf("\n");
  return shown && !run.TimedOut ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--window") return WindowShot(argv[2]);
  if (argc != 1) {
    std::printf("usage: ombravel_bench [--window DONE-FLAG-FILE]\n");
    return 2;
  }
  return Benchmark();
}
