/*
 * Checks the keystroke script that fills in mpeg2repair's form, and RunJob, which launches the
 * tool, plays that script and waits for the end. The script is written into a sink that turns each
 * step into text, so order and wording are compared literally. RunJob works against a fake host
 * whose Calls keep the order of what the run asked for. Time passes only through the host's
 * OnPause hook, which makes windows appear, ends the tool or aborts while the run believes it is
 * waiting. JobSettings is shared by these runs and is reset before each one.
 */
#include "app/runjob.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/formscript.h"
#include "app/jobsettings.h"
#include "fakehost.h"
#include "rtl/errors.h"

namespace {

using TStrings = std::vector<std::string>;

// Every kind of step goes into one list with its kind in front, so a test sees how keys, log lines
// and pauses interleave. Nothing really waits.
struct TRecordingSink : TScriptSink {
  TStrings Steps;
  // The sum of all pauses, for tests that care about the total and not the place of each.
  int32_t Ticks = 0;
  void Play(const std::string& keyText) override { Steps.push_back("play " + keyText); }
  void Log(const std::string& msg) override { Steps.push_back("log " + msg); }
  void Pause(int32_t ticks) override {
    Steps.push_back("pause " + std::to_string(ticks));
    Ticks += ticks;
  }
};

// Fills the settings directly, without a command line, so the script is tested apart from option
// parsing.
TJobSettings Job(bool sat, bool logOnly, int32_t track, std::string in = "C:\\in.mpg",
                 std::string out = "C:\\out.mpg") {
  TJobSettings s;
  s.InputFile = std::move(in);
  s.OutputFile = std::move(out);
  s.SingleAudioTrack = sat;
  s.LogOnly = logOnly;
  s.AudioTrack = track;
  return s;
}

// The full script for the plainest repair, in SendKeys notation, where "( )" is the space bar.
// Track one needs no {Down}. The log's name is the output path with .txt added: C:\out.mpg gives
// C:\out.mpg.txt.
TEST(FormScript, TrackOneExactly) {
  TRecordingSink sink;
  WriteFormScript(Job(false, false, 1), sink);
  const TStrings expected = {
      "pause 1", "play C:\\in.mpg", "pause 5", "play {TAB}{TAB}", "pause 5",
      "log   Finding PIDs", "play ( )", "pause 50",
      "play {TAB}", "pause 3", "play {TAB}{TAB}{TAB}", "pause 3",
      "log   Filling out the rest of the form",
      "log Option: Repair", "play ( )", "pause 10",
      "log Specify output file...", "play {TAB}C:\\out.mpg", "pause 3",
      "log ...done", "play {TAB}{TAB}",
      "log Activate Logging", "play ( )", "pause 10",
      "play {TAB}C:\\out.mpg.txt", "pause 2", "play {TAB}{TAB}", "pause 2",
      "play {Enter}", "pause 1"};
  EXPECT_EQ(sink.Steps, expected);
}

// Track 3 takes 3 - 1 = 2 passes of {Down}. Between passes there is only a {TAB} and 5 ticks;
// Space and its long pause come after the last.
TEST(FormScript, TrackThreeHasTwoPassesAndSpaceOnlyInTheLast) {
  TRecordingSink sink;
  WriteFormScript(Job(false, false, 3), sink);
  const TStrings pass = {"play {Down}", "pause 1", "play %{TAB}", "pause 7", "play %{TAB}",
                         "pause 5",     "play {TAB}{TAB}", "pause 6"};
  TStrings expected = {"play {TAB}"};
  expected.insert(expected.end(), pass.begin(), pass.end());
  expected.insert(expected.end(), {"play {TAB}", "pause 5"});
  expected.insert(expected.end(), pass.begin(), pass.end());
  // The 5 ticks belong to the track choice and the 3 to the steps that track one has as well,
  // which is why two pauses stand in a row.
  expected.insert(expected.end(), {"play ( )", "pause 50", "play {TAB}", "pause 5", "pause 3",
                                   "play {TAB}{TAB}{TAB}", "pause 3"});
  // Starts behind the first "pause 50", the one after the PID search. The second one, after the
  // last pass, must stay inside the range compared.
  auto from = std::find(sink.Steps.begin(), sink.Steps.end(), "pause 50") + 1;
  auto to = std::find(sink.Steps.begin(), sink.Steps.end(), "log   Filling out the rest of the form");
  EXPECT_EQ(TStrings(from, to), expected);
}

// Two shorter scripts. With log only, a single {TAB} replaces the Space and the output field; with
// a single audio track, the steps between the PID search and the rest of the form drop out.
TEST(FormScript, LogOnlyAndSingleTrackShapes) {
  TRecordingSink logOnly;
  WriteFormScript(Job(false, true, 1), logOnly);
  auto at = std::find(logOnly.Steps.begin(), logOnly.Steps.end(), "log Option: LogOnly");
  ASSERT_NE(at, logOnly.Steps.end());
  EXPECT_EQ(*(at + 1), "play {TAB}");
  EXPECT_EQ(*(at + 2), "log Activate Logging");
  // The output path is still needed, but only to name the log. Whole steps are compared, so the
  // .txt entry is not counted as the plain path in the next check.
  EXPECT_EQ(std::count(logOnly.Steps.begin(), logOnly.Steps.end(), "play {TAB}C:\\out.mpg.txt"), 1);
  EXPECT_EQ(std::count(logOnly.Steps.begin(), logOnly.Steps.end(), "play {TAB}C:\\out.mpg"), 0);

  TRecordingSink sat;
  WriteFormScript(Job(true, false, 5), sat);  // /SAT leaves out the whole track choice
  EXPECT_EQ(std::count(sat.Steps.begin(), sat.Steps.end(), "play {Down}"), 0);
  EXPECT_EQ(std::count(sat.Steps.begin(), sat.Steps.end(), "play {TAB}{TAB}{TAB}"), 0);
  // The rest of the form follows the PID search at once, even though the job asks for track 5.
  auto pids = std::find(sat.Steps.begin(), sat.Steps.end(), "pause 50");
  EXPECT_EQ(*(pids + 1), "log   Filling out the rest of the form");
}

// Track one adds up to 95. The single-track option drops 3 + 3, giving 89; log only drops 10 + 3,
// giving 82; both together give 76. Track 2 is 89 + 19 + 50 + 5 + 3 + 3 = 169, where 19 is one
// pass (1 + 7 + 5 + 6), and each further track adds 19 + 5, so track 3 takes 193. Track 0 counts
// as track 1.
TEST(FormScript, PauseTotalsInTicks) {
  struct {
    bool sat, logOnly;
    int32_t track;
    int32_t ticks;
  } cases[] = {
      {true, false, 1, 89},   {false, false, 1, 95},  {false, false, 0, 95},
      {false, false, 2, 169}, {false, false, 3, 193}, {false, true, 1, 82},
      {true, true, 7, 76},
  };
  for (const auto& c : cases) {
    TRecordingSink sink;
    WriteFormScript(Job(c.sat, c.logOnly, c.track), sink);
    EXPECT_EQ(sink.Ticks, c.ticks) << c.sat << c.logOnly << c.track;
  }
}

// Brackets, braces and + % ^ ~ are commands in SendKeys notation, so each is wrapped in braces to
// be typed as itself: "a+b" becomes "a{+}b" and "{" becomes "{{}". The log's path goes through the
// same escaping.
TEST(FormScript, PathsAreEscapedInBothFields) {
  TRecordingSink sink;
  WriteFormScript(Job(true, false, 1, "C:\\Video (2005)\\a+b.mpg", "D:\\x{1}%^~.mpg"), sink);
  EXPECT_EQ(sink.Steps[1], "play C:\\Video {(}2005{)}\\a{+}b.mpg");
  EXPECT_NE(std::find(sink.Steps.begin(), sink.Steps.end(), "play {TAB}D:\\x{{}1{}}{%}{^}{~}.mpg"),
            sink.Steps.end());
  EXPECT_NE(std::find(sink.Steps.begin(), sink.Steps.end(),
                      "play {TAB}D:\\x{{}1{}}{%}{^}{~}.mpg.txt"),
            sink.Steps.end());
}

class RunJobTest : public ::testing::Test {
protected:
  void SetUp() override { JobSettings = TJobSettings(); }
};

// "x" is no track number, so the run is refused before anything is launched. It still logs its
// start and end, clears first and closes last.
TEST_F(RunJobTest, CommandLineFailureEndsTheRun) {
  TFakeHost host({"/AT", "x", "in", "out"});
  EXPECT_EQ(RunJob(host), ExitRefused);
  EXPECT_EQ(host.Only("log "), (TStrings{"Program Started", "Program Ended"}));
  EXPECT_EQ(host.Calls.front(), "clear");
  EXPECT_EQ(host.Calls.back(), "close");
}

// mpeg2repair is known by its process: windows of other programs with its titles count for
// nothing, and one that runs already refuses the run whatever its windows are.
TEST_F(RunJobTest, StartChecksInOrder) {
  // The box breaks its lines with a lone CR. With the file missing this text is used whatever the
  // error number is, as the rows with 2 and 5 show.
  const std::string sameFolder = "mpeg2repair.exe and Ombravel\rmust be in the same directory.";
  const struct {
    const char* Name;
    bool Running;
    bool ExeThere;
    // 0 makes the launch fail with Error; 1 lets it succeed, so the failure has to come later.
    int Launch;
    uint32_t Error;
    std::string Message;
    TStrings Steps;  // the tool and window calls
  } cases[] = {
      {"another mpeg2repair runs",
       true,
       true,
       1,
       0,
       "mpeg2repair window already open.  All instances must be closed before starting.",
       {"any-tool running", "activate Ombravel found"}},
      {"file missing", false, false, 0, 2, sameFolder, {"any-tool none", "launch"}},
      {"file missing, other error", false, false, 0, 5, sameFolder, {"any-tool none", "launch"}},
      {"asks to run as administrator",
       false,
       true,
       0,
       740,
       "mpeg2repair.exe asks to run as administrator.\rStart Ombravel as administrator too, or "
       "clear \"Run as administrator\" in mpeg2repair.exe's compatibility settings.",
       {"any-tool none", "launch"}},
      {"not a valid program",
       false,
       true,
       0,
       193,
       "mpeg2repair.exe could not be started: %1 is not a valid Win32 application. (error 193).",
       {"any-tool none", "launch"}},
      // Line breaks inside the system's text, CR LF or a lone CR, each become one blank.
      {"a text of several lines",
       false,
       true,
       0,
       1392,
       "mpeg2repair.exe could not be started: The file is corrupt. Run chkdsk. Then try again. "
       "(error 1392).",
       {"any-tool none", "launch"}},
      {"an error without text",
       false,
       true,
       0,
       12345,
       "mpeg2repair.exe could not be started: no text for this error (error 12345).",
       {"any-tool none", "launch"}},
      {"no main window",
       false,
       true,
       1,
       0,
       "Failed to activate mpeg2repair.exe",
       {"any-tool none", "launch", "activate-main none"}},
  };
  // Where the file exists, 740 has a text of its own and other errors quote the system's: its
  // final line break is dropped, "%1" stays as it is, and 12345, which has no entry in Texts, gets
  // the fallback.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    JobSettings = TJobSettings();
    TFakeHost host({"in", "out"});
    host.Files = {"in"};
    if (c.ExeThere) host.Files.insert("C:\\Tools\\mpeg2repair.exe");
    host.Windows = {"Ombravel", "mpeg2repair", "Status:"};
    // Titles that match mpeg2repair's but belong to others. In the last row one of them is open,
    // and the look for the main window must still answer none.
    host.ForeignWindows = {"mpeg2repair", "Status:"};
    host.Tool.OthersRunning = c.Running;
    host.Tool.Error = c.Error;
    host.Tool.Texts = {{193, "%1 is not a valid Win32 application.\r\n"},
                       {5, "Access denied.\r\n"},
                       {1392, "The file is corrupt.\r\nRun chkdsk.\rThen try again.\r\n"}};
    host.Tool.LaunchFails = c.Launch == 0;
    EXPECT_EQ(RunJob(host), ExitStartFailed);
    EXPECT_EQ(host.Messages, TStrings{c.Message});
    TStrings steps;
    for (const std::string& call : host.Calls)
      for (const char* kind : {"any-tool", "activate", "launch"})
        if (call.rfind(kind, 0) == 0)
          steps.push_back(call.rfind("launch", 0) == 0 ? "launch" : call);
    // The launch is cut down to its kind because its command line is checked in a test of its own.
    EXPECT_EQ(steps, c.Steps);
    // Without /BATCH the reason goes to the box alone; the log has just these lines.
    EXPECT_EQ(host.Only("log "), (TStrings{"Program Started", "Starting mpeg2repair", "Program Ended"}));
    EXPECT_TRUE(host.Only("play ").empty());
  }
}

