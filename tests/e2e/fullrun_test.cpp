// Whole runs against the stand-in: what it was asked, what the log says, its whole journal
// against the one generated from the real form script, how long the script took against its
// pauses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "testbed/support/form_journal.h"
#include "testbed/support/harness.h"

namespace {

using TStrings = std::vector<std::string>;

struct TRunCase {
  const char* name;
  const char* switches;
  int tracks;  // what the stand-in's PID search finds
  const char* input;
  const char* output;
  bool sat;            // the settings the switches give
  int audioTrack;
  bool logOnly;
  const char* track;   // what the stand-in records as chosen
  int pauseTicks;      // the script's pauses between the first key and the starting Enter
};

TEST(FullRun, EachWayOfFillingTheForm) {
  const TRunCase cases[] = {
      {"track1", "", 2, "in.mpg", "out.mpg", false, 1, false, "1", 93},
      {"track3", "/AT 3", 4, "in.mpg", "out.mpg", false, 3, false, "3", 191},
      {"sat", "/SAT", 1, "in.mpg", "out.mpg", true, 1, false, "1", 87},
      {"logonly", "/LOGONLY", 2, "in.mpg", "out.mpg", false, 1, true, "1", 80},
      {"sat-at", "/SAT /AT 3", 1, "in.mpg", "out.mpg", true, 3, false, "1", 87},
      {"specials", "", 2, "my in (1) +%^~{x}.mpg", "out [a] (b)+c%d^e~f{g}h.mpg", false, 1, false,
       "1", 93},
  };
  for (const TRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TStage stage(std::string("run-") + c.name);
    stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=" + std::to_string(c.tracks) + "\r\n");
    stage.Write(c.input, "MPEG-2 stand-in input");
    const std::string input = stage.Path(c.input);
    const std::string output = stage.Path(c.output);
    TRunResult run =
        RunOmbravel(stage, std::string(c.switches) + " \"" + input + "\" \"" + output + "\"");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_TRUE(run.Boxes.empty()) << run.BoxTexts();
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(stage.LogMessages(), CompletedRunLines(c.logOnly));

    const std::string record = std::string(c.output) + ".txt";
    EXPECT_EQ(stage.RecordValue(record, "input"), input);
    EXPECT_EQ(stage.RecordValue(record, "track"), c.track);
    EXPECT_EQ(stage.RecordValue(record, "repair"), c.logOnly ? "off" : "on");
    EXPECT_EQ(stage.RecordValue(record, "output"), c.logOnly ? "" : output);
    EXPECT_EQ(stage.RecordValue(record, "logging"), "on");
    EXPECT_EQ(stage.RecordValue(record, "log"), output + ".txt");
    EXPECT_EQ(stage.Exists(c.output), !c.logOnly);

    // Nothing disturbs the run, so the stand-in gets exactly the keys of the script and of
    // the completion, on the controls they are meant for, and every activation.
    const TJournal journal = stage.Journal();
    std::vector<std::string> events = JournalEvents(journal);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().rfind("started pid=", 0), 0u) << events.front();
    events.erase(events.begin());
    TFormRun form;
    form.Settings.InputFile = input;
    form.Settings.OutputFile = output;
    form.Settings.SingleAudioTrack = c.sat;
    form.Settings.LogOnly = c.logOnly;
    form.Settings.AudioTrack = c.audioTrack;
    form.Tracks = c.tracks;
    const std::vector<std::string> want = ExpectedRunJournal(form);
    EXPECT_EQ(events, want) << FirstDifference(events, want);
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
