#pragma once
// The desktop's lock as a mutex of the session's namespace.
#include <windows.h>

#include "app/runqueue.h"

class TDesktopMutex : public TDesktopLock {
public:
  TDesktopMutex() = default;
  TDesktopMutex(const TDesktopMutex&) = delete;
  TDesktopMutex& operator=(const TDesktopMutex&) = delete;
  ~TDesktopMutex() override;
  TTake TryTake() override;
  TTake WaitTake() override;
  void Give() override;

private:
  TTake Take(DWORD timeoutMs);
  HANDLE FMutex = nullptr;
  bool FHeld = false;
};

// The lock of this process's run.
TDesktopMutex& DesktopLock();
