// The command line as the real program sees it: the usage text, each refusal, the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "testbed/support/files.h"
#include "testbed/support/harness.h"

namespace {

using TStrings = std::vector<std::string>;

// Compared whole with the box's text: lines end in a lone \r, and spacing counts. It is also the
// expected answer to a surplus argument in the refusal table below.
const char* const Usage =
    "Ombravel - allows you to run mpeg2repair from the command line.\r\r"
    "Version 1.3 by Varnholt\r\r"
    "Usage:  Ombravel  [/SAT]|[/AT n]  [/LOGONLY]  inputfile  outputfile\r\r"
    "              (full paths recommended)\r\r"
    "Options:\r"
    "     /SAT:          Must be specified when only a single audio track is present in source file.\r"
    "     /LOGONLY: Don't produce an output file.\r"
    "     /AT {n}:      Extract Audio track #{n} instead of track #1\r"
    "     /TIMEOUT {s}: Stop waiting for mpeg2repair after s seconds.\r"
    "     /BATCH:       No message boxes: messages go to the log.\r"
    "     /SETTLE {n}:  Refuse an input written to in the last n minutes.\r\r"
    "Notes:\r"
    "     If log file exists, the program will abort.\r"
    "     If video output file exists, the program will abort.\r";

TEST(CommandLine, NoArgumentsShowsTheUsageTextAndEnds) {
  TStage stage("usage");
  TRunResult run = RunOmbravel(stage, "");
  ASSERT_FALSE(run.TimedOut);
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, Usage);
  EXPECT_FALSE(run.Boxes[0].HasIcon);
  EXPECT_TRUE(run.Boxes[0].HasOnlyOk);
  // Centred on the screen, its text wrapped at half the screen's width.
  const RECT& box = run.Boxes[0].Bounds;
  const RECT& text = run.Boxes[0].TextBounds;
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // Half the sum of two edges is the centre; the tolerance of 1 absorbs the integer division. On a
  // screen 1920 wide the centre is 960, and a box from 700 to 1221 gives 1921 / 2 = 960.
  EXPECT_LE(std::abs((box.left + box.right) / 2 - screenWidth / 2), 1);
  EXPECT_LE(std::abs((box.top + box.bottom) / 2 - screenHeight / 2), 1);
  // On a screen 1920 wide the text may take at most 960 pixels and must take more than 480, so
  // both a missing wrap and one far too early fail.
  EXPECT_LE(text.right - text.left, screenWidth / 2);
  EXPECT_GT(text.right - text.left, screenWidth / 4);  // the longest line needs most of it
  // Without /BATCH the message goes to the box alone, so the log holds just the start and the end.
  EXPECT_EQ(stage.LogMessages(), (TStrings{"Program Started", "Program Ended"}));
  EXPECT_EQ(run.ExitCode, 1u);
}

