// mpeg2repair left running by an earlier run that ended without finishing: how a run tells such
// an orphan from an mpeg2repair that no run launched or that a living run drives, what it does
// with it with and without /BATCH, and how each run keeps the record that tells.
#include "app/orphans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>

#include "app/jobsettings.h"
#include "app/runjob.h"
#include "rtl/errors.h"
#include "toolhost.h"

namespace {

using TStrings = std::vector<std::string>;

// The texts are compared as whole log entries or whole box texts. A box about an orphan holds this
// one and the next joined by "\r", while a refused /BATCH run must log this one as an entry by
// itself.
const std::string AlreadyOpen =
    "mpeg2repair window already open.  All instances must be closed before starting.";
const std::string LeftByEarlierRun =
    "It was left running by an earlier Ombravel run that ended without finishing.";
const std::string OrphanEnded =
    "mpeg2repair left running by an earlier run that ended without finishing was ended.";

// The earlier run: its mpeg2repair and itself, as it recorded them.
constexpr TProcessKey EarlierTool{800, 8000};
// The first number is the process id, the second tells apart processes that get the same id in
// turn. So {800, 9000} is not EarlierTool and {500, 9000} is not EarlierRun, though the ids agree.
constexpr TProcessKey EarlierRun{500, 5000};

// A run in session 1 whose mpeg2repair comes up and finishes, and an earlier run's record.
struct TOrphanHost : TToolHost {
  explicit TOrphanHost(std::vector<std::string> args) : TToolHost(std::move(args)) {
    // The record alone makes no orphan: it names the tool first and its launcher second, and a
    // case must still put EarlierTool among the running tools. That tool then counts as an orphan
    // as long as EarlierRun is not listed as a process.
    Tool.Record = TLaunchRecord{EarlierTool, EarlierRun};
  }
};

class OrphanTest : public ::testing::Test {
protected:
  // JobSettings is global and outlives a run. SetUp comes once for each test, so the tests that
  // run several jobs in a loop reset it again for each job.
  void SetUp() override { JobSettings = TJobSettings(); }
};

// Each row runs twice on a fresh host. The rule the rows spell out: a run ends an mpeg2repair only
// under /BATCH, and only when the recorded one is the only one counted and its recorded launcher
// is gone. If another one counts, or the launcher lives, the run is refused before it launches
// anything.
TEST_F(OrphanTest, WhatRunsDecidesWhatTheRunEndsOrWhetherItIsRefused) {
  const struct {
    const char* Name;
    std::function<void(TOrphanHost&)> Setup;
    // With /BATCH, and without it.
    TStrings BatchEnds, BatchLines;
    TExitStatus BatchStatus;
    std::string Message;  // without /BATCH; empty: none, the run goes through
    TExitStatus Status;
  } cases[] = {
      {"an orphan",
       [](TOrphanHost& h) {
         // Each entry pairs a process with the session it runs in.
         h.Tool.Tools = {{EarlierTool, 1}};
       },
       {"close-process 800/8000"},
       {OrphanEnded},
       ExitCompleted,
       AlreadyOpen + "\r" + LeftByEarlierRun,
       ExitStartFailed},
      {"an orphan that will not close",
       [](TOrphanHost& h) {
         h.Tool.Tools = {{EarlierTool, 1}};
         // The close request leaves it in place, so the run has to go on to end-process. After
         // that it continues just as if the tool had closed when asked.
         h.Tool.Stays = {EarlierTool};
       },
       {"close-process 800/8000", "end-process 800/8000"},
       {OrphanEnded},
       ExitCompleted,
       AlreadyOpen + "\r" + LeftByEarlierRun,
       ExitStartFailed},
      {"its launcher still runs",
       [](TOrphanHost& h) {
         h.Tool.Tools = {{EarlierTool, 1}};
         // The key matches the record's launcher in both numbers, so that run is alive and its
         // tool is in use: even /BATCH must leave it alone.
         h.Tool.Processes = {EarlierRun};
       },
       {},
       {},
       ExitStartFailed,
       AlreadyOpen,
       ExitStartFailed},
      {"no run launched it",
       [](TOrphanHost& h) {
         h.Tool.Record.reset();
         h.Tool.Tools = {{EarlierTool, 1}};
       },
       {},
       {},
       ExitStartFailed,
       AlreadyOpen,
       ExitStartFailed},
      {"its id reused by a newer mpeg2repair",
       [](TOrphanHost& h) {
         // Only the id matches: 800 was recorded with 8000, this one has 9000. Going by the id
         // alone would end a process that the record does not speak of.
         h.Tool.Tools = {{{800, 9000}, 1}};
       },
       {},
       {},
       ExitStartFailed,
       AlreadyOpen,
       ExitStartFailed},
      {"the launcher's id reused by a newer process",
       [](TOrphanHost& h) {
         h.Tool.Tools = {{EarlierTool, 1}};
         // Process 500 exists, but with 9000 where the record has 5000, so the recorded launcher
         // is gone and its tool is still an orphan. Going by the id alone would refuse the /BATCH
         // run.
         h.Tool.Processes = {{500, 9000}};
       },
       {"close-process 800/8000"},
       {OrphanEnded},
       ExitCompleted,
       AlreadyOpen + "\r" + LeftByEarlierRun,
       ExitStartFailed},
      {"an orphan beside one that no run launched",
       [](TOrphanHost& h) {
         // Ending the orphan would not clear the way, since 900/9000 would still block the launch.
         // So neither is touched, and the box leaves out the line about the earlier run.
         h.Tool.Tools = {{EarlierTool, 1}, {{900, 9000}, 1}};
       },
       {},
       {},
       ExitStartFailed,
       AlreadyOpen,
       ExitStartFailed},
      {"another session's mpeg2repair",
       [](TOrphanHost& h) {
         h.Tool.Record.reset();
         h.Tool.Tools = {{{900, 9000}, 2}};
       },
       {},
       {},
       ExitCompleted,
       "",
       ExitCompleted},
      {"an orphan beside another session's",
       [](TOrphanHost& h) {
         h.Tool.Tools = {{EarlierTool, 1}, {{900, 9000}, 2}};
       },
       {"close-process 800/8000"},
       {OrphanEnded},
       ExitCompleted,
       AlreadyOpen + "\r" + LeftByEarlierRun,
       ExitStartFailed},
      {"a session the system will not tell: every mpeg2repair counts",
       [](TOrphanHost& h) {
         h.Tool.Record.reset();
         h.Tool.Tools = {{{900, 9000}, 2}};
         // The same tool in session 2 is passed over when the run knows its own session. With no
         // session to compare, it counts and blocks the run.
         h.Screen.Session.reset();
       },
       {},
       {},
       ExitStartFailed,
       AlreadyOpen,
       ExitStartFailed},
  };
  for (const auto& c : cases) {
    for (bool batch : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (batch ? ", /BATCH" : ", with boxes"));
      JobSettings = TJobSettings();
      TOrphanHost host(batch ? TStrings{"/BATCH", "/SAT", "in", "out"}
                             : TStrings{"/SAT", "in", "out"});
      c.Setup(host);
      // Copied after Setup, so only the run itself can make a difference by the end of the loop.
      const TStrings before = host.Tool.RecordCalls;
      const TExitStatus status = RunJob(host);
      const TStrings logs = host.Only("log ");
      const bool ended = std::count(logs.begin(), logs.end(), OrphanEnded) > 0;
      TStrings ends = host.Only("close-process ");
      // Only() hands back the calls with the prefix cut off, so it is put back here to match the
      // table. Closes stand before ends whatever the order of the calls: the list tells which were
      // made, not how they followed each other.
      for (std::string& e : ends) e = "close-process " + e;
      for (const std::string& e : host.Only("end-process ")) ends.push_back("end-process " + e);
      const bool launched = !host.Only("launch ").empty();
      if (batch) {
        EXPECT_EQ(status, c.BatchStatus);
        EXPECT_EQ(ends, c.BatchEnds);
        EXPECT_EQ(ended, !c.BatchLines.empty());
        EXPECT_TRUE(host.Messages.empty());
        // A refused /BATCH run logs the message, the second line with it.
        if (c.BatchStatus == ExitStartFailed) {
          EXPECT_NE(std::find(logs.begin(), logs.end(), AlreadyOpen), logs.end());
          EXPECT_EQ(std::count(logs.begin(), logs.end(), LeftByEarlierRun), 0);
        }
        EXPECT_EQ(launched, c.BatchStatus == ExitCompleted);
      } else {
        EXPECT_EQ(status, c.Status);
        // Without /BATCH nothing is ended, not even a plain orphan; the run just names it in its
        // box and stops.
        EXPECT_TRUE(ends.empty());
        EXPECT_FALSE(ended);
        EXPECT_EQ(host.Messages, c.Message.empty() ? TStrings{} : TStrings{c.Message});
        EXPECT_EQ(launched, c.Status == ExitCompleted);
      }
      // A run that launched nothing leaves the earlier run's record as it found it.
      if (!launched) {
        EXPECT_EQ(host.Tool.RecordCalls, before);
      }
    }
  }
}