// Windows of other programs titled as mpeg2repair's are never looked for: the run goes through
// and nothing is brought forward but mpeg2repair's own windows.
TEST_F(RunJobTest, WindowsOfOtherProgramsWithTheToolsTitlesCountForNothing) {
  TFakeHost host({"/SAT", "in", "out"});
  // mpeg2repair.exe is not listed and the run still succeeds: the launch itself is tried, and
  // whether the file exists only matters for explaining a failure.
  host.Files = {"in"};
  host.Windows = {"Ombravel", "mpeg2repair", "Status:"};
  host.ForeignWindows = {"mpeg2repair", "Status:"};
  int polls = 0;
  // The main window comes after the launch. At the second pause of the wait "Status:" stops being
  // foreign, so from then on it is the tool's own, and Alt+F4 ends the process.
  host.OnPause = [&](TFakeHost& h) {
    if (h.Tool.LaunchedOne) h.Windows.insert("MPEG2Repair");
    if (!h.Only("log Monitoring").empty() && ++polls == 2) h.ForeignWindows.erase("Status:");
    if (!h.Only("play %{F4}").empty()) h.Tool.Ended = true;
  };
  EXPECT_EQ(RunJob(host), ExitCompleted);
  EXPECT_TRUE(host.Messages.empty());
  // The blank after "activate" leaves out activate-main and activate-tool, so this says that no
  // window was looked for by title alone.
  EXPECT_EQ(host.Only("activate "), TStrings{});
  EXPECT_EQ(host.Only("activate-tool Status: found").size(), 1u);
  EXPECT_EQ(host.Only("log mpeg2repair exited.").size(), 1u);
}

