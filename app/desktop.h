#pragma once
// The desktop the keys go to: whether this session has one, whether it takes input now, and
// keeping the machine awake during a run. The program's own (desktop_win32.cpp) asks the
// system; the tests give a fake.
#include <cstdint>
#include <optional>
#include <string>

struct TDesktop {
  virtual ~TDesktop() = default;
  // The session this process runs in; nothing when the system cannot tell.
  virtual std::optional<uint32_t> SessionId() = 0;
  // Whether the process's window station is visible (WSF_VISIBLE); nothing when unknown.
  virtual std::optional<bool> WindowStationVisible() = 0;
  // Whether the session is connected (WTSActive); nothing when the query fails.
  virtual std::optional<bool> SessionConnected() = 0;
  // The name of the desktop that takes input now; nothing when it cannot be opened.
  virtual std::optional<std::string> InputDesktopName() = 0;
  virtual bool ScreenSaverRunning() = 0;
  // Whether a window of this process is in front.
  virtual bool OwnWindowInFront() = 0;
  // Whether a mouse button is held down.
  virtual bool MouseButtonDown() = 0;
  // On: asks the system to keep itself and the display on until it is given back (off).
  virtual void KeepAwake(bool on) = 0;
};

// Why keys cannot be typed, in the order they are looked for.
enum class TDesktopProblem { None, NoDesktop, Disconnected, Locked, ScreenSaver };

// One look at the desktop. An answer the system could not give counts as a usable desktop.
TDesktopProblem LookAtDesktop(TDesktop& desktop);
// The look, taking only a locked desktop as the answer (for the wait that lets a passing
// secure screen go).
bool InputDesktopLocked(TDesktop& desktop);
// The line that says what problem is; empty for None.
std::string DesktopProblemText(TDesktopProblem problem);

// Keeps the machine awake from its making to its end, whichever way that comes.
class TKeepAwake {
public:
  explicit TKeepAwake(TDesktop& desktop) : FDesktop(desktop) { FDesktop.KeepAwake(true); }
  ~TKeepAwake() { FDesktop.KeepAwake(false); }
  TKeepAwake(const TKeepAwake&) = delete;
  TKeepAwake& operator=(const TKeepAwake&) = delete;

private:
  TDesktop& FDesktop;
};
