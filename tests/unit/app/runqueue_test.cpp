// One run at a time on a desktop: when a run waits, what it logs, and that the desktop is given
// back however the run ends.
#include "app/runqueue.h"

#include <gtest/gtest.h>

#include "app/jobsettings.h"
#include "app/runjob.h"
#include "fakehost.h"
#include "rtl/errors.h"

namespace {

using TStrings = std::vector<std::string>;
using TTake = TDesktopLock::TTake;

struct TFakeLock : TDesktopLock {
  TTake TryAnswer = TTake::Taken;
  TTake WaitAnswer = TTake::Taken;
  TStrings Calls;
  bool Held = false;
  TTake Answer(const char* call, TTake answer) {
    Calls.push_back(call);
    Held = answer == TTake::Taken || answer == TTake::Abandoned;
    return answer;
  }
  TTake TryTake() override { return Answer("try", TryAnswer); }
  TTake WaitTake() override { return Answer("wait", WaitAnswer); }
  void Give() override {
    Calls.push_back(Held ? "give" : "give (not held)");
    Held = false;
  }
};

TEST(DesktopTurn, WaitsOnlyWhenAnotherRunHoldsTheDesktop) {
  const std::string unqueued =
      "The lock that queues Ombravel runs on this desktop could not be had; this run does not "
      "wait for others.";
  const struct {
    const char* Name;
    TTake Try, Wait;
    bool Holds;
    TStrings Calls, Lines;
  } cases[] = {
      {"free", TTake::Taken, TTake::Taken, true, {"try"}, {}},
      {"held, then freed", TTake::Held, TTake::Taken, true, {"try", "wait"}, {WaitingLine}},
      {"abandoned", TTake::Abandoned, TTake::Taken, true, {"try"}, {AbandonedLine}},
      {"held, then abandoned",
       TTake::Held,
       TTake::Abandoned,
       true,
       {"try", "wait"},
       {WaitingLine, AbandonedLine}},
      {"no lock", TTake::Failed, TTake::Taken, false, {"try"}, {unqueued}},
      {"held, then no lock",
       TTake::Held,
       TTake::Failed,
       false,
       {"try", "wait"},
       {WaitingLine, unqueued}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeLock lock;
    lock.TryAnswer = c.Try;
    lock.WaitAnswer = c.Wait;
    TStrings lines;
    EXPECT_EQ(TakeDesktopTurn(lock, [&](const std::string& l) { lines.push_back(l); }), c.Holds);
    EXPECT_EQ(lock.Calls, c.Calls);
    EXPECT_EQ(lines, c.Lines);
  }
}

TEST(DesktopTurn, ALogThatRefusesTheLinesDoesNotStopTheWait) {
  TFakeLock lock;
  lock.TryAnswer = TTake::Held;
  lock.WaitAnswer = TTake::Abandoned;
  int tries = 0;
  EXPECT_TRUE(TakeDesktopTurn(lock, [&](const std::string&) {
    ++tries;
    throw MakeInOutError(5);
  }));
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(lock.Calls, (TStrings{"try", "wait"}));
}

class DesktopTurnRun : public ::testing::Test {
protected:
  void SetUp() override { JobSettings = TJobSettings(); }
};

// The run's host whose log throws at the line given.
struct TThrowingHost : TFakeHost {
  using TFakeHost::TFakeHost;
  std::string FailAt;
  void LogActivity(const std::string& msg) override {
    TFakeHost::LogActivity(msg);
    if (msg == FailAt) throw MakeInOutError(5);
  }
};

TEST_F(DesktopTurnRun, GivenBackOnEveryKindOfEnd) {
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::string FailAt;
    bool Escapes;
    TExitStatus Status;
  } cases[] = {
      {"refused", {"in", "out"}, "", false, ExitRefused},
      {"start failure", {"/SAT", "in", "out"}, "", false, ExitStartFailed},
      {"escaped error, box follows", {"in", "out"}, "Starting mpeg2repair", true, ExitError},
      {"escaped error under /BATCH",
       {"/BATCH", "in", "out"},
       "Starting mpeg2repair",
       false,
       ExitError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    JobSettings = TJobSettings();
    TFakeLock lock;
    ASSERT_TRUE(TakeDesktopTurn(lock, [](const std::string&) {}));
    TThrowingHost host(c.Args);
    host.FailAt = c.FailAt;
    if (c.Status != ExitRefused) host.Files = {"in"};
    host.Tool.LaunchFails = true;
    auto run = [&] { return RunThenGiveTurn(lock, [&] { return RunJob(host); }); };
    if (c.Escapes) {
      // Whoever catches the error (the window shows it in a box) finds the desktop given back.
      try {
        run();
        ADD_FAILURE() << "the error did not escape";
      } catch (const EInOutError&) {
        EXPECT_EQ(lock.Calls.back(), "give");
      }
    } else {
      EXPECT_EQ(run(), c.Status);
    }
    EXPECT_EQ(lock.Calls, (TStrings{"try", "give"}));
    EXPECT_FALSE(lock.Held);
  }
}

}  // namespace