// The folder has a blank in it, so the path must be in quotes to be read as one program. The
// window is looked for only after 12 ticks, and as none ever opens here the answer is none.
TEST_F(RunJobTest, LaunchesTheToolBesideTheExecutableQuotedAndWaitsBeforeActivating) {
  TFakeHost host({"in", "out"});
  host.Files = {"in"};
  host.P.ExeName = "C:\\Program Files\\Ombravel\\Ombravel.exe";
  RunJob(host);
  auto launch = std::find(host.Calls.begin(), host.Calls.end(),
                          "launch \"C:\\Program Files\\Ombravel\\mpeg2repair.exe\"");
  ASSERT_NE(launch, host.Calls.end());
  EXPECT_EQ(*(launch + 1), "pause 12");
  EXPECT_EQ(*(launch + 2), "activate-main none");
}

TEST_F(RunJobTest, FullRunLogsEveryStageInOrder) {
  TFakeHost host({"/SAT", "in", "out"});
  host.Files = {"in"};
  host.Windows = {"Ombravel"};
  int polls = 0;
  host.OnPause = [&](TFakeHost& h) {
    if (h.Only("launch ").size() == 1) h.Windows.insert("MPEG2Repair");
    // The tool reports completion on the third poll; Enter dismisses the status window and
    // Alt+F4 closes the tool.
    if (!h.Only("log Monitoring").empty() && h.Calls.back() == "pause 10" && ++polls == 3) {
      h.Windows.insert("Status:");
      h.Windows.insert("mpeg2repair");
    }
    if (!h.Only("play %{F4}").empty()) h.Tool.Ended = true;
  };
  EXPECT_EQ(RunJob(host), ExitCompleted);
  EXPECT_EQ(host.Only("log "),
            (TStrings{"Program Started", "Starting mpeg2repair", "  Finding PIDs",
                      "  Filling out the rest of the form", "Option: Repair",
                      "Specify output file...", "...done", "Activate Logging",
                      "Monitoring mpeg2repair", "mpeg2repair appears to be finished.",
                      "mpeg2repair exited.", "Program Ended"}));
  auto finished = std::find(host.Calls.begin(), host.Calls.end(),
                            "log mpeg2repair appears to be finished.");
  // Enter closes the status window, and the main window must be in front before Alt+F4, which goes
  // to whatever window is active. The 20 ticks then give the process time to leave.
  EXPECT_EQ(TStrings(finished + 1, finished + 6),
            (TStrings{"play {Enter}", "pause 3", "activate-main found", "play %{F4}", "pause 20"}));
  EXPECT_EQ(host.Calls.back(), "close");
}

