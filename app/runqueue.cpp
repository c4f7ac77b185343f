#include "app/runqueue.h"

#include <exception>

namespace {

// The queue's lines are the run's first; a log that refuses them will refuse the run's own
// lines too, and the run reports that in its usual way.
void TryLog(const std::function<void(const std::string&)>& log, const std::string& line) {
  try {
    log(line);
  } catch (const std::exception&) {
  }
}

// What a take came to: true when the lock is this run's, with the line that says how.
bool Taken(TDesktopLock::TTake take, const std::function<void(const std::string&)>& log) {
  switch (take) {
    case TDesktopLock::TTake::Taken: return true;
    case TDesktopLock::TTake::Abandoned: TryLog(log, AbandonedLine); return true;
    case TDesktopLock::TTake::Held:
    case TDesktopLock::TTake::Failed: break;
  }
  TryLog(log,
         "The lock that queues Ombravel runs on this desktop could not be had; this run "
         "does not wait for others.");
  return false;
}

}  // namespace

bool TakeDesktopTurn(TDesktopLock& lock, const std::function<void(const std::string&)>& log) {
  TDesktopLock::TTake take = lock.TryTake();
  if (take == TDesktopLock::TTake::Held) {
    TryLog(log, WaitingLine);
    take = lock.WaitTake();
  }
  return Taken(take, log);
}

bool TakeDesktopTurnAgain(TDesktopLock& lock, const std::function<void(const std::string&)>& log,
                          const std::function<void()>& pause) {
  TDesktopLock::TTake take = lock.TryTake();
  if (take == TDesktopLock::TTake::Held) {
    TryLog(log, WaitingLine);
    do {
      pause();
      take = lock.TryTake();
    } while (take == TDesktopLock::TTake::Held);
  }
  return Taken(take, log);
}

TExitStatus RunThenGiveTurn(TDesktopLock& lock, const std::function<TExitStatus()>& run) {
  struct TGiveTurn {
    TDesktopLock& Lock;
    ~TGiveTurn() { Lock.Give(); }
  } giveTurn{lock};
  return run();
}
