// The desktop's lock as a real mutex: held by one run at a time, free again when given back,
// and abandoned by a holder that ended without giving it back.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/runqueue_win32.h"

namespace {

using TTake = TDesktopLock::TTake;

// What TryTake answers on a thread of its own (the mutex belongs to the thread that takes it).
// The lock is given back before the thread ends, unless keep: then the thread ends as a killed
// run would, holding it.
TTake TryOnAnotherThread(bool keep = false) {
  struct TTry {
    bool Keep;
    TTake Answer = TTake::Failed;
  } attempt{keep};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID param) -> DWORD {
        auto* a = static_cast<TTry*>(param);
        // Never destroyed when kept, so that nothing gives the lock back.
        auto* lock = new TDesktopMutex();
        a->Answer = lock->TryTake();
        if (!a->Keep) delete lock;
        return 0;
      },
      &attempt, 0, nullptr);
  if (!thread) return TTake::Failed;
  (void)WaitForSingleObject(thread, 10000);
  (void)CloseHandle(thread);
  return attempt.Answer;
}

TEST(DesktopLock, OneHolderAtATime) {
  TDesktopMutex lock;
  ASSERT_EQ(lock.TryTake(), TTake::Taken);
  EXPECT_EQ(TryOnAnotherThread(), TTake::Held);
  lock.Give();
  EXPECT_EQ(TryOnAnotherThread(), TTake::Taken);
  lock.Give();  // not held any more: nothing happens
  EXPECT_EQ(lock.TryTake(), TTake::Taken);
  lock.Give();
}

TEST(DesktopLock, AHolderThatEndedWithoutGivingItBackLeavesItAbandoned) {
  TDesktopMutex lock;
  ASSERT_EQ(lock.TryTake(), TTake::Taken);  // keeps the mutex in existence throughout
  lock.Give();
  ASSERT_EQ(TryOnAnotherThread(true), TTake::Taken);
  EXPECT_EQ(lock.WaitTake(), TTake::Abandoned);
  lock.Give();
  EXPECT_EQ(lock.TryTake(), TTake::Taken);
  lock.Give();
}

}  // namespace
