// Runs that a batch script can trust: a tool that ends early, shows a box of its own or never
// finishes; a run that leaves no output; /BATCH, where no box ever waits for a click.
#include <gtest/gtest.h>

#include <algorithm>

#include "testbed/support/files.h"
#include "testbed/support/harness.h"

namespace {

using TStrings = std::vector<std::string>;

// The min keeps the start inside the list: with n = 3 and two lines, both are returned and the
// comparison fails cleanly. The cast makes the offset signed for the iterator subtraction.
TStrings Tail(const TStrings& lines, size_t n) {
  return TStrings(lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end());
}

// Any top-level window with this title counts, whichever process owns it, so one left by an
// earlier test would count too.
bool ToolRunning() {
  return FindWindowA(nullptr, "MPEG2Repair") != nullptr;
}

TEST(Outcome, AToolThatEndsWithoutStatusFailsTheRunAtOnce) {
  TStage stage("outcome-ended");
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\nExitWithoutStatus=7\r\n");
  stage.Write("in.mpg", "x");
  DWORD toolGoneAt = 0;
  TRunOptions options;
  options.OnTick = [&](TRunContext& ctx) {
    // Only the first tick that sees the exit sets the time, so later ticks don't move it.
    if (!toolGoneAt && JournalHas(stage.Journal(), "exit code=7")) toolGoneAt = ctx.ElapsedMs;
  };
  TRunResult run = RunOmbravel(stage, "/SAT in.mpg out.mpg", options);
  ASSERT_FALSE(run.TimedOut);
  const std::string line = "mpeg2repair ended without reporting completion (exit code 7).";
  EXPECT_EQ(run.ExitCode, 5u);
  EXPECT_EQ(Tail(stage.LogMessages(), 3),
            (TStrings{"Monitoring mpeg2repair", line, "Program Ended"}));
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, line);
  // If the exit was never seen, toolGoneAt is 0 and the difference below would be the length of
  // the whole run.
  ASSERT_GT(toolGoneAt, 0u);
  std::printf("[ measured ] Ombravel ended %lu ms after the tool\n",
              static_cast<unsigned long>(run.ElapsedMs - toolGoneAt));
  EXPECT_LT(run.ElapsedMs - toolGoneAt, 2000u);
}

TEST(Outcome, ABoxOfTheToolIsLoggedAndTheTimeAllowedEndsTheWait) {
  TStage stage("outcome-timeout");
  stage.ToolSettings("PidMs=800\r\nTracks=1\r\nErrorBox=1\r\nNeverFinish=1\r\nRefuseClose=1\r\n");
  stage.Write("in.mpg", "x");
  TRunResult run = RunOmbravel(stage, "/SAT /TIMEOUT 3 in.mpg out.mpg");
  ASSERT_FALSE(run.TimedOut);
  const std::string line = "mpeg2repair did not finish within 3 seconds.";
  EXPECT_EQ(run.ExitCode, 5u);
  // The order matters: the tool's box is logged during the wait, then the wait ends, then the
  // process is terminated.
  EXPECT_EQ(Tail(stage.LogMessages(), 5),
            (TStrings{"Monitoring mpeg2repair",
                      "mpeg2repair shows \"Repair error\": No video stream found in the input. "
                      "Repair stopped.",
                      line, "mpeg2repair was terminated.", "Program Ended"}));
  // The one box is Ombravel's own; the text of the tool's "Repair error" box appears in the log.
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, line);
  EXPECT_FALSE(ToolRunning());
}

TEST(Outcome, NoOutputFileFailsTheRun) {
  TStage stage("outcome-nooutput");
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\nNoOutput=1\r\n");
  stage.Write("in.mpg", "x");
  TRunResult run = RunOmbravel(stage, "/SAT in.mpg out.mpg");
  ASSERT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 5u);
  // The tool exits normally, so the missing output file is what makes this run fail.
  EXPECT_EQ(
      Tail(stage.LogMessages(), 3),
      (TStrings{"mpeg2repair exited.", "mpeg2repair wrote no output file.", "Program Ended"}));
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, "mpeg2repair wrote no output file.");
  // The tool's log alone doesn't count as success: it exists here, and the exit code is still 5.
  EXPECT_TRUE(stage.Exists("out.mpg.txt"));
  EXPECT_FALSE(stage.Exists("out.mpg"));
}

