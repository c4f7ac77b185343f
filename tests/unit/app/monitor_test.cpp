// The wait for mpeg2repair and the end of the run: a tool that ends early or shows boxes of its
// own, the time allowed, the files it must leave, and /BATCH, where no message is a box.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/cmdline.h"
#include "app/jobsettings.h"
#include "app/runjob.h"
#include "fakehost.h"
#include "rtl/errors.h"

namespace {

using TStrings = std::vector<std::string>;

// mpeg2repair comes up; after the given number of polls of the wait, when is called.
struct TMonitorHost : TFakeHost {
  // The two callbacks capture this, so they act on this very object: a copied host would still
  // drive the one it was copied from.
  explicit TMonitorHost(std::vector<std::string> args) : TFakeHost(std::move(args)) {
    Files = {"in"};
    Windows = {"Ombravel"};
    // Models the reaction to a close request. With ClosesOnRequest false the tool survives it,
    // which pushes the run on to terminating the tool.
    Tool.OnCloseMain = [this] {
      if (ClosesOnRequest) Tool.Ended = true;
    };
    // Runs on each pause of the program, so the fake tool only makes progress while the program
    // waits. Its stage is read from the recorded calls: the launch first, then the "Monitoring"
    // line.
    OnPause = [this](TFakeHost& h) {
      // The main window shows up at the first pause after the launch, not at the launch itself.
      // Later pauses insert the same title again, which changes nothing.
      if (!h.Only("launch ").empty()) h.Windows.insert("MPEG2Repair");
      // The pause is already the last entry of Calls here. Asking for "pause 10" counts the polls
      // of the wait and leaves out the "pause 20" that follows a close request. AtPoll is tested
      // last, and without it Polls stays at 0.
      if (!h.Only("log Monitoring").empty() && h.Calls.back() == "pause 10" && AtPoll)
        AtPoll(++Polls);
    };
  }
  void PlayKeys(const std::string& keyText, TKeyGate* gate) override {
    TFakeHost::PlayKeys(keyText, gate);
    // Alt+F4 ends the tool whatever ClosesOnRequest says, so a run that sees the tool finish can
    // also see it exit.
    if (keyText == "%{F4}") Tool.Ended = true;
  }
  // The calls from the first one that starts with prefix on.
  TStrings From(const std::string& prefix) const {
    // Gives an empty list when no call starts with prefix, so a comparison with expected calls
    // then fails instead of reading past the end.
    auto at = std::find_if(Calls.begin(), Calls.end(),
                           [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    return TStrings(at, Calls.end());
  }
  // Replaces any AtPoll set before. Both titles appear together at the given poll and stay, so the
  // wait can end at that poll: FinishAt(1) ends it at the first one.
  void FinishAt(int poll) {
    AtPoll = [this, poll](int n) {
      if (n != poll) return;
      Windows.insert("Status:");
      Windows.insert("mpeg2repair");
    };
  }

  // Gets the number of the poll, counted from 1, after the pause and before the program looks at
  // the windows. What it changes is therefore seen in that same poll.
  std::function<void(int poll)> AtPoll;
  int Polls = 0;
  // Concerns the close request only, not Alt+F4, which PlayKeys handles.
  bool ClosesOnRequest = true;
};

class MonitorTest : public ::testing::Test {
protected:
  // JobSettings is global and a run fills it in. SetUp runs once per test, so a test that runs
  // several jobs has to reset it itself before each further one.
  void SetUp() override { JobSettings = TJobSettings(); }
};

// The tool ends during the third pause, with exit code 7. The status window is still looked for
// once after that, which makes three looks, and only then is the end reported. No close request
// follows, as there is nothing left to close.
TEST_F(MonitorTest, AToolThatEndsWithoutStatusFailsTheRun) {
  TMonitorHost host({"/SAT", "in", "out"});
  host.AtPoll = [&host](int poll) {
    if (poll == 3) {
      host.Tool.Ended = true;
      host.Tool.Exit = 7;
    }
  };
  EXPECT_EQ(RunJob(host), ExitToolFailed);
  const std::string line = "mpeg2repair ended without reporting completion (exit code 7).";
  EXPECT_EQ(
      host.From("log Monitoring"),
      (TStrings{"log Monitoring mpeg2repair", "pause 10", "activate-tool Status: none", "pause 10",
                "activate-tool Status: none", "pause 10", "activate-tool Status: none",
                "log " + line, "give-turn", "message", "log Program Ended", "close"}));
  EXPECT_EQ(host.Messages, TStrings{line});
}

// Box 11 is up from poll 2 and still there at polls 3 and 4, next to box 12 from poll 3 on. Each
// gives one line, though it is seen on several polls, and neither stops the wait or changes the
// exit status.
TEST_F(MonitorTest, BoxesOfTheToolAreLoggedOnceEachWhileTheWaitGoesOn) {
  TMonitorHost host({"/SAT", "in", "out"});
  host.AtPoll = [&host](int poll) {
    if (poll == 2) host.Tool.Boxes = {{11, "Repair error", "No video PID. Repair stopped."}};
    if (poll == 3) host.Tool.Boxes.push_back({12, "Question", "Go on?"});
    if (poll == 5) {
      host.Tool.Boxes.clear();
      host.Windows.insert("Status:");
      host.Windows.insert("mpeg2repair");
    }
  };
  EXPECT_EQ(RunJob(host), ExitCompleted);
  const TStrings logs = host.Only("log ");
  // The comparison runs from this line to the end of the log, so a repeated line for a box would
  // fail it.
  auto from = std::find(logs.begin(), logs.end(), "Monitoring mpeg2repair");
  EXPECT_EQ(
      TStrings(from, logs.end()),
      (TStrings{"Monitoring mpeg2repair",
                "mpeg2repair shows \"Repair error\": No video PID. Repair stopped.",
                "mpeg2repair shows \"Question\": Go on?", "mpeg2repair appears to be finished.",
                "mpeg2repair exited.", "Program Ended"}));
}

// Each poll pauses for one second, so /TIMEOUT 3 allows three of them. The message is logged
// before the tool is asked to close, and the tool then gets "pause 20" to do so.
TEST_F(MonitorTest, TimeAllowedRunsOut) {
  for (bool closes : {true, false}) {
    SCOPED_TRACE(closes ? "closes on request" : "has to be terminated");
    JobSettings = TJobSettings();
    TMonitorHost host({"/SAT", "/TIMEOUT", "3", "in", "out"});
    host.ClosesOnRequest = closes;
    EXPECT_EQ(RunJob(host), ExitToolFailed);
    const std::string line = "log mpeg2repair did not finish within 3 seconds.";
    TStrings expected = {"log Monitoring mpeg2repair",
                         "pause 10",
                         "activate-tool Status: none",
                         "pause 10",
                         "activate-tool Status: none",
                         "pause 10",
                         "activate-tool Status: none",
                         line,
                         "close-tool",
                         "pause 20"};
    // Termination is the second step, taken only when the tool is still there after the pause. A
    // tool that closed on request leaves neither of these two calls.
    if (!closes)
      expected.insert(expected.end(), {"terminate-tool", "log mpeg2repair was terminated."});
    expected.insert(expected.end(), {"give-turn", "message", "log Program Ended", "close"});
    EXPECT_EQ(host.From("log Monitoring"), expected);
    // The box has the same text both ways; that the tool was terminated is told in the log alone.
    EXPECT_EQ(host.Messages, TStrings{"mpeg2repair did not finish within 3 seconds."});
  }
}

TEST_F(MonitorTest, NoTimeLimitWithoutTheSwitch) {
  TMonitorHost host({"/SAT", "in", "out"});
  // Besides ending the wait, this sets AtPoll, without which Polls would not be counted at all.
  host.FinishAt(40);
  EXPECT_EQ(RunJob(host), ExitCompleted);
  EXPECT_EQ(host.Polls, 40);
}

// With /LOGONLY only the log file is required, so a tool that writes nothing gives one missing
// file there and two in a repair run.
TEST_F(MonitorTest, TheFilesMpeg2repairMustLeave) {
  const struct {
    std::vector<std::string> Args;
    bool Writes;
    TStrings Missing;
  } cases[] = {
      {{"/SAT", "in", "out"}, true, {}},
      {{"/SAT", "in", "out"},
       false,
       {"mpeg2repair wrote no output file.", "mpeg2repair wrote no log file."}},
      {{"/SAT", "/LOGONLY", "in", "out"}, false, {"mpeg2repair wrote no log file."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args) + (c.Writes ? " writes" : " writes nothing"));
    JobSettings = TJobSettings();
    TMonitorHost host(c.Args);
    // The tool reports completion in all three cases. The exit status thus depends on the files
    // found afterwards, not on what the status window said.
    host.ToolWritesFiles = c.Writes;
    host.FinishAt(1);
    EXPECT_EQ(RunJob(host), c.Missing.empty() ? ExitCompleted : ExitToolFailed);
    // The missing files are reported after the tool has exited, the output file before the log,
    // and each on a log line of its own.
    TStrings tail = {"mpeg2repair exited."};
    tail.insert(tail.end(), c.Missing.begin(), c.Missing.end());
    tail.push_back("Program Ended");
    const TStrings logs = host.Only("log ");
    EXPECT_EQ(TStrings(logs.end() - static_cast<long>(tail.size()), logs.end()), tail);
    if (c.Missing.empty()) {
      EXPECT_TRUE(host.Messages.empty());
    } else {
      std::string shown;
      // One box holds all that is missing, its lines separated by \r. With both files missing it
      // reads "mpeg2repair wrote no output file.\rmpeg2repair wrote no log file."
      for (const std::string& m : c.Missing) shown += (shown.empty() ? "" : "\r") + m;
      EXPECT_EQ(host.Messages, TStrings{shown});
    }
  }
}

TEST_F(MonitorTest, OnlyPartOfTheFilesThere) {
  TMonitorHost host({"/SAT", "in", "out"});
  // Keeps the fake tool from writing its two files, so that the log file put there by hand, the
  // output name with ".txt" added, is the only one present.
  host.ToolWritesFiles = false;
  host.AtPoll = [&host](int) {
    host.Files.insert("out.txt");
    host.Windows.insert("Status:");
    host.Windows.insert("mpeg2repair");
  };
  EXPECT_EQ(RunJob(host), ExitToolFailed);
  EXPECT_EQ(host.Messages, TStrings{"mpeg2repair wrote no output file."});
}

// Under /BATCH every message goes to the log, a line each; a message that only repeats the
// line logged just before is not written again. Standard output gets each message on one line,
// its lines joined by blanks: the run's cause. A run that goes through to its end writes none.
TEST_F(MonitorTest, BatchWritesEveryMessageToTheLogAndItsCauseToStandardOutput) {
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::function<void(TMonitorHost&)> Setup;
    TExitStatus Status;
    TStrings LogTail;  // the log from "Program Started" or the line given on
    // nullptr: the message logged after the first line of LogTail, before the exit status.
    const char* Cause;
  } cases[] = {
      {"usage",
       {"/BATCH", "in"},
       nullptr,
       ExitRefused,
       {"Program Started", "Ombravel - allows you to run mpeg2repair from the command line.",
        "Version 1.3 by Varnholt",
        "Usage:  Ombravel  [/SAT]|[/AT n]  [/LOGONLY]  inputfile  outputfile",
        "              (full paths recommended)", "Options:",
        "     /SAT:          Must be specified when only a single audio track is present in source "
        "file.",
        "     /LOGONLY: Don't produce an output file.",
        "     /AT {n}:      Extract Audio track #{n} instead of track #1",
        "     /TIMEOUT {s}: Stop waiting for mpeg2repair after s seconds.",
        "     /BATCH:       No message boxes: messages go to the log.",
        "Notes:", "     If log file exists, the program will abort.",
        "     If video output file exists, the program will abort.",
        "Exit status 1: the command line was refused.", "Program Ended"},
       nullptr},
      {"refusal",
       {"/BATCH", "in", "out"},
       [](TMonitorHost& h) { h.Files.insert("out"); },
       ExitRefused,
       {"Program Started", "Input file \"in\", output file \"out\".", "Output file:", "  out", "already exists.",
        "Exit status 1: the command line was refused.", "Program Ended"},
       "Output file:   out already exists."},
      {"bad timeout",
       {"/BATCH", "/TIMEOUT", "0", "in", "out"},
       nullptr,
       ExitRefused,
       {"Program Started", "Input file \"in\", output file \"out\".", "Invalid timeout specified: 0",
        "Exit status 1: the command line was refused.", "Program Ended"},
       "Invalid timeout specified: 0"},
      {"start failure",
       {"/BATCH", "in", "out"},
       [](TMonitorHost& h) { h.Tool.LaunchFails = true; },
       ExitStartFailed,
       {"Starting mpeg2repair", "mpeg2repair.exe and Ombravel", "must be in the same directory.",
        "Exit status 2: mpeg2repair could not be started or driven.", "Program Ended"},
       "mpeg2repair.exe and Ombravel must be in the same directory."},
      {"keys withheld",
       {"/BATCH", "/SAT", "in", "out"},
       [](TMonitorHost& h) {
         // Another program's window is in front: title is the name that the messages quote, and
         // false says that the window is not the tool's.
         h.Foreground = [](TFakeHost&, std::string& title) {
           title = "Thief";
           return false;
         };
       },
       ExitStartFailed,
       {"Keys withheld: \"Thief\" has the keyboard focus.",
        "mpeg2repair lost the keyboard focus to \"Thief\".", "No more keys were sent.",
        "Exit status 2: mpeg2repair could not be started or driven.", "Program Ended"},
       "mpeg2repair lost the keyboard focus to \"Thief\". No more keys were sent."},
      {"tool ended",
       {"/BATCH", "/SAT", "in", "out"},
       [](TMonitorHost& h) { h.AtPoll = [&h](int) { h.Tool.Ended = true; }; },
       ExitToolFailed,
       {"Monitoring mpeg2repair", "mpeg2repair ended without reporting completion (exit code 0).",
        "Exit status 5: mpeg2repair failed.", "Program Ended"},
       "mpeg2repair ended without reporting completion (exit code 0)."},
      {"timeout, closed",
       {"/BATCH", "/SAT", "/TIMEOUT", "1", "in", "out"},
       nullptr,
       ExitToolFailed,
       {"Monitoring mpeg2repair", "mpeg2repair did not finish within 1 seconds.",
        "Exit status 5: mpeg2repair failed.", "Program Ended"},
       "mpeg2repair did not finish within 1 seconds."},
      {"timeout, terminated",
       {"/BATCH", "/SAT", "/TIMEOUT", "1", "in", "out"},
       [](TMonitorHost& h) { h.ClosesOnRequest = false; },
       ExitToolFailed,
       {"Monitoring mpeg2repair", "mpeg2repair did not finish within 1 seconds.",
        "mpeg2repair was terminated.", "mpeg2repair did not finish within 1 seconds.",
        "Exit status 5: mpeg2repair failed.", "Program Ended"},
       "mpeg2repair did not finish within 1 seconds."},
      {"no files",
       {"/BATCH", "/SAT", "in", "out"},
       [](TMonitorHost& h) {
         h.ToolWritesFiles = false;
         h.FinishAt(1);
       },
       ExitToolFailed,
       {"mpeg2repair exited.", "mpeg2repair wrote no output file.",
        "mpeg2repair wrote no log file.", "Exit status 5: mpeg2repair failed.", "Program Ended"},
       "mpeg2repair wrote no output file. mpeg2repair wrote no log file."},
      {"completed",
       {"/BATCH", "/SAT", "in", "out"},
       [](TMonitorHost& h) { h.FinishAt(1); },
       ExitCompleted,
       {"mpeg2repair exited.", "Exit status 0: the run went through to its end.", "Program Ended"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    JobSettings = TJobSettings();
    TMonitorHost host(c.Args);
    if (c.Setup) c.Setup(host);
    EXPECT_EQ(RunJob(host), c.Status);
    EXPECT_EQ(host.Only("message"), TStrings{});
    const TStrings logs = host.Only("log ");
    // When the first expected line was not logged, from is the end of the log, and the comparison
    // with LogTail fails.
    auto from = std::find(logs.begin(), logs.end(), c.LogTail.front());
    // Compares up to the last line, so the number of repeats counts too. In "timeout, closed" the
    // message equals the line just logged and stands once; in "timeout, terminated" another line
    // has come between, and it stands twice.
    EXPECT_EQ(TStrings(from, logs.end()), c.LogTail);
    std::string cause;
    if (c.Cause) {
      cause = c.Cause;
    } else {
      for (size_t i = 1; i + 2 < c.LogTail.size(); ++i)
        cause += (i == 1 ? "" : " ") + c.LogTail[i];
    }
    // A single write is expected, ended by \r\n. Blanks that belong to a line are kept: "Output
    // file:" and "  out" are joined with three blanks between them.
    EXPECT_EQ(host.Only("stdout "), cause.empty() ? TStrings{} : TStrings{cause + "\r\n"});

    // Without /BATCH the message is a box, and standard output gets nothing.
    JobSettings = TJobSettings();
    std::vector<std::string> args = c.Args;
    // Needs "/BATCH" in the arguments of each case, since erasing at the end of the vector is
    // undefined.
    args.erase(std::find(args.begin(), args.end(), "/BATCH"));
    TMonitorHost boxed(args);
    // Setup runs again because its lambdas hold references to the host they were given; the second
    // host needs its own.
    if (c.Setup) c.Setup(boxed);
    EXPECT_EQ(RunJob(boxed), c.Status);
    // Messages of several lines still make one box, and the completed run makes none.
    EXPECT_EQ(boxed.Messages.size(), cause.empty() ? 0u : 1u);
    EXPECT_EQ(boxed.Only("stdout "), TStrings{});
    // These two kinds of lines belong to /BATCH alone, so a run with boxes must not have them in
    // its log.
    for (const std::string& line : boxed.Only("log ")) {
      EXPECT_NE(line.rfind("Input file \"", 0), 0u) << line;
      EXPECT_NE(line.rfind("Exit status ", 0), 0u) << line;
    }
  }
}

TEST_F(MonitorTest, BatchLogsAnEscapedErrorAndCloses) {
  struct TFailingHost : TMonitorHost {
    using TMonitorHost::TMonitorHost;
    void LogActivity(const std::string& msg) override {
      // Records the line before throwing, so the refused line still shows up among the calls that
      // the test compares.
      TFakeHost::LogActivity(msg);
      if (msg == "Starting mpeg2repair") throw EConvertError("'X' is not a valid integer value");
    }
  } host({"/BATCH", "in", "out"});
  EXPECT_EQ(RunJob(host), ExitError);
  // The error's text gets a full stop when it is logged. The run ends with its exit status and no
  // "Program Ended", but the window is still closed.
  EXPECT_EQ(host.Only("log "),
            (TStrings{"Program Started", "Input file \"in\", output file \"out\".",
                      "Starting mpeg2repair", "'X' is not a valid integer value.",
                      "Exit status 4: an error stopped the run."}));
  EXPECT_EQ(host.Only("stdout "), TStrings{"'X' is not a valid integer value.\r\n"});
  EXPECT_EQ(host.Calls.back(), "close");
  EXPECT_TRUE(host.Messages.empty());
}

TEST_F(MonitorTest, BatchTellsStandardOutputWhenTheLogCannotBeWritten) {
  struct TNoLogHost : TMonitorHost {
    using TMonitorHost::TMonitorHost;
    void LogActivity(const std::string& msg) override {
      TFakeHost::LogActivity(msg);
      // Lets the two opening lines through, so the first line refused is one of the message about
      // the existing output file.
      if (msg != "Program Started" && msg.rfind("Input file ", 0) != 0) throw MakeInOutError(5);
    }
  } host({"/BATCH", "in", "out"});
  host.Files.insert("out");
  // The status is that of the failed log, not ExitRefused, although the run was being refused when
  // the log failed.
  EXPECT_EQ(RunJob(host), ExitError);
  // The message once, on one line, then the error that ended the run.
  EXPECT_EQ(host.Only("stdout "),
            (TStrings{"Output file:   out already exists.\r\n", "File access denied.\r\n"}));
  EXPECT_EQ(host.Calls.back(), "close");
  EXPECT_TRUE(host.Messages.empty());
}

TEST_F(MonitorTest, WithoutBatchAnEscapedErrorLeavesTheRun) {
  struct TFailingHost : TMonitorHost {
    using TMonitorHost::TMonitorHost;
    void LogActivity(const std::string& msg) override {
      TFakeHost::LogActivity(msg);
      if (msg == "Starting mpeg2repair") throw MakeInOutError(5);
    }
  } host({"in", "out"});
  // Without /BATCH the error reaches the caller, and the run does not get as far as closing its
  // window.
  EXPECT_THROW(RunJob(host), EInOutError);
  EXPECT_TRUE(host.Only("close").empty());
}

// A box that closes can leave its handle to the next box; each is logged all the same.
TEST_F(MonitorTest, BoxesOneAfterTheOtherWithTheSameHandleAreEachLogged) {
  const struct {
    const char* Name;
    // What is on the screen from poll 4 on, in place of the first box. Its handle is 11 again in
    // both cases, so the handle cannot tell the two boxes apart.
    std::vector<TToolWindow> Second;
    bool GapBetween;  // a look without a box between the two
  } cases[] = {
      {"same title, other text, no look between", {{11, "Error", "Disk full."}}, false},
      {"same title and text, a look between", {{11, "Error", "No video PID."}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    JobSettings = TJobSettings();
    TMonitorHost host({"/SAT", "in", "out"});
    // In the first case the text alone shows that the box is a new one. In the second, handle,
    // title and text are all the same, and only the empty look at poll 3 separates the boxes;
    // without it they would count as one.
    host.AtPoll = [&](int poll) {
      if (poll == 2) host.Tool.Boxes = {{11, "Error", "No video PID."}};
      if (poll == 3 && c.GapBetween) host.Tool.Boxes.clear();
      if (poll == 4) host.Tool.Boxes = c.Second;
      if (poll == 6) {
        host.Windows.insert("Status:");
        host.Windows.insert("mpeg2repair");
      }
    };
    EXPECT_EQ(RunJob(host), ExitCompleted);
    TStrings shown;
    // Only returns the calls with the prefix cut off, so each entry starts at the quoted title.
    for (const std::string& line : host.Only("log mpeg2repair shows ")) shown.push_back(line);
    EXPECT_EQ(shown, (TStrings{"\"Error\": No video PID.",
                               "\"" + c.Second[0].Title + "\": " + c.Second[0].Text}));
  }
}

// Under /BATCH no error leaves the run: a log that takes no line at all, its first included,
// leaves standard output the only place to tell.
TEST_F(MonitorTest, BatchWithALogThatRefusesEveryLine) {
  struct TNoLogHost : TMonitorHost {
    using TMonitorHost::TMonitorHost;
    void LogActivity(const std::string& msg) override {
      TFakeHost::LogActivity(msg);
      throw MakeInOutError(5);
    }
  } host({"/BATCH", "in", "out"});
  // Starts as a value the test does not accept, so an error that escapes RunJob also fails the
  // check of the status.
  TExitStatus status = ExitCompleted;
  EXPECT_NO_THROW(status = RunJob(host));
  EXPECT_EQ(status, ExitError);
  // These are attempts, recorded before each throw. The first refusal skips the rest of the run,
  // so there is no "Input file" line, yet the error and the exit status are still offered to the
  // log.
  EXPECT_EQ(host.Only("log "), (TStrings{"Program Started", "File access denied.",
                                         "Exit status 4: an error stopped the run."}));
  // The refusals that follow while the run is closing add nothing here: the error is told once.
  EXPECT_EQ(host.Only("stdout "), TStrings{"File access denied.\r\n"});
  EXPECT_EQ(host.Calls.back(), "close");
  EXPECT_TRUE(host.Messages.empty());
}

// A message of several lines whose second line the log refuses: standard output has the whole
// message, then the error that ends the run, without "Program Ended".
TEST_F(MonitorTest, BatchWithALogThatRefusesOneMessageLine) {
  struct TOneLineHost : TMonitorHost {
    using TMonitorHost::TMonitorHost;
    void LogActivity(const std::string& msg) override {
      TFakeHost::LogActivity(msg);
      // Refuses only the second line of the launch failure's message; the error and the exit
      // status after it are logged as usual.
      if (msg == "must be in the same directory.") throw MakeInOutError(5);
    }
  } host({"/BATCH", "in", "out"});
  host.Tool.LaunchFails = true;
  TExitStatus status = ExitCompleted;
  EXPECT_NO_THROW(status = RunJob(host));
  EXPECT_EQ(status, ExitError);
  const TStrings logs = host.Only("log ");
  auto from = std::find(logs.begin(), logs.end(), "Starting mpeg2repair");
  EXPECT_EQ(TStrings(from, logs.end()),
            (TStrings{"Starting mpeg2repair", "mpeg2repair.exe and Ombravel",
                      "must be in the same directory.", "File access denied.",
                      "Exit status 4: an error stopped the run."}));
  // The message is written whole, including the line that the log refused, and the error follows
  // as a separate write.
  EXPECT_EQ(host.Only("stdout "),
            (TStrings{"mpeg2repair.exe and Ombravel must be in the same directory.\r\n",
                      "File access denied.\r\n"}));
  EXPECT_EQ(host.Calls.back(), "close");
}

// A run that would wait for ever fails its test with a message instead of hanging it.
TEST_F(MonitorTest, TheFakeHostEndsAWaitThatNeverEnds) {
  TMonitorHost host({"/SAT", "in", "out"});  // mpeg2repair never finishes, no time limit
  // Bounds the fake's clock. The limit only has to be beyond what the start of the run uses,
  // because the wait itself has no end here.
  host.TickLimit = 600;
  // Passes only if the fake host reports exactly one failure containing this text. The inner
  // EXPECT_THROW has to hold as well, as its own failure would be a second one. The run has no
  // /BATCH, so the exception can leave RunJob.
  EXPECT_NONFATAL_FAILURE(EXPECT_THROW(RunJob(host), TFakeHost::TWaitedTooLong),
                          "the run still waits after");
}

}  // namespace
