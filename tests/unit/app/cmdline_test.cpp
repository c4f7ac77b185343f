#include "app/cmdline.h"

#include <gtest/gtest.h>

#include "app/jobsettings.h"
#include "fakehost.h"

namespace {

using TStrings = std::vector<std::string>;

// A quote switches quoting on or off without ending the parameter, so a"b c"d comes out as one
// parameter, ab cd. Empty quotes vanish when more text follows, but an empty parameter at the very
// end closes the list. An unclosed quote runs to the end of the line and keeps its blanks, which
// is why a quote followed by one space yields a parameter of one space.
TEST(SplitCommandLine, SeparatorsQuotesAndEmptyQuotes) {
  struct {
    const char* line;
    TStrings params;
  } cases[] = {
      {"Ombravel.exe in out", {"Ombravel.exe", "in", "out"}},
      {"  Ombravel.exe\tin\r\nout  ", {"Ombravel.exe", "in", "out"}},
      {"x \x01in\x1Fout", {"x", "in", "out"}},                      // codes 1..32 separate
      {"x \"C:\\My Videos\\a.mpg\" b", {"x", "C:\\My Videos\\a.mpg", "b"}},
      {"x a\"b c\"d e", {"x", "ab cd", "e"}},                        // stretches join
      {"x \"unclosed here", {"x", "unclosed here"}},
      {"x \"\" in out", {"x", "in", "out"}},                         // empty quotes skipped
      {"x in \"\" \"\" out", {"x", "in", "out"}},
      {"x \"\"in", {"x", "in"}},
      {"x a\\\"b c\"", {"x", "a\\b c"}},                             // backslash escapes nothing
      {"x \" \"", {"x", " "}},
      {"x \xE4\xF6 \xFF", {"x", "\xE4\xF6", "\xFF"}},                // bytes >127 are characters
      {"x a \" ", {"x", "a", " "}},
      {"x a \"", {"x", "a"}},                                        // empty parameter ends the list
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.params) << c.line;
}

TEST(SplitCommandLine, LongParametersAreKeptWhole) {
  // 10007 characters, far beyond MAX_PATH, passed once in quotes and once without, so a fixed
  // buffer on either route would show.
  const std::string longPath = "C:\\" + std::string(10000, 'v') + ".mpg";
  TStrings p = SplitCommandLine("x \"" + longPath + "\" " + longPath);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[1], longPath);
  EXPECT_EQ(p[2], longPath);
}

// Positions count from 1 and 0 means not found. Here /at stands at 1 and /AT at 4, and the later
// one wins; /ATX at 7 matches neither AT nor X.
TEST(FindSwitch, LastWholeCaseInsensitiveMatch) {
  TParams p;
  p.Args = {"/at", "2", "/SAT", "/AT", "3", "/logonly", "/ATX"};
  EXPECT_EQ(FindSwitch(p, "AT"), 4);
  EXPECT_EQ(FindSwitch(p, "SAT"), 3);
  EXPECT_EQ(FindSwitch(p, "LogOnly"), 6);
  EXPECT_EQ(FindSwitch(p, "X"), 0);
  // The slash is required, a dash does not replace it, and a trailing space spoils the match.
  p.Args = {"SAT", "-SAT", "/SAT "};
  EXPECT_EQ(FindSwitch(p, "SAT"), 0);
  // Args holds no program name, so position 0 reads as empty, just like a position past the end.
  EXPECT_EQ(p.Str(0), "");
  EXPECT_EQ(p.Str(4), "");  // beyond the count
}

// Invalid text and a genuine -1 give the same result. That is enough for track and timeout, where
// ReadCommandLine refuses values below 1 anyway. Hexadecimal input may fill all 32 bits: $7FFFFFFF
// is the largest positive value, and $FFFFFFFF comes out as -1.
TEST(ParamToInt, MinusOneForAnythingInvalid) {
  EXPECT_EQ(ParamToInt("3"), 3);
  EXPECT_EQ(ParamToInt("$FFFFFFFF"), -1);
  EXPECT_EQ(ParamToInt("$7FFFFFFF"), 2147483647);
  EXPECT_EQ(ParamToInt(""), -1);
  EXPECT_EQ(ParamToInt("3 "), -1);
  EXPECT_EQ(ParamToInt("0x"), -1);
  EXPECT_EQ(ParamToInt("-0"), 0);
}