TEST(CommandLine, EachRefusalShowsItsMessageAndNothingElse) {
  // Each row gives the arguments, the files to create and the one message expected. Some rows fix
  // the order of checks: in output both out.mpg and out.mpg.txt exist and the output is the one
  // reported, while errorlog leaves just the log. In quoted the empty arguments are dropped, so
  // out.mpg is still taken as the output. The error log's name is the output's plus .txt, which is
  // how the output log meets the folder log.txt.
  struct {
    const char* name;
    std::string args;
    TStrings files;
    std::string message;
  } cases[] = {
      {"badtrack", "/AT x in.mpg out.mpg", {"in.mpg"}, "Invalid audio track specified: x"},
      {"zerotrack", "/at 0 in.mpg out.mpg", {"in.mpg"}, "Invalid audio track specified: 0"},
      {"lonetrack", "/AT", {}, "Invalid audio track specified: "},
      {"trailing", "/AT 2x in.mpg out.mpg", {"in.mpg"}, "Invalid audio track specified: 2x"},
      {"missing", "nothere.mpg out.mpg", {}, "Input file:\r  nothere.mpg\rdoesn't exist."},
      {"folder", "sub out.mpg", {}, "Input file:\r  sub\rdoesn't exist."},
      {"output", "in.mpg out.mpg", {"in.mpg", "out.mpg", "out.mpg.txt"},
       "Output file:\r  out.mpg\ralready exists."},
      {"errorlog", "in.mpg out.mpg", {"in.mpg", "out.mpg.txt"},
       "Error Log:\r  out.mpg.txt\ralready exists."},
      {"quoted", "\"\" \"my in.mpg\" \"\" out.mpg", {"my in.mpg", "out.mpg"},
       "Output file:\r  out.mpg\ralready exists."},
      {"extra", "in.mpg out.mpg more", {"in.mpg"}, Usage},
      // An output mpeg2repair could not write is refused before it is started.
      {"nofolder", "in.mpg gone\\out.mpg", {"in.mpg"}, "Output folder:\r  gone\rdoesn't exist."},
      {"outfolder", "in.mpg sub", {"in.mpg"}, "Output file:\r  sub\ris a folder."},
      {"logfolder", "in.mpg log", {"in.mpg"}, "Error Log:\r  log.txt\ris a folder."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's name goes into the folder name, so a failed row's files survive the later rows.
    TStage stage(std::string("refuse-") + c.name);
    for (const std::string& f : c.files) stage.Write(f, "x");
    // Both folders are made for every row, though just the rows folder, outfolder and logfolder
    // run into them.
    CreateDirectoryA(stage.Path("sub").c_str(), nullptr);
    CreateDirectoryA(stage.Path("log.txt").c_str(), nullptr);
    TRunResult run = RunOmbravel(stage, c.args);
    ASSERT_FALSE(run.TimedOut);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_EQ(run.Boxes[0].Text, c.message);
    EXPECT_EQ(stage.LogMessages(), (TStrings{"Program Started", "Program Ended"}));
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_FALSE(stage.Exists("mpeg2repair.journal"));  // nothing was started
  }
}

// /SETTLE: a recording just written is refused before anything is started, with exit status 7;
// one left alone long enough is repaired as any other.
TEST(CommandLine, SettleRefusesAFreshInputAndRepairsASettledOne) {
  {
    SCOPED_TRACE("fresh, with a box");
    TStage stage("settle-fresh");
    stage.Write("in.mpg", "MPEG-2 stand-in input");
    // Nine minutes against a limit of ten leaves a minute for the program to start before the
    // input counts as settled. The settled block uses eleven, for the other side of the limit.
    ASSERT_TRUE(WrittenMinutesAgo(stage.Path("in.mpg"), 9));
    TRunResult run = RunOmbravel(stage, "/SETTLE 10 in.mpg out.mpg");
    ASSERT_FALSE(run.TimedOut);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_EQ(run.Boxes[0].Text,
              "Input file:\r  in.mpg\rwas written less than 10 minutes ago: the recording is "
              "still being written.");
    EXPECT_EQ(stage.LogMessages(), (TStrings{"Program Started", "Program Ended"}));
    EXPECT_EQ(run.ExitCode, 7u);
    EXPECT_FALSE(stage.Exists("mpeg2repair.journal"));
    EXPECT_FALSE(stage.Exists("out.mpg"));
    EXPECT_FALSE(stage.Exists("out.mpg.txt"));
  }
  {
    SCOPED_TRACE("fresh, under /BATCH");
    TStage stage("settle-fresh-batch");
    // The time is not set back here, as a file just written is already within the limit of 1
    // minute.
    stage.Write("in.mpg", "MPEG-2 stand-in input");
    TRunOptions options;
    options.AnswerBoxes = false;  // a box would stay, and the run with it
    options.TimeoutMs = 20000;
    options.StdOutFile = "stdout.txt";
    TRunResult run = RunOmbravel(stage, "/BATCH /SETTLE 1 in.mpg out.mpg", options);
    ASSERT_FALSE(run.TimedOut);
    EXPECT_TRUE(run.Boxes.empty()) << run.BoxTexts();
    const TStrings log = stage.LogMessages();
    // Guards the reads of the first, the last and the next to last line below.
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log.front(), "Program Started");
    EXPECT_EQ(log.back(), "Program Ended");
    // The breaks in the message become separate log lines under /BATCH. The search wants these
    // three next to each other but leaves their place in the log open.
    const TStrings refusal = {"Input file:", "  in.mpg",
                              "was written less than 1 minute ago: the recording is still being "
                              "written."};
    EXPECT_NE(std::search(log.begin(), log.end(), refusal.begin(), refusal.end()), log.end())
        << ::testing::PrintToString(log);
    EXPECT_EQ(log[log.size() - 2], "Exit status 7: the recording is still being written.");
    // The cause, for a script, on one line.
    EXPECT_EQ(stage.Read("stdout.txt"),
              "Input file:   in.mpg was written less than 1 minute ago: the recording is still "
              "being written.\r\n");
    EXPECT_EQ(run.ExitCode, 7u);
    EXPECT_FALSE(stage.Exists("mpeg2repair.journal"));
  }
  {
    SCOPED_TRACE("settled");
    TStage stage("settle-settled");
    // This rewrites the ini, so the two default timings are repeated; Tracks=1 matches the single
    // audio track that /SAT declares.
    stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
    stage.Write("in.mpg", "MPEG-2 stand-in input");
    ASSERT_TRUE(WrittenMinutesAgo(stage.Path("in.mpg"), 11));
    TRunResult run = RunOmbravel(stage, "/SAT /SETTLE 10 in.mpg out.mpg");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_TRUE(run.Boxes.empty()) << run.BoxTexts();
    EXPECT_EQ(run.ExitCode, 0u);
    // No /BATCH here, so neither the line naming the files nor the exit status line is added to
    // the twelve of a full repair.
    EXPECT_EQ(stage.LogMessages(), CompletedRunLines());
    EXPECT_TRUE(stage.Exists("out.mpg"));
    EXPECT_TRUE(stage.Exists("out.mpg.txt"));
  }
}

}  // namespace
