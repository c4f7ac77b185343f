// The command line as the real program sees it: the usage text, each refusal, the log.
#include <gtest/gtest.h>

#include <cstdlib>

#include "testbed/support/harness.h"

namespace {

using TStrings = std::vector<std::string>;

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
    "     /BATCH:       No message boxes: messages go to the log.\r\r"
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
  EXPECT_LE(std::abs((box.left + box.right) / 2 - screenWidth / 2), 1);
  EXPECT_LE(std::abs((box.top + box.bottom) / 2 - screenHeight / 2), 1);
  EXPECT_LE(text.right - text.left, screenWidth / 2);
  EXPECT_GT(text.right - text.left, screenWidth / 4);  // the longest line needs most of it
  EXPECT_EQ(stage.LogMessages(), (TStrings{"Program Started", "Program Ended"}));
  EXPECT_EQ(run.ExitCode, 1u);
}

TEST(CommandLine, EachRefusalShowsItsMessageAndNothingElse) {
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
    TStage stage(std::string("refuse-") + c.name);
    for (const std::string& f : c.files) stage.Write(f, "x");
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

}  // namespace
