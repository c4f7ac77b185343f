#include "app/runqueue_win32.h"

namespace {

constexpr const char* MutexName = "Local\\Ombravel.Desktop";

}  // namespace

TDesktopMutex::~TDesktopMutex() {
  Give();
  if (FMutex) (void)CloseHandle(FMutex);
}

TDesktopLock::TTake TDesktopMutex::Take(DWORD timeoutMs) {
  if (FHeld) return TTake::Taken;
  if (!FMutex) FMutex = CreateMutexA(nullptr, FALSE, MutexName);
  if (!FMutex) return TTake::Failed;
  switch (WaitForSingleObject(FMutex, timeoutMs)) {
    case WAIT_OBJECT_0: FHeld = true; return TTake::Taken;
    case WAIT_ABANDONED: FHeld = true; return TTake::Abandoned;
    case WAIT_TIMEOUT: return TTake::Held;
    default: return TTake::Failed;
  }
}

TDesktopLock::TTake TDesktopMutex::TryTake() {
  return Take(0);
}

TDesktopLock::TTake TDesktopMutex::WaitTake() {
  return Take(INFINITE);
}

void TDesktopMutex::Give() {
  if (!FHeld) return;
  FHeld = false;
  // A run waiting for this turn shows its window only now, long after it was started, and its
  // run starts when that window first comes to the front. The system lets it come forward only
  // where the foreground process allows it, which this run may well be.
  (void)AllowSetForegroundWindow(ASFW_ANY);
  // Only the thread that took it can give it back, and this program takes and gives on its one
  // thread: a failure leaves nothing to do but the system's release when the process ends.
  (void)ReleaseMutex(FMutex);
}

TDesktopMutex& DesktopLock() {
  static TDesktopMutex lock;
  return lock;
}