struct TReadCase {
  TStrings args;
  std::vector<std::string> files;
  // Expected: the message shown ("" for none) and the settings when it succeeds.
  std::string message;
  // The input is compared only on success, the output in both outcomes: a failure must leave it
  // empty.
  std::string input, output;
  // These and the track are compared after failures too, because the switches are read before the
  // checks that can fail.
  bool sat, logOnly;
  int32_t track;
};

const std::string Usage = UsageText;

// The parameter count must equal what the switch kinds found take up, plus two file names. For in
// out /SAT that is 1 + 2 = 3, so the names come from positions 2 and 3 and the output is "/SAT".
// With /SAT twice the kind still counts once, 3 against 4 parameters, and the usage text appears.
// A bad track value is reported before the count is checked, as /AT alone shows.
TEST(ReadCommandLine, Decisions) {
  const TReadCase cases[] = {
      {{"in", "out"}, {"in"}, "", "in", "out", false, false, 1},
      {{"/at", "3", "in", "out"}, {"in"}, "", "in", "out", false, false, 3},
      {{"/SAT", "/LOGONLY", "in", "out"}, {"in"}, "", "in", "out", true, true, 1},
      {{"/SAT", "/AT", "2", "in", "out"}, {"in"}, "", "in", "out", true, false, 2},
      {{"/AT", "$2", "in", "out"}, {"in"}, "", "in", "out", false, false, 2},
      {{"/AT", "0x2", "in", "out"}, {"in"}, "", "in", "out", false, false, 2},
      {{"/AT", "+2", "in", "out"}, {"in"}, "", "in", "out", false, false, 2},
      {{"/AT", "2", "/AT", "4", "in", "out"}, {"in"}, Usage, "", "", false, false, 4},
      // Switches count by kind, file names by position.
      {{"in", "out", "/SAT"}, {"out"}, "", "out", "/SAT", true, false, 1},
      {{}, {}, Usage, "", "", false, false, 1},
      {{"in"}, {"in"}, Usage, "", "", false, false, 1},
      {{"in", "out", "extra"}, {"in"}, Usage, "", "", false, false, 1},
      {{"/SAT", "/SAT", "in", "out"}, {"in"}, Usage, "", "", true, false, 1},
      {{"/AT"}, {}, "Invalid audio track specified: ", "", "", false, false, -1},
      {{"/AT", "x", "in", "out"}, {"in"}, "Invalid audio track specified: x", "", "", false, false, -1},
      {{"/AT", "0", "in", "out"}, {"in"}, "Invalid audio track specified: 0", "", "", false, false, 0},
      {{"/AT", "-2", "in", "out"}, {"in"}, "Invalid audio track specified: -2", "", "", false, false, -2},
      {{"/AT", "2x", "in", "out"}, {"in"}, "Invalid audio track specified: 2x", "", "", false, false, -1},
      {{"in", "out"}, {}, "Input file:\r  in\rdoesn't exist.", "", "", false, false, 1},
      {{"in", "out"}, {"in", "out", "out.txt"}, "Output file:\r  out\ralready exists.", "", "", false, false, 1},
      {{"in", "out"}, {"in", "out.txt"}, "Error Log:\r  out.txt\ralready exists.", "", "", false, false, 1},
  };
  for (const TReadCase& c : cases) {
    JobSettings = TJobSettings();
    // A leftover value, so that a failure which does not clear the output is noticed.
    JobSettings.OutputFile = "stale";
    TFakeHost host(c.args);
    // These names are all the files the fake host has. The error log's name is the output name
    // plus .txt, and the output itself is checked before it.
    host.Files.insert(c.files.begin(), c.files.end());
    ReadCommandLine(host);
    std::string label = ::testing::PrintToString(c.args);
    if (c.message.empty()) {
      EXPECT_TRUE(host.Messages.empty()) << label;
      EXPECT_EQ(JobSettings.InputFile, c.input) << label;
    } else {
      // An ASSERT, since Messages[0] is read next; its failure also skips the remaining cases.
      ASSERT_EQ(host.Messages.size(), 1u) << label;  // the first failure ends the stage
      EXPECT_EQ(host.Messages[0], c.message) << label;
    }
    EXPECT_EQ(JobSettings.OutputFile, c.output) << label;
    EXPECT_EQ(JobSettings.SingleAudioTrack, c.sat) << label;
    EXPECT_EQ(JobSettings.LogOnly, c.logOnly) << label;
    EXPECT_EQ(JobSettings.AudioTrack, c.track) << label;
  }
}