TEST_F(OrphanTest, TheOrphanIsEndedBeforeTheLaunchAndWaitedForTickByTick) {
  // It closes on the request, but only at the third look.
  struct TSlowOrphanHost : TOrphanHost {
    using TOrphanHost::TOrphanHost;
    void PauseTicks(int32_t count) override {
      TOrphanHost::PauseTicks(count);
      // The && keeps the count at 0 until a close was requested, so earlier pauses do not count.
      // Comparing with == makes the tool go once, at the third pause after the request.
      if (!Only("close-process ").empty() && ++PausesAfterClose == 3) Tool.Tools.clear();
    }
    int PausesAfterClose = 0;
  };
  TSlowOrphanHost host({"/BATCH", "/SAT", "in", "out"});
  host.Tool.Tools = {{EarlierTool, 1}};
  // Keeps the host from dropping the tool at the request itself. Three single-tick pauses must
  // therefore come before the log line, with no end-process among them because the tool goes in
  // time.
  host.Tool.Stays = {EarlierTool};
  EXPECT_EQ(RunJob(host), ExitCompleted);
  const TStrings from = host.From("close-process 800/8000");
  // The expected list has eight calls. The min keeps the end iterator inside a shorter list, so a
  // run that stopped early fails the comparison instead of reading past the end.
  EXPECT_EQ(
      TStrings(from.begin(), from.begin() + std::min<size_t>(from.size(), 8)),
      (TStrings{"close-process 800/8000", "pause 1", "pause 1", "pause 1", "log " + OrphanEnded,
                "launch \"C:\\Tools\\mpeg2repair.exe\"", "pause 12", "activate-main found"}));
  // Its record made way for this run's, which goes when the run is over.
  EXPECT_EQ(host.Tool.RecordCalls, (TStrings{"clear", "write 700/7000 by 600/6000", "clear"}));
  EXPECT_FALSE(host.Tool.Record);
}

