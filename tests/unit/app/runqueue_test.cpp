// One run at a time on a desktop: when a run waits, what it logs, and that the desktop is given
// back however the run ends.
#include "app/runqueue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/jobsettings.h"
#include "app/runjob.h"
#include "app/runstart.h"
#include "fakehost.h"
#include "rtl/errors.h"
#include "toolhost.h"

namespace {

using TStrings = std::vector<std::string>;
using TTake = TDesktopLock::TTake;

// A lock that answers from preset values and notes its calls in order. It involves no second run
// and does not block: WaitTake returns WaitAnswer at once, so a "wait" in Calls is the only sign
// that a run would have waited.
struct TFakeLock : TDesktopLock {
  TTake TryAnswer = TTake::Taken;
  TTake WaitAnswer = TTake::Taken;
  TStrings Calls;
  bool Held = false;
  TTake Answer(const char* call, TTake answer) {
    Calls.push_back(call);
    // Abandoned counts as held: the earlier holder went without giving the lock back, but the
    // taker has it now and must give it. Held and Failed both leave the flag false.
    Held = answer == TTake::Taken || answer == TTake::Abandoned;
    return answer;
  }
  TTake TryTake() override { return Answer("try", TryAnswer); }
  TTake WaitTake() override { return Answer("wait", WaitAnswer); }
  void Give() override {
    // Giving a lock that is not held is noted under a name of its own, so a test can see that the
    // turn had already gone.
    Calls.push_back(Held ? "give" : "give (not held)");
    Held = false;
  }
};

// Expected wherever the lock answers Failed, at the first try or after a wait. The caller then
// gets false: it has no turn.
const std::string UnqueuedLine =
    "The lock that queues Ombravel runs on this desktop could not be had; this run does not "
    "wait for others.";

TEST(DesktopTurn, WaitsOnlyWhenAnotherRunHoldsTheDesktop) {
  const struct {
    const char* Name;
    // Wait matters only when Try is Held. In the other rows it is a filler, and the missing "wait"
    // in Calls shows that it was not asked for.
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
      {"no lock", TTake::Failed, TTake::Taken, false, {"try"}, {UnqueuedLine}},
      {"held, then no lock",
       TTake::Held,
       TTake::Failed,
       false,
       {"try", "wait"},
       {WaitingLine, UnqueuedLine}},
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

// A run that gave the turn back while its window waited to be activated takes it again with its
// window up: it looks once a pause while another run holds it, and never waits unseen.
TEST(DesktopTurn, TakenAgainWithALookEveryPause) {
  const struct {
    const char* Name;
    std::vector<TTake> Tries;  // the answers to each look
    bool Holds;
    int Pauses;
    TStrings Lines;
  } cases[] = {
      {"free", {TTake::Taken}, true, 0, {}},
      {"held for two looks", {TTake::Held, TTake::Held, TTake::Taken}, true, 2, {WaitingLine}},
      {"held, then abandoned",
       {TTake::Held, TTake::Abandoned},
       true,
       1,
       {WaitingLine, AbandonedLine}},
      {"held, then no lock", {TTake::Held, TTake::Failed}, false, 1, {WaitingLine, UnqueuedLine}},
      {"no lock", {TTake::Failed}, false, 0, {UnqueuedLine}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeLock lock;
    size_t look = 0;
    // The first look gets the first answer; later answers are put in by the pause callback below,
    // since the lock is looked at again after each pause.
    lock.TryAnswer = c.Tries[look];
    TStrings lines;
    int pauses = 0;
    EXPECT_EQ(TakeDesktopTurnAgain(
                  lock, [&](const std::string& l) { lines.push_back(l); },
                  [&] {
                    ++pauses;
                    // For Held, Held, Taken the first pause moves look to 1 (Held) and the second
                    // to 2 (Taken), giving two pauses and three tries. The min repeats the last
                    // answer if there are more pauses than expected, instead of reading past the
                    // end.
                    lock.TryAnswer = c.Tries[std::min(++look, c.Tries.size() - 1)];
                  }),
              c.Holds);
    EXPECT_EQ(pauses, c.Pauses);
    // One "try" for each answer and no "wait": the call that blocks must not be used here. The
    // waiting line is still logged just once, however many looks find the lock held.
    EXPECT_EQ(lock.Calls, TStrings(c.Tries.size(), "try"));
    EXPECT_EQ(lines, c.Lines);
  }
}

TEST(DesktopTurn, ALogThatRefusesTheLinesDoesNotStopTheWait) {
  TFakeLock lock;
  lock.TryAnswer = TTake::Held;
  lock.WaitAnswer = TTake::Abandoned;
  int tries = 0;
  // Each line offered to the log throws. Two tries mean that the refused waiting line did not keep
  // the abandoned line from being offered, and the result is still true because the lock was had.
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
    // Compared only when the run returns; a row that escapes has no status to compare.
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
    // The refused row has no input file. The others get one, so they come as far as starting the
    // tool, where the launch or the log fails.
    if (c.Status != ExitRefused) host.Files = {"in"};
    host.Tool.LaunchFails = true;
    // This host does not pass its own give-turn calls to the lock, so the single "give" expected
    // below can only come from RunThenGiveTurn, whether RunJob returns or throws.
    auto run = [&] { return RunThenGiveTurn(lock, [&] { return RunJob(host); }); };
    if (c.Escapes) {
      // Whoever catches the error (the window shows it in a box) finds the desktop given back.
      try {
        run();
        ADD_FAILURE() << "the error did not escape";
      } catch (const EInOutError&) {
        // Looked at inside the handler, because the turn must be gone by the time the caller holds
        // the error and can put up a box.
        EXPECT_EQ(lock.Calls.back(), "give");
      }
    } else {
      EXPECT_EQ(run(), c.Status);
    }
    EXPECT_EQ(lock.Calls, (TStrings{"try", "give"}));
    EXPECT_FALSE(lock.Held);
  }
}

// A run whose host gives the desktop's turn to the lock, and notes at each box whether the
// lock was still held.
struct TTurnHost : TToolHost {
  TTurnHost(std::vector<std::string> args, TFakeLock& lock)
      : TToolHost(std::move(args)), Lock(lock) {}
  void GiveDesktopTurn() override {
    TToolHost::GiveDesktopTurn();
    Lock.Give();
  }
  void ShowMessage(const std::string& text) override {
    TToolHost::ShowMessage(text);
    HeldAtBox.push_back(Lock.Held);
  }
  // A reference, so the lock must outlive the host; the tests declare it first.
  TFakeLock& Lock;
  std::vector<bool> HeldAtBox;
};

// Each row stops the run in a different place without /BATCH, and each must end in exactly one
// box. A new way to end with a box needs a row here.
TEST_F(DesktopTurnRun, GivenBackBeforeEveryBoxThatWaitsForAPerson) {
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::function<void(TTurnHost&)> Setup;
    TExitStatus Status;
  } cases[] = {
      {"usage text", {}, [](TTurnHost&) {}, ExitRefused},
      {"input missing", {"/SAT", "gone", "out"}, [](TTurnHost&) {}, ExitRefused},
      {"desktop locked",
       {"/SAT", "in", "out"},
       [](TTurnHost& h) { h.Screen.InputDesktop = [](int) { return std::string("Winlogon"); }; },
       ExitDesktopUnusable},
      {"another mpeg2repair",
       {"/SAT", "in", "out"},
       [](TTurnHost& h) { h.Tool.OthersRunning = true; },
       ExitStartFailed},
      {"launch failed",
       {"/SAT", "in", "out"},
       [](TTurnHost& h) { h.Tool.LaunchFails = true; },
       ExitStartFailed},
      {"window never came",
       {"/SAT", "in", "out"},
       [](TTurnHost& h) { h.OnPause = nullptr; },
       ExitStartFailed},
      {"keys withheld",
       {"/SAT", "in", "out"},
       [](TTurnHost& h) {
         h.Foreground = [](TFakeHost&, std::string& title) {
           title = "Notepad";
           return false;
         };
       },
       ExitStartFailed},
      {"mpeg2repair ended",
       {"/SAT", "in", "out"},
       [](TTurnHost& h) {
         h.OnPause = [](TFakeHost& f) {
           // The window must come up after the launch and the tool must end only once monitoring
           // has begun; ending it sooner would test a failed start instead.
           if (!f.Only("launch ").empty()) f.Windows.insert("MPEG2Repair");
           if (!f.Only("log Monitoring").empty()) f.Tool.Ended = true;
         };
       },
       ExitToolFailed},
      {"time allowed ran out",
       {"/SAT", "/TIMEOUT", "2", "in", "out"},
       [](TTurnHost& h) {
         // The window appears but this hook does nothing more to finish the job, so monitoring
         // goes on until the two allowed by /TIMEOUT are used up.
         h.OnPause = [](TFakeHost& f) {
           if (!f.Only("launch ").empty()) f.Windows.insert("MPEG2Repair");
         };
       },
       ExitToolFailed},
      {"no output file",
       {"/SAT", "in", "out"},
       [](TTurnHost& h) { h.ToolWritesFiles = false; },
       ExitToolFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    JobSettings = TJobSettings();
    TFakeLock lock;
    ASSERT_TRUE(TakeDesktopTurn(lock, [](const std::string&) {}));
    TTurnHost host(c.Args, lock);
    c.Setup(host);
    EXPECT_EQ(RunThenGiveTurn(lock, [&] { return RunJob(host); }), c.Status);
    ASSERT_EQ(host.Messages.size(), 1u);
    // The turn went before the box, and the end found it given already.
    EXPECT_EQ(host.HeldAtBox, std::vector<bool>{false});
    const auto box = std::find(host.Calls.begin(), host.Calls.end(), "message");
    ASSERT_NE(box, host.Calls.begin());
    // The turn must go in the call right before the box, with nothing in between.
    EXPECT_EQ(*(box - 1), "give-turn");
    // RunThenGiveTurn gives the turn at the end even if RunJob already did, so Give has to bear a
    // second call.
    EXPECT_EQ(lock.Calls, (TStrings{"try", "give", "give (not held)"}));
  }
}

TEST_F(DesktopTurnRun, UnderBatchTheTurnGoesWhenTheRunEnds) {
  TFakeLock lock;
  ASSERT_TRUE(TakeDesktopTurn(lock, [](const std::string&) {}));
  TTurnHost host({"/BATCH", "/SAT", "gone", "out"}, lock);
  EXPECT_EQ(RunThenGiveTurn(lock, [&] { return RunJob(host); }), ExitRefused);
  EXPECT_TRUE(host.Messages.empty());
  // With no box to wait at, RunJob keeps the turn to the end, and the one "give" comes from
  // RunThenGiveTurn.
  EXPECT_TRUE(host.Only("give-turn").empty());
  EXPECT_EQ(lock.Calls, (TStrings{"try", "give"}));
}

TEST(RunStart, BatchStartsWhenShownOthersOnTheFirstActivation) {
  // Events: S shown, A activated, I activated while minimised, N a change while inactive.
  const struct {
    bool Batch;
    const char* Events;
    // "SIA" gives 001 because activation while minimised does not start the run, and "SAA" gives
    // 010 because a run starts just once. Under /BATCH, "AS" gives 10: an activation that comes
    // before the window is shown starts that run too.
    const char* Starts;  // for each event, 1 when the run starts there
  } cases[] = {
      {false, "SA", "01"}, {false, "SNA", "001"}, {false, "SIA", "001"}, {false, "SAA", "010"},
      {false, "S", "0"},   {false, "AS", "10"},   {true, "S", "1"},      {true, "SA", "10"},
      {true, "AS", "10"},  {true, "SIN", "100"},  {true, "SS", "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Batch ? "/BATCH " : "") + c.Events);
    // One object takes the whole sequence, since it has to remember that the run has started; a
    // fresh one for each event would start again at the second S of "SS".
    TRunStart start(c.Batch);
    std::string starts;
    for (const char* e = c.Events; *e; ++e) {
      bool now = false;
      switch (*e) {
        case 'S': now = start.Shown(); break;
        case 'A': now = start.Activated(true, false); break;
        case 'I': now = start.Activated(true, true); break;
        case 'N': now = start.Activated(false, false); break;
      }
      starts += now ? '1' : '0';
    }
    EXPECT_EQ(starts, c.Starts);
  }
}

}  // namespace
