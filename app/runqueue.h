#pragma once
// One run at a time on a desktop: a run takes the desktop's lock before it opens its window and
// holds it to its end. A run that finds the lock held waits for it without a window, so that
// nothing of its own can take the foreground from the run that is typing.
#include <functional>
#include <string>

#include "app/exitstatus.h"

// The lock shared by the runs of one desktop session.
struct TDesktopLock {
  enum class TTake {
    Taken,      // this run holds it now
    Held,       // another run holds it (only from TryTake)
    Abandoned,  // taken, after a run that ended without giving it back
    Failed,     // the lock could not be had at all
  };
  virtual ~TDesktopLock() = default;
  // Takes the lock if it is free, without waiting.
  virtual TTake TryTake() = 0;
  // Waits as long as it takes for the lock; never answers Held.
  virtual TTake WaitTake() = 0;
  // Gives the lock back if this run holds it; nothing otherwise.
  virtual void Give() = 0;
};

constexpr const char* WaitingLine = "Waiting for the Ombravel run already working on this desktop.";
constexpr const char* AbandonedLine =
    "The previous Ombravel run on this desktop ended without finishing.";

// Takes the lock for this run, waiting behind the run that holds it. log receives the lines
// that tell why the run waits or what it found; an error of log does not stop the run. False
// when the lock could not be had: the run then goes on unqueued, as the line logged says.
bool TakeDesktopTurn(TDesktopLock& lock, const std::function<void(const std::string&)>& log);

// Takes the lock again for a run that gave it back while its window waited for its first
// activation: as TakeDesktopTurn, but the wait behind another run is a look every pause(), so
// that the window, which exists by now, stays alive.
bool TakeDesktopTurnAgain(TDesktopLock& lock, const std::function<void(const std::string&)>& log,
                          const std::function<void()>& pause);

// Runs run and gives the lock back as soon as it is over: when it returns and when an error
// leaves it, before anyone shows that error.
TExitStatus RunThenGiveTurn(TDesktopLock& lock, const std::function<TExitStatus()>& run);