TEST_F(OrphanTest, AnOrphanThatCannotBeEndedRefusesTheRun) {
  TOrphanHost host({"/BATCH", "/SAT", "in", "out"});
  host.Tool.Tools = {{EarlierTool, 1}};
  host.Tool.Stays = {EarlierTool};
  // Stays defeats the request and this defeats the forced end, so the tool is still there. The run
  // must then neither launch a second one beside it nor log that it was ended.
  host.Tool.EndFails = true;
  EXPECT_EQ(RunJob(host), ExitStartFailed);
  EXPECT_EQ(host.Only("end-process "), TStrings{"800/8000"});
  EXPECT_TRUE(host.Only("launch ").empty());
  const TStrings logs = host.Only("log ");
  EXPECT_EQ(std::count(logs.begin(), logs.end(), OrphanEnded), 0);
  EXPECT_NE(std::find(logs.begin(), logs.end(), AlreadyOpen), logs.end());
  // Its record stays for a later run.
  EXPECT_TRUE(host.Tool.Record);
}

TEST_F(OrphanTest, EachRunRecordsItsLaunchAndClearsItOnEveryEnd) {
  const struct {
    const char* Name;
    TStrings Args;
    std::function<void(TToolHost&)> Setup;
    // Whether the error leaves RunJob. Under /BATCH RunJob deals with it and returns, so the last
    // case is false here although its log throws too.
    bool Escapes;
  } cases[] = {
      {"completed", {"/SAT", "in", "out"}, [](TToolHost&) {}, false},
      {"mpeg2repair left running without /BATCH",
       {"/SAT", "in", "out"},
       [](TToolHost& h) { h.ToolWritesFiles = false; },
       false},
      {"escaped error", {"/SAT", "in", "out"}, [](TToolHost&) {}, true},
      {"escaped error under /BATCH", {"/BATCH", "/SAT", "in", "out"}, [](TToolHost&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    JobSettings = TJobSettings();
    struct TFailingLogHost : TToolHost {
      using TToolHost::TToolHost;
      std::string FailAt;
      void LogActivity(const std::string& msg) override {
        TToolHost::LogActivity(msg);
        if (msg == FailAt) throw MakeInOutError(5);
      }
    } host(c.Args);
    c.Setup(host);
    // The case's name decides whether the log throws, so a renamed case must keep the word
    // "escaped". The line chosen is logged after the launch was recorded, so the error strikes
    // while there is a record to clear.
    if (std::string(c.Name).find("escaped") != std::string::npos)
      host.FailAt = "Monitoring mpeg2repair";
    if (c.Escapes) {
      EXPECT_THROW(RunJob(host), EInOutError);
    } else {
      (void)RunJob(host);
    }
    // The calls are the same however the run ends. Even a tool left running on purpose loses its
    // record, so a later /BATCH run takes it for one that no run launched and does not end it.
    EXPECT_EQ(host.Tool.RecordCalls, (TStrings{"write 700/7000 by 600/6000", "clear"}));
    EXPECT_FALSE(host.Tool.Record);
  }
}

TEST_F(OrphanTest, ARecordThatCannotBeWrittenIsLoggedAndTheRunGoesOn) {
  TToolHost host({"/SAT", "in", "out"});
  // The text ends in a line break, which must be trimmed before it goes between the brackets of
  // the logged sentence.
  host.Tool.RecordError = "Access is denied.\r\n";
  EXPECT_EQ(RunJob(host), ExitCompleted);
  const TStrings logs = host.Only("log ");
  EXPECT_NE(std::find(logs.begin(), logs.end(),
                      "The launch of mpeg2repair could not be recorded (Access is denied.): "
                      "should this run end without finishing, its mpeg2repair will refuse later "
                      "runs."),
            logs.end());
  // Nothing was recorded, so nothing is cleared.
  EXPECT_EQ(host.Tool.RecordCalls, (TStrings{"write 700/7000 by 600/6000"}));
}

// A run without /BATCH whose mpeg2repair shows no window gives the turn back before its box;
// while the box is up the next run may launch and record its own mpeg2repair.
TEST_F(OrphanTest, ARunDeletesOnlyItsOwnRecordAndBeforeItGivesTheTurnAway) {
  // Both keys differ from this run's own, 700/7000 launched by 600/6000, so a record found at the
  // end can be told to be one or the other.
  const TLaunchRecord nextRuns{{900, 9000}, {650, 6500}};
  const std::string NotDeleted =
      "The record of this run's launch of mpeg2repair could not be deleted (Access is denied.): "
      "should the mpeg2repair it started still run, a later /BATCH run will end it.";
  struct TBoxHost : TFakeHost {
    using TFakeHost::TFakeHost;
    std::optional<TLaunchRecord> AtGiveTurn, AtBox;
    std::function<void(TBoxHost&)> WhileBoxUp = [](TBoxHost&) {};
    void GiveDesktopTurn() override {
      TFakeHost::GiveDesktopTurn();
      AtGiveTurn = Tool.Record;
    }
    void ShowMessage(const std::string& text) override {
      TFakeHost::ShowMessage(text);
      // The copy has to come before WhileBoxUp, which may put the next run's record in. The other
      // way round, AtBox would hold a record in the first case although this run's own was gone.
      AtBox = Tool.Record;
      WhileBoxUp(*this);
    }
  };
  const struct {
    const char* Name;
    TStrings Args;
    std::function<void(TBoxHost&)> Setup;
    TStrings RecordCalls;
    bool NextRunsKept;  // the record at the end is the next run's
    TStrings Lines;     // logged about the record
  } cases[] = {
      {"the next run records its launch while the box is up",
       {"/SAT", "in", "out"},
       [&](TBoxHost& h) { h.WhileBoxUp = [&](TBoxHost& b) { b.Tool.Record = nextRuns; }; },
       {"write 700/7000 by 600/6000", "clear"},
       true,
       {}},
      {"its record cannot be deleted",
       {"/SAT", "in", "out"},
       [](TBoxHost& h) { h.Tool.ClearError = "Access is denied.\r\n"; },
       {"write 700/7000 by 600/6000", "clear"},
       false,
       {NotDeleted}},
      {"under /BATCH, the record replaced by another run's before the end",
       {"/BATCH", "/SAT", "in", "out"},
       [&](TBoxHost& h) {
         // No box comes up under /BATCH, so the record is swapped during a pause after the launch.
         // The run then finds a record that is not its own and makes no clear call, which is why
         // the write stands alone below.
         h.OnPause = [&](TFakeHost& f) {
           if (!f.Only("launch ").empty()) f.Tool.Record = nextRuns;
         };
       },
       {"write 700/7000 by 600/6000"},
       true,
       {}},
      {"under /BATCH, a record that cannot be deleted",
       {"/BATCH", "/SAT", "in", "out"},
       [](TBoxHost& h) { h.Tool.ClearError = "Access is denied.\r\n"; },
       {"write 700/7000 by 600/6000", "clear"},
       false,
       {NotDeleted}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    JobSettings = TJobSettings();
    TBoxHost host(c.Args);
    host.Files = {"in"};  // mpeg2repair starts but shows no window: "Failed to activate"
    c.Setup(host);
    EXPECT_EQ(RunJob(host), ExitStartFailed);
    EXPECT_EQ(host.Tool.RecordCalls, c.RecordCalls);
    if (c.NextRunsKept) {
      ASSERT_TRUE(host.Tool.Record);
      EXPECT_EQ(host.Tool.Record->Launcher, nextRuns.Launcher);
    } else {
      // With no next run involved, a record is left only where deleting it failed, and those are
      // the rows that expect a logged line.
      EXPECT_EQ(host.Tool.Record.has_value(), !c.Lines.empty());
    }
    // Under /BATCH RunJob does not give the turn itself, so neither copy of the record was taken
    // and the only thing to check is that no box came up.
    if (host.Only("give-turn").empty()) {
      EXPECT_TRUE(host.Messages.empty());
    } else {
      // Gone before the turn is, so the box is never up over a record of this run.
      EXPECT_EQ(host.AtGiveTurn.has_value(), !c.Lines.empty());
      EXPECT_EQ(host.AtBox.has_value(), !c.Lines.empty());
      EXPECT_EQ(host.Messages, TStrings{"Failed to activate mpeg2repair.exe"});
    }
    const TStrings logs = host.Only("log ");
    TStrings lines;
    // Narrowed to lines that contain "record", so ordinary progress lines do not matter, while a
    // repeated or unexpected line about the record fails the case.
    std::copy_if(logs.begin(), logs.end(), std::back_inserter(lines),
                 [](const std::string& l) { return l.find("record") != std::string::npos; });
    EXPECT_EQ(lines, c.Lines);
  }
}

TEST(LaunchRecord, ReadsBackWhatItWroteAndNothingElse) {
  // The tool has the highest 32-bit id and the highest 64-bit second number, so a narrower or
  // signed type anywhere on the way would change them.
  const TLaunchRecord record{{4294967295u, 18446744073709551615ull}, {4, 133500000000000000ull}};
  const std::string text = FormatLaunchRecord(record);
  EXPECT_EQ(text,
            "mpeg2repair 4294967295 18446744073709551615\r\nOmbravel 4 133500000000000000\r\n");
  TLaunchRecord read;
  ASSERT_TRUE(ParseLaunchRecord(text, read));
  EXPECT_EQ(read.Tool, record.Tool);
  EXPECT_EQ(read.Launcher, record.Launcher);
  // Two of these sit just past the limits: 18446744073709551616 would wrap to 0 in 64 bits, and
  // 4294967296 would become 0 if cut to 32.
  for (const char* bad :
       {"", "mpeg2repair 1 2\r\n", "mpeg2repair 1 2\r\nOmbravel 3\r\n",
        "Ombravel 1 2\r\nmpeg2repair 3 4\r\n", "mpeg2repair 1 2\r\nOmbravel 3 4\r\nmore",
        "mpeg2repair x 2\r\nOmbravel 3 4", "mpeg2repair 1 2\r\nOmbravel 3 -4\r\n",
        // Another launcher's tag, a number beyond 64 bits, a process id beyond 32 bits.
        "mpeg2repair 1 2\r\nOmbravelX 3 4\r\n",
        "mpeg2repair 1 18446744073709551616\r\nOmbravel 3 4\r\n",
        "mpeg2repair 1 99999999999999999999\r\nOmbravel 3 4\r\n",
        "mpeg2repair 4294967296 2\r\nOmbravel 3 4\r\n",
        "mpeg2repair 1 2\r\nOmbravel 4294967296 4\r\n"}) {
    SCOPED_TRACE(bad);
    // Preset to 1/1 to show that a failed parse writes nothing to Tool. A parser that stored as it
    // read would leave 1/2 here for "mpeg2repair 1 2" with its second line missing.
    TLaunchRecord untouched{{1, 1}, {1, 1}};
    EXPECT_FALSE(ParseLaunchRecord(bad, untouched));
    EXPECT_EQ(untouched.Tool, (TProcessKey{1, 1}));
  }
}

}  // namespace