// Timeout stays 0 without its switch and becomes -1 for unreadable text, while $10 is read as 16.
// When track and timeout are both bad, the track is the one reported. Batch must be set even when
// the timeout is refused, because it decides where that message goes.
TEST(ReadCommandLine, TimeoutAndBatch) {
  const struct {
    std::vector<std::string> Args;
    std::string Message;
    std::string Output;
    int32_t Timeout;
    bool Batch;
  } cases[] = {
      {{"/TIMEOUT", "30", "in", "out"}, "", "out", 30, false},
      {{"/timeout", "$10", "/batch", "in", "out"}, "", "out", 16, true},
      {{"/SAT", "/LOGONLY", "/AT", "2", "/TIMEOUT", "9", "/BATCH", "in", "out"}, "", "out", 9, true},
      {{"/BATCH", "in", "out"}, "", "out", 0, true},
      {{"/TIMEOUT", "0", "in", "out"}, "Invalid timeout specified: 0", "", 0, false},
      {{"/TIMEOUT", "-5", "in", "out"}, "Invalid timeout specified: -5", "", -5, false},
      {{"/TIMEOUT", "x", "/BATCH", "in", "out"}, "Invalid timeout specified: x", "", -1, true},
      {{"in", "out", "/TIMEOUT"}, "Invalid timeout specified: ", "", -1, false},
      {{"/AT", "0", "/TIMEOUT", "0", "in", "out"}, "Invalid audio track specified: 0", "", 0, false},
      {{"/TIMEOUT", "5", "/TIMEOUT", "7", "in", "out"}, Usage, "", 7, false},
      {{"/BATCH", "/BATCH", "in", "out"}, Usage, "", 0, true},
      {{"/BATCH", "in"}, Usage, "", 0, true},
      // Switches first: a file name after /TIMEOUT is its value.
      {{"/TIMEOUT", "in", "out"}, "Invalid timeout specified: in", "", -1, false},
  };
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(c.Args);
    JobSettings = TJobSettings();
    TFakeHost host(c.Args);
    // Neither out nor out.txt exists, so a case with valid switches and the right count succeeds.
    host.Files = {"in"};
    ReadCommandLine(host);
    // Under /BATCH the message's lines are logged instead of shown.
    TStrings shown = host.Messages;
    if (c.Batch) {
      EXPECT_TRUE(host.Messages.empty()) << label;
      shown.clear();
      // Only the first logged line is kept, to be compared with the first line of the message. A
      // successful run must have logged nothing.
      if (!host.Only("log ").empty()) shown.push_back(host.Only("log ").front());
    }
    // A message without a CR is taken whole: find then returns npos, and substr runs to the end.
    const std::string wanted = c.Batch ? c.Message.substr(0, c.Message.find('\r')) : c.Message;
    EXPECT_EQ(shown, wanted.empty() ? TStrings{} : TStrings{wanted}) << label;
    EXPECT_EQ(JobSettings.OutputFile, c.Output) << label;
    EXPECT_EQ(JobSettings.Timeout, c.Timeout) << label;
    EXPECT_EQ(JobSettings.Batch, c.Batch) << label;
  }
}

