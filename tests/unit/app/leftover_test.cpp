// What a run leaves of mpeg2repair: under /BATCH nothing, however the run ends; without it, the
// tool stays as it is for the user to see.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "app/jobsettings.h"
#include "app/runjob.h"
#include "fakehost.h"
#include "rtl/errors.h"

namespace {

using TStrings = std::vector<std::string>;

const char* const EndedLine = "log mpeg2repair was ended, so that the next run can start.";

// An mpeg2repair that comes up, finishes on the first poll, and closes on nothing: neither
// Alt+F4 nor WM_CLOSE ends it unless ClosesOnRequest.
struct TStayingToolHost : TFakeHost {
  explicit TStayingToolHost(std::vector<std::string> args) : TFakeHost(std::move(args)) {
    Files = {"in", "C:\\Tools\\mpeg2repair.exe"};
    Windows = {"Ombravel"};
    Tool.OnCloseMain = [this] {
      if (ClosesOnRequest) Tool.Ended = true;
    };
    OnPause = [this](TFakeHost& h) {
      if (!h.Only("launch ").empty() && ShowsMainWindow) h.Windows.insert("MPEG2Repair");
      if (!h.Only("log Monitoring").empty() && Finishes) h.Windows.insert("Status:");
    };
  }
  void LogActivity(const std::string& msg) override {
    TFakeHost::LogActivity(msg);
    if (msg == FailAt) throw MakeInOutError(5);
  }
  // What /BATCH writes to standard output is no part of the clean-up: it is left out.
  void WriteStdOut(const std::string&) override {}
  // The calls from the last one equal to call on.
  TStrings FromLast(const std::string& call) const {
    auto at = std::find(Calls.rbegin(), Calls.rend(), call);
    return at == Calls.rend() ? TStrings{} : TStrings(at.base() - 1, Calls.end());
  }