TEST(Outcome, BatchShowsNoBoxAndLogsTheMessage) {
  const struct {
    const char* Name;
    const char* Args;
    bool OutputExists;
    TStrings Log;
  } cases[] = {
      {"refusal",
       "/BATCH in.mpg out.mpg",
       true,
       {"Program Started", "Input file \"in.mpg\", output file \"out.mpg\".", "Output file:",
        "  out.mpg", "already exists.", "Exit status 1: the command line was refused.",
        "Program Ended"}},
      {"usage",
       "/BATCH",
       false,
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
        "Exit status 1: the command line was refused.", "Program Ended"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStage stage(std::string("outcome-batch-") + c.Name);
    stage.Write("in.mpg", "x");
    if (c.OutputExists) stage.Write("out.mpg", "x");
    TRunOptions options;
    options.AnswerBoxes = false;  // a box would stay, and the run with it
    options.TimeoutMs = 20000;
    TRunResult run = RunOmbravel(stage, c.Args, options);
    ASSERT_FALSE(run.TimedOut);
    EXPECT_TRUE(run.Boxes.empty());
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_EQ(stage.LogMessages(), c.Log);
  }
}

// Under /BATCH a script that redirects standard output reads there, on one line, what the box
// would have said: the run's cause. A run that goes well writes nothing, and without /BATCH
// standard output stays empty.
TEST(Outcome, BatchWritesTheCauseToStandardOutput) {
  const struct {
    const char* Name;
    const char* Args;
    const char* Tool;  // settings of the stand-in
    bool OutputExists;
    DWORD Status;
    std::string StdOut;
  } cases[] = {
      {"refusal", "/BATCH in.mpg out.mpg", "", true, 1,
       "Output file:   out.mpg already exists.\r\n"},
      {"tool ended", "/BATCH /SAT in.mpg out.mpg", "ExitWithoutStatus=7\r\n", false, 5,
       "mpeg2repair ended without reporting completion (exit code 7).\r\n"},
      {"completed", "/BATCH /SAT in.mpg out.mpg", "", false, 0, ""},
      {"refusal with a box", "in.mpg out.mpg", "", true, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStage stage(std::string("outcome-stdout-") + c.Name);
    stage.ToolSettings(std::string("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n") + c.Tool);
    stage.Write("in.mpg", "x");
    if (c.OutputExists) stage.Write("out.mpg", "x");
    TRunOptions options;
    options.StdOutFile = "stdout.txt";
    TRunResult run = RunOmbravel(stage, c.Args, options);
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, c.Status);
    ASSERT_TRUE(stage.Exists("stdout.txt"));
    EXPECT_EQ(stage.Read("stdout.txt"), c.StdOut);
  }
}

// mpeg2repair ends while its form is being filled: that is its failure, not a lost keyboard.
TEST(Outcome, AToolThatEndsWhileTheFormIsFilledFailsTheRun) {
  TStage stage("outcome-ended-filling");
  stage.ToolSettings("PidMs=800\r\nTracks=1\r\nExitWhileFilled=9\r\n");
  stage.Write("in.mpg", "x");
  TRunResult run = RunOmbravel(stage, "/SAT in.mpg out.mpg");
  ASSERT_FALSE(run.TimedOut);
  ASSERT_TRUE(JournalHas(stage.Journal(), "exit while the form is filled"));
  const std::string line = "mpeg2repair ended without reporting completion (exit code 9).";
  EXPECT_EQ(run.ExitCode, 5u);
  const TStrings log = stage.LogMessages();
  EXPECT_EQ(Tail(log, 2), (TStrings{line, "Program Ended"}));
  // The run never reached monitoring, unlike the run that ends with exit code 7, where the same
  // kind of message follows that line.
  EXPECT_EQ(std::count(log.begin(), log.end(), "Monitoring mpeg2repair"), 0);
  // With the tool gone, another window may get the focus, but the log must not blame that for the
  // failure.
  for (const std::string& l : log) EXPECT_EQ(l.find("Keys withheld"), std::string::npos) << l;
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, line);
}

}  // namespace
