#pragma once
// What the run control needs from the window and the system. The program's own host
// (runhost_win32.cpp) maps each call to the main window, the log file and the keystroke module,
// and hands out the desktop, mpeg2repair and the wide names; the tests give a recording host.
#include <cstdint>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/repairtool.h"
#include "app/widenames.h"
#include "keys/keygate.h"

// The process's parameters as the command line splits them. Parameter 0 is the full path of
// the running executable; a parameter beyond the count reads as the empty text.
struct TParams {
  std::string ExeName;
  // In the ANSI code page, each character it lacks as "?".
  std::vector<std::string> Args;
  // The parameters as Windows has them, and whether Args holds each exactly; both empty when
  // every parameter is held exactly.
  std::vector<TWideText> WideArgs;
  std::vector<bool> ExactArgs;
  int Count() const { return static_cast<int>(Args.size()); }
  std::string Str(int index) const;
  // Whether Str(index) is the parameter itself; true beyond the count.
  bool IsExact(int index) const;
  // The parameter as Windows has it; only for one that is not exact.
  TWideText WideStr(int index) const;
};

struct TRunHost {
  virtual ~TRunHost() = default;
  virtual const TParams& Params() = 0;
  virtual void ClearView() = 0;
  virtual void LogActivity(const std::string& msg) = 0;
  virtual void PauseTicks(int32_t count) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // Gives the desktop's turn to the next run, if this run holds it. Called before a message
  // that waits for a person: nothing typed after it belongs to this run any more.
  virtual void GiveDesktopTurn() = 0;
  // A file (not a directory) exists at path.
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool ActivateWindow(const std::string& title) = 0;
  // Plays a key text with pumping after each event. With a gate, every key-down waits on it: a
  // refusal releases what the text holds and raises EKeysWithheld.
  virtual void PlayKeys(const std::string& keyText, TKeyGate* gate) = 0;
  // The desktop the keys go to.
  virtual TDesktop& Desktop() = 0;
  // mpeg2repair: its launch, its process and its windows.
  virtual TRepairTool& RepairTool() = 0;

  // Milliseconds from a fixed moment; wraps around after 49 days.
  virtual uint32_t TickCount() = 0;
  // Writes text to standard output when that is a file or a pipe; nothing otherwise.
  virtual void WriteStdOut(const std::string& text) = 0;
  virtual int32_t AbortFlag() = 0;
  virtual void CloseMainWindow() = 0;
  // Names beyond the ANSI code page, and the code page itself.
  virtual TWideNames& WideNames() = 0;
};