// The files named in the log under /BATCH are those the run takes: the two parameters after the
// switches, whatever their values; none where the usage text is shown.
TEST(ReadCommandLine, GivenFilesAreTheTwoAfterTheSwitches) {
  const struct {
    std::vector<std::string> Args;
    const char* Input;  // nullptr: none given
    const char* Output;
  } cases[] = {
      {{"in", "out"}, "in", "out"},
      {{"/SAT", "/LOGONLY", "/AT", "2", "/TIMEOUT", "9", "/BATCH", "C:\\my in.mpg", "D:\\o.mpg"},
       "C:\\my in.mpg", "D:\\o.mpg"},
      {{"/at", "3", "/logonly", "in", "out"}, "in", "out"},
      {{"/AT", "x", "in", "out"}, "in", "out"},  // refused for its track, the files named all the same
      {{"in", "out", "/SAT"}, "out", "/SAT"},     // as the run reads them
      {{}, nullptr, nullptr},
      {{"/BATCH", "in"}, nullptr, nullptr},
      {{"/BATCH", "in", "out", "more"}, nullptr, nullptr},
      {{"/BATCH", "/BATCH", "in", "out"}, nullptr, nullptr},
      {{"/TIMEOUT", "5", "in"}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(c.Args);
    TFakeHost host(c.Args);
    std::string input = "unset", output = "unset";
    const bool given = GivenFiles(host.Params(), input, output);
    EXPECT_EQ(given, c.Input != nullptr) << label;
    if (given) {
      EXPECT_EQ(input, c.Input) << label;
      EXPECT_EQ(output, c.Output) << label;
    }
    // The command-line stage agrees: it shows the usage text exactly where no files are given.
    JobSettings = TJobSettings();
    ReadCommandLine(host);
    const TStrings shown = JobSettings.Batch ? host.Only("log ") : host.Messages;
    const std::string first = Usage.substr(0, Usage.find('\r'));
    const bool usage = !shown.empty() && shown.front().compare(0, first.size(), first) == 0;
    EXPECT_EQ(usage, !given) << label;
  }
}

TEST(ReadCommandLine, UsageTextLinesEndInCrAlone) {
  EXPECT_EQ(Usage.find('\n'), std::string::npos);
  size_t lines = 0;
  // With no LF in the text, counting the CRs counts the lines.
  for (char ch : Usage) lines += ch == '\r';
  EXPECT_EQ(lines, 18u);
  EXPECT_EQ(Usage.substr(0, Usage.find('\r')),
            "Ombravel - allows you to run mpeg2repair from the command line.");
  // The leading CR ties the match to the start of a line; the first line has none before it and is
  // compared by substr instead.
  EXPECT_NE(Usage.find("\rUsage:  Ombravel  [/SAT]|[/AT n]  [/LOGONLY]  inputfile  outputfile\r"),
            std::string::npos);
  EXPECT_NE(Usage.find("\r     /AT {n}:      Extract Audio track #{n} instead of track #1\r"
                       "     /TIMEOUT {s}: Stop waiting for mpeg2repair after s seconds.\r"
                       "     /BATCH:       No message boxes: messages go to the log.\r\rNotes:\r"
                       "     If log file exists, the program will abort.\r"
                       "     If video output file exists, the program will abort.\r"),
            std::string::npos);
}

TEST(ReadCommandLine, DirectoryInputCountsAsMissingThroughTheHost) {
  // The host's FileExists is false for directories; an input that only exists as a folder
  // therefore fails like a missing one, and the output checks are not reached.
  JobSettings = TJobSettings();
  TFakeHost host({"C:\\Videos", "out"});
  // The existing output would bring its own message if checking went on, so a single message
  // proves that it stopped at the input.
  host.Files = {"out"};
  ReadCommandLine(host);
  ASSERT_EQ(host.Messages.size(), 1u);
  EXPECT_EQ(host.Messages[0], "Input file:\r  C:\\Videos\rdoesn't exist.");
}

}  // namespace
