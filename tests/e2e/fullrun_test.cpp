// Whole runs against the stand-in: what it was asked, what the log says, how long the
// script took against its pauses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "testbed/support/harness.h"

namespace {

using TStrings = std::vector<std::string>;

TStrings RunLines(bool logOnly) {
  TStrings lines = {"Program Started", "Starting mpeg2repair", "  Finding PIDs",
                    "  Filling out the rest of the form"};
  if (logOnly) {
    lines.push_back("Option: LogOnly");
  } else {
    lines.insert(lines.end(), {"Option: Repair", "Specify output file...", "...done"});
  }
  lines.insert(lines.end(), {"Activate Logging", "Monitoring mpeg2repair",
                             "mpeg2repair appears to be finished.", "mpeg2repair exited.",
                             "Program Ended"});
  return lines;
}

struct TRunCase {
  const char* name;
  const char* switches;
  const char* tool;  // stand-in settings
  const char* input;
  const char* output;
  const char* track;   // what the stand-in records as chosen
  bool logOnly;
  int pauseTicks;      // the script's pauses between the first key and the starting Enter
};

TEST(FullRun, EachWayOfFillingTheForm) {
  const TRunCase cases[] = {
      {"track1", "", "Tracks=2", "in.mpg", "out.mpg", "1", false, 93},
      {"track3", "/AT 3", "Tracks=4", "in.mpg", "out.mpg", "3", false, 191},
      {"sat", "/SAT", "Tracks=1", "in.mpg", "out.mpg", "1", false, 87},
      {"logonly", "/LOGONLY", "Tracks=2", "in.mpg", "out.mpg", "1", true, 80},
      {"sat-at", "/SAT /AT 3", "Tracks=1", "in.mpg", "out.mpg", "1", false, 87},
      {"specials", "", "Tracks=2", "my in (1) +%^~{x}.mpg", "out [a] (b)+c%d^e~f{g}h.mpg", "1",
       false, 93},
  };
  for (const TRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TStage stage(std::string("run-") + c.name);
    stage.ToolSettings(std::string("PidMs=800\r\nWorkMs=500\r\n") + c.tool + "\r\n");
    stage.Write(c.input, "MPEG-2 stand-in input");
    const std::string input = stage.Path(c.input);
    const std::string output = stage.Path(c.output);
    TRunResult run = RunOmbravel(stage, std::string(c.switches) + " \"" + input + "\" \"" + output + "\"");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_TRUE(run.Boxes.empty()) << run.Boxes[0].Text;
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(stage.LogMessages(), RunLines(c.logOnly));

    const std::string record = std::string(c.output) + ".txt";
    EXPECT_EQ(stage.RecordValue(record, "input"), input);
    EXPECT_EQ(stage.RecordValue(record, "track"), c.track);
    EXPECT_EQ(stage.RecordValue(record, "repair"), c.logOnly ? "off" : "on");
    EXPECT_EQ(stage.RecordValue(record, "output"), c.logOnly ? "" : output);
    EXPECT_EQ(stage.RecordValue(record, "logging"), "on");
    EXPECT_EQ(stage.RecordValue(record, "log"), output + ".txt");
    EXPECT_EQ(stage.Exists(c.output), !c.logOnly);

    const TJournal journal = stage.Journal();
    EXPECT_GE(JournalStamp(journal, "syscommand HOTKEY"), 0) << "no activation request";
    EXPECT_TRUE(JournalHas(journal, "status dismissed"));
    EXPECT_TRUE(JournalHas(journal, "close"));
    for (const std::string& event : JournalEvents(journal))
      EXPECT_EQ(event.find("ignored"), std::string::npos) << event;
    const long first = JournalStamp(journal, "text ");
    const long enter = JournalStamp(journal, "key ENTER");
    ASSERT_GE(first, 0);
    ASSERT_GT(enter, first);
    const long pauses = c.pauseTicks * 100L;
    std::printf("[ script   ] %-8s first key to starting Enter: %ld ms, pauses: %ld ms (+%ld ms)\n",
                c.name, enter - first, pauses, enter - first - pauses);
    EXPECT_GE(enter - first, pauses);
    EndStrayTools();
  }
}

}  // namespace