  bool ShowsMainWindow = true;
  bool Finishes = true;
  bool ClosesOnRequest = false;
  std::string FailAt;
};

class LeftoverToolTest : public ::testing::Test {
protected:
  void SetUp() override { JobSettings = TJobSettings(); }
};

TEST_F(LeftoverToolTest, BatchEndsTheToolItLeavesOnEveryKindOfEnd) {
  const TStrings ended = {"close-tool", "pause 20", "terminate-tool", EndedLine};
  const struct {
    const char* Name;
    std::function<void(TStayingToolHost&)> Setup;
    TExitStatus Status;
    std::string From;   // the last call before the end of the run
    TStrings BatchEnd;  // what /BATCH adds after From, before "Program Ended"
  } cases[] = {
      {"finished, refuses to close", nullptr, ExitCompleted,
       "log failed to terminate mpeg2repair within 2 seconds.", ended},
      {"keys withheld",
       [](TStayingToolHost& h) {
         h.Foreground = [](TFakeHost&, std::string& title) {
           title = "Thief";
           return false;
         };
       },
       ExitStartFailed, "log No more keys were sent.", ended},
      {"no main window", [](TStayingToolHost& h) { h.ShowsMainWindow = false; }, ExitStartFailed,
       "log Failed to activate mpeg2repair.exe", ended},
      {"aborted during the wait",
       [](TStayingToolHost& h) {
         h.Finishes = false;
         h.OnPause = [](TFakeHost& f) {
           if (!f.Only("launch ").empty()) f.Windows.insert("MPEG2Repair");
           if (!f.Only("log Monitoring").empty()) f.Abort = 1;
         };
       },
       ExitAborted, "activate-tool Status: none", ended},
      {"time allowed ran out: already ended",
       [](TStayingToolHost& h) { h.Finishes = false; },
       ExitToolFailed,
       "log mpeg2repair did not finish within 1 seconds.",
       {}},
      {"the tool ended by itself",
       [](TStayingToolHost& h) {
         h.Finishes = false;
         h.OnPause = [](TFakeHost& f) {
           if (!f.Only("launch ").empty()) f.Windows.insert("MPEG2Repair");
           if (!f.Only("log Monitoring").empty()) f.Tool.Ended = true;
         };
       },
       ExitToolFailed,
       "log mpeg2repair ended without reporting completion (exit code 0).",
       {}},
      // Nothing was launched: nothing to close, and another program's mpeg2repair stays.
      {"launch failed",
       [](TStayingToolHost& h) { h.Tool.LaunchFails = true; },
       ExitStartFailed,
       "log mpeg2repair.exe could not be started: no text for this error (error 0).",
       {}},
      {"another mpeg2repair runs",
       [](TStayingToolHost& h) { h.Tool.OthersRunning = true; },
       ExitStartFailed,
       "log mpeg2repair window already open.  All instances must be closed before starting.",
       {}},
      // Alt+F4 is not enough; the clean-up's WM_CLOSE is.
      {"closes on the clean-up's request",
       [](TStayingToolHost& h) { h.ClosesOnRequest = true; },
       ExitCompleted,
       "log failed to terminate mpeg2repair within 2 seconds.",
       {"close-tool", "pause 20"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::map<bool, TStrings> calls;
    for (bool batch : {true, false}) {
      JobSettings = TJobSettings();
      std::vector<std::string> args = {"/SAT", "in", "out"};
      if (std::string(c.Name).rfind("time allowed", 0) == 0)
        args.insert(args.begin(), {"/TIMEOUT", "1"});
      if (batch) args.insert(args.begin(), "/BATCH");
      TStayingToolHost host(args);
      if (c.Setup) c.Setup(host);
      EXPECT_EQ(RunJob(host), c.Status) << (batch ? "/BATCH" : "");
      calls[batch] = host.Calls;
      if (!batch) break;
      TStrings expected = {c.From};
      expected.insert(expected.end(), c.BatchEnd.begin(), c.BatchEnd.end());
      expected.insert(expected.end(), {"log Exit status " + std::to_string(c.Status) + ": " +
                                           ExitStatusMeaning(c.Status) + ".",
                                       "log Program Ended", "close"});
      EXPECT_EQ(host.FromLast(c.From), expected);
    }
    // Without /BATCH the run is the same but for the clean-up: the tool is left running.
    TStrings withoutCleanUp = calls[true];
    for (const std::string& call : c.BatchEnd) {
      auto at = std::find(withoutCleanUp.rbegin(), withoutCleanUp.rend(), call);
      ASSERT_NE(at, withoutCleanUp.rend());
      withoutCleanUp.erase(at.base() - 1);
    }
    auto cleanUpFree = [](TStrings calls) {
      calls.erase(std::remove_if(calls.begin(), calls.end(),
                                 [](const std::string& s) {
                                   return s == "message" || s == "give-turn" || s.rfind("log ", 0) == 0;
                                 }),
                  calls.end());
      return calls;
    };
    EXPECT_EQ(cleanUpFree(calls[false]), cleanUpFree(withoutCleanUp));
  }
}

// An error that leaves a /BATCH run is logged, and the tool is ended before the window closes.
TEST_F(LeftoverToolTest, BatchEndsTheToolAfterAnEscapedError) {
  TStayingToolHost host({"/BATCH", "/SAT", "in", "out"});
  host.FailAt = "Monitoring mpeg2repair";
  EXPECT_EQ(RunJob(host), ExitError);
  EXPECT_EQ(host.FromLast("log Monitoring mpeg2repair"),
            (TStrings{"log Monitoring mpeg2repair", "log File access denied.", "close-tool",
                      "pause 20", "terminate-tool", EndedLine,
                      "log Exit status 4: an error stopped the run.", "close"}));

  JobSettings = TJobSettings();
  TStayingToolHost box({"/SAT", "in", "out"});
  box.FailAt = "Monitoring mpeg2repair";
  EXPECT_THROW(RunJob(box), EInOutError);
  EXPECT_EQ(box.Only("close-tool").size() + box.Only("terminate-tool").size(), 0u);
}

// The log that refuses the clean-up's line: the tool is ended all the same, and the error
// ends the run as any other.
TEST_F(LeftoverToolTest, BatchEndsTheToolWhenTheLogRefusesItsLine) {
  TStayingToolHost host({"/BATCH", "/SAT", "in", "out"});
  host.FailAt = "mpeg2repair was ended, so that the next run can start.";
  EXPECT_EQ(RunJob(host), ExitError);
  EXPECT_EQ(host.FromLast("terminate-tool"),
            (TStrings{"terminate-tool", EndedLine, "log File access denied.",
                      "log Exit status 4: an error stopped the run.", "close"}));
}

}  // namespace