// The process never ends here. That is logged, but the repair is done, so the run still counts as
// completed.
TEST_F(RunJobTest, ToolThatStaysIsReported) {
  TFakeHost host({"/SAT", "/LOGONLY", "in", "out"});
  host.Files = {"in"};
  host.OnPause = [](TFakeHost& h) {
    if (!h.Only("launch ").empty()) h.Windows.insert("MPEG2Repair");
    if (!h.Only("log Monitoring").empty()) {
      h.Windows.insert("Status:");
      h.Windows.insert("mpeg2repair");
    }
  };
  EXPECT_EQ(RunJob(host), ExitCompleted);
  TStrings logs = host.Only("log ");
  // The entry before "Program Ended". The 2 seconds are the 20 ticks waited after Alt+F4.
  EXPECT_EQ(logs[logs.size() - 2], "failed to terminate mpeg2repair within 2 seconds.");
}

TEST_F(RunJobTest, AbortDuringTheWaitLooksOnceMoreThenReturns) {
  TFakeHost host({"/SAT", "in", "out"});
  host.Files = {"in"};
  int polls = 0;
  host.OnPause = [&](TFakeHost& h) {
    if (!h.Only("launch ").empty()) h.Windows.insert("MPEG2Repair");
    // Aborts during the second poll. The pause is already under way, so one more look at the
    // status window follows before the run stops.
    if (!h.Only("log Monitoring").empty() && h.Calls.back() == "pause 10" && ++polls == 2)
      h.Abort = 1;
  };
  EXPECT_EQ(RunJob(host), ExitAborted);
  auto monitoring = std::find(host.Calls.begin(), host.Calls.end(), "log Monitoring mpeg2repair");
  // No keys are played after the abort, so mpeg2repair stays open and goes on working.
  EXPECT_EQ(TStrings(monitoring + 1, host.Calls.end()),
            (TStrings{"pause 10", "activate-tool Status: none", "pause 10",
                      "activate-tool Status: none", "log Program Ended", "close"}));
}

// The status window and the abort arrive in the same pause, and the abort wins: the tool is not
// reported as finished, and its window is neither dismissed nor closed.
TEST_F(RunJobTest, AbortWithStatusPresentLeavesTheToolAlone) {
  TFakeHost host({"/SAT", "in", "out"});
  host.Files = {"in"};
  host.OnPause = [](TFakeHost& h) {
    if (!h.Only("launch ").empty()) h.Windows.insert("MPEG2Repair");
    if (!h.Only("log Monitoring").empty()) {
      h.Windows.insert("Status:");
      h.Abort = 1;
    }
  };
  EXPECT_EQ(RunJob(host), ExitAborted);
  TStrings logs = host.Only("log ");
  EXPECT_EQ(logs.back(), "Program Ended");
  EXPECT_EQ(logs[logs.size() - 2], "Monitoring mpeg2repair");
  EXPECT_TRUE(host.Only("play {Enter}").size() == 1);  // only the script's own Enter
}

TEST_F(RunJobTest, ErrorsLeaveTheRunWithoutItsEnd) {
  struct TFailingHost : TFakeHost {
    using TFakeHost::TFakeHost;
    void LogActivity(const std::string& msg) override {
      TFakeHost::LogActivity(msg);
      // Thrown after the line has been recorded, which is why it is still in the log checked
      // below.
      if (msg == "Starting mpeg2repair") throw MakeInOutError(5);
    }
  } host({"in", "out"});
  host.Files = {"in"};
  // Without /BATCH the error passes through RunJob to the caller, so neither the final log line
  // nor the close takes place.
  EXPECT_THROW(RunJob(host), EInOutError);
  EXPECT_EQ(host.Only("log "), (TStrings{"Program Started", "Starting mpeg2repair"}));
  EXPECT_TRUE(host.Only("close").empty());
}

}  // namespace
