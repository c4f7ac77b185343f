// Keys reach only mpeg2repair: the run control's decisions when another window takes the
// foreground, when the user aborts while the form is being filled, and at the end of the run.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/jobsettings.h"
#include "app/runjob.h"
#include "fakehost.h"
#include "toolhost.h"

namespace {

using TStrings = std::vector<std::string>;

// Counts whole-string matches, so a call that only starts with the given text is not counted.
size_t CountOf(const TStrings& calls, const std::string& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

class ToolKeysTest : public ::testing::Test {
protected:
  // JobSettings outlives a single test, so it goes back to its default value before each one.
  // Otherwise the options one run parsed would still be set in the next.
  void SetUp() override { JobSettings = TJobSettings(); }
};

// The title between the quotes is the one the Foreground hook wrote to its title argument. The
// tests below that use these texts therefore have to name the intruder "Thief".
const char* const WithheldByThief = "log Keys withheld: \"Thief\" has the keyboard focus.";
const char* const LostToThief =
    "mpeg2repair lost the keyboard focus to \"Thief\".\rNo more keys were sent.";

TEST_F(ToolKeysTest, FocusTakenBeforeATextIsBroughtBackOnce) {
  TToolHost host({"/SAT", "in", "out"});
  bool stolen = false;
  // The hook returns whether keys may go out and fills in the title of the window in front. The
  // theft starts right after "Finding PIDs" is logged and ends at the second "activate-main
  // found". The first of those came from the start of the run, so the second is the attempt to
  // bring the window back.
  host.Foreground = [&](TFakeHost& h, std::string& title) {
    if (h.Calls.back() == "log   Finding PIDs") stolen = true;
    if (CountOf(h.Calls, "activate-main found") == 2) stolen = false;
    title = stolen ? "Thief" : h.ForegroundTitle;
    return !stolen;
  };
  EXPECT_EQ(RunJob(host), ExitCompleted);
  const TStrings from = host.From("log   Finding PIDs");
  // One activation and a short pause come before the text, which is then played as if nothing had
  // happened.
  EXPECT_EQ(
      TStrings(from.begin(), from.begin() + 5),
      (TStrings{"log   Finding PIDs", "activate-main found", "pause 5", "play ( )", "pause 50"}));
  EXPECT_TRUE(host.Messages.empty());
}

TEST_F(ToolKeysTest, FocusThatStaysAwayStopsTheRunBeforeAnyKey) {
  TToolHost host({"/SAT", "in", "out"});
  host.Foreground = [&](TFakeHost& h, std::string& title) {
    // The log line stays in the call list once written, so from then on the focus never returns.
    bool stolen = !h.Only("log   Finding PIDs").empty();
    title = stolen ? "Thief" : h.ForegroundTitle;
    return !stolen;
  };
  EXPECT_EQ(RunJob(host), ExitStartFailed);
  // A single activation is tried before the run gives up. Neither "play" nor any closing of the
  // tool follows.
  EXPECT_EQ(host.From("log   Finding PIDs"),
            (TStrings{"log   Finding PIDs", "activate-main found", "pause 5", WithheldByThief,
                      "give-turn", "message", "log Program Ended", "close"}));
  EXPECT_EQ(host.Messages, TStrings{LostToThief});
  // These are the keys sent before the theft: the input name "in" and two Tabs. Nothing is added
  // after them.
  EXPECT_EQ(host.Keys.EventText(), "I:dn I:up N:dn N:up Tab:dn Tab:up Tab:dn Tab:up");
}

TEST_F(ToolKeysTest, FocusLostInsideATextReleasesWhatIsHeldAndStops) {
  TToolHost host({"/SAT", "in", "out"});
  JobSettings.InputFile = "";
  // The input gets a capital letter after the drive, so that a Shift has to be held in the middle
  // of the text.
  host.Files = {"C:\\Ab.mpg"};
  host.P.Args = {"/SAT", "C:\\Ab.mpg", "out"};
  // The window in front changes between the Shift of the capital A and the A itself.
  host.Foreground = [](TFakeHost& h, std::string& title) {
    const auto& e = h.Keys.Events;
    // "C" and ":" need Shift too, but at those presses the typed text is still "" or "C". Only the
    // Shift of the "A" goes down with "C:\" already typed. Flags 0 marks a key-down, so the theft
    // also ends once Shift is released, and the title in the log must come from the moment of
    // refusal.
    bool stolen =
        h.Keys.TypedText() == "C:\\" && !e.empty() && e.back().VKey == 0x10 && e.back().Flags == 0;
    title = stolen ? "Thief" : "MPEG2Repair";
    return !stolen;
  };
  EXPECT_EQ(RunJob(host), ExitStartFailed);
  const std::string events = host.Keys.EventText();
  // "Shift:dn Shift:up" is 17 characters long, so this compares the very end of the event list:
  // Shift is let go and no A was pressed.
  EXPECT_EQ(events.substr(events.size() - 17), "Shift:dn Shift:up");
  EXPECT_EQ(host.Keys.TypedText(), "C:\\");
  EXPECT_TRUE(host.Keys.KeysDown().empty());
  EXPECT_EQ(host.From("play C:\\Ab.mpg"), (TStrings{"play C:\\Ab.mpg", WithheldByThief, "give-turn", "message",
                                                    "log Program Ended", "close"}));
}

TEST_F(ToolKeysTest, TheSwitchBackOfATrackPassGoesOutWhoeverIsInFront) {
  TToolHost host({"/AT", "2", "in", "out"});
  // The first Alt+Tab switches away; mpeg2repair is back once the second one is through.
  host.Foreground = [](TFakeHost& h, std::string& title) {
    size_t altUps = 0;
    // Counts releases of Alt: key code 0x12 with the key-up bit 2 set. At 0 the tool is in front,
    // at 1 another window is, and at 2 the tool is back. While the second Alt+Tab is being pressed
    // the count is still 1, so its keys have to go out although the hook answers false.
    for (const TRecordedEvent& e : h.Keys.Events) altUps += e.VKey == 0x12 && (e.Flags & 2);
    bool away = altUps == 1;
    title = away ? "Ombravel" : h.ForegroundTitle;
    return !away;
  };
  EXPECT_EQ(RunJob(host), ExitCompleted);
  EXPECT_EQ(CountOf(host.Calls, "play %{TAB}"), 2u);
  // The start's and the end's only: none while the form is filled.
  EXPECT_EQ(CountOf(host.Calls, "activate-main found"), 2u);
  const std::string events = host.Keys.EventText();
  const std::string altTab = "Alt:dn Tab:dn Tab:up Alt:up";
  size_t first = events.find(altTab);
  ASSERT_NE(first, std::string::npos);
  // Searching from one past the first match proves a second complete Alt+Tab. A refusal in the
  // middle would have left out the Tab.
  EXPECT_NE(events.find(altTab, first + 1), std::string::npos);
}

TEST_F(ToolKeysTest, AbortWhileFillingTheFormEndsTheScriptAtOnce) {
  TToolHost host({"/SAT", "in", "out"});
  size_t eventsAtAbort = 0;
  // Keeps the host's own pause handler, which makes the tool's windows appear. Without it the run
  // would not get as far as the form.
  auto fill = host.OnPause;
  host.OnPause = [&](TFakeHost& h) {
    fill(h);
    if (h.Calls.back() == "pause 50") {
      h.Abort = 1;
      // Taken at the moment of the abort, to be compared with the number of events at the end of
      // the run.
      eventsAtAbort = h.Keys.Events.size();
    }
  };
  EXPECT_EQ(RunJob(host), ExitAborted);
  // After an abort there is no further text, no message and no attempt to close the tool.
  EXPECT_EQ(host.From("play ( )"),
            (TStrings{"play ( )", "pause 50", "log Program Ended", "close"}));
  EXPECT_EQ(host.Keys.Events.size(), eventsAtAbort);
}

TEST_F(ToolKeysTest, AbortInsideATextStopsItQuietly) {
  TToolHost host({"/SAT", "in", "out"});
  // The Abort click is handled in the pump after the "i".
  host.Keys.OnPump = [&host] {
    // The pump runs between key events, so the abort arrives after the "i" and before the "n".
    if (host.Keys.TypedText() == "i") host.Abort = 1;
  };
  EXPECT_EQ(RunJob(host), ExitAborted);
  EXPECT_EQ(host.Keys.TypedText(), "i");
  EXPECT_TRUE(host.Messages.empty());
  // The call is listed with its full text although only its first letter was typed. No "Keys
  // withheld" line appears, because the user stopped the run and no window took the focus.
  EXPECT_EQ(host.From("play in"), (TStrings{"play in", "log Program Ended", "close"}));
}

TEST_F(ToolKeysTest, OnlyTheToolsOwnStatusWindowEndsTheWait) {
  TToolHost host({"/SAT", "/LOGONLY", "in", "out"});
  int polls = 0;
  // This replaces the host's handler completely, so it has to bring up the main window itself.
  host.OnPause = [&](TFakeHost& h) {
    if (!h.Only("launch ").empty()) h.Windows.insert("MPEG2Repair");
    // Only the ten-unit pauses after the monitoring line count as polls; the later "pause 3" and
    // "pause 20" do not.
    if (h.Only("log Monitoring").empty() || h.Calls.back() != "pause 10") return;
    ++polls;
    h.Windows.insert("Status:");
    h.Windows.insert("mpeg2repair");
    // At polls 1 and 2 the "Status:" window exists but belongs to another program, so activating
    // it finds none. At poll 3 it is the tool's own and the wait ends.
    if (polls < 3)
      h.ForeignWindows = {"Status:"};
    else
      h.ForeignWindows.clear();
  };
  EXPECT_EQ(RunJob(host), ExitCompleted);
  EXPECT_EQ(host.From("log Monitoring mpeg2repair"),
            (TStrings{"log Monitoring mpeg2repair", "pause 10", "activate-tool Status: none",
                      "pause 10", "activate-tool Status: none", "pause 10",
                      "activate-tool Status: found", "log mpeg2repair appears to be finished.",
                      "play {Enter}", "pause 3", "activate-main found", "play %{F4}", "pause 20",
                      "log mpeg2repair exited.", "log Program Ended", "close"}));
}

TEST_F(ToolKeysTest, ClosedByMessageWhenAnotherWindowIsInFrontAtTheEnd) {
  TToolHost host({"/SAT", "in", "out"});
  host.Foreground = [](TFakeHost& h, std::string& title) {
    auto finished =
        std::find(h.Calls.begin(), h.Calls.end(), "log mpeg2repair appears to be finished.");
    // The search starts at the finish line, so the activation from the start of the run is not
    // counted. Before that line is logged the range is empty and the tool stays in front, which
    // lets the confirming Enter through.
    bool away = std::find(finished, h.Calls.end(), "activate-main found") != h.Calls.end();
    title = away ? "Thief" : h.ForegroundTitle;
    return !away;
  };
  EXPECT_EQ(RunJob(host), ExitCompleted);
  // "close-tool" stands where "play %{F4}" would be if the tool were in front.
  EXPECT_EQ(host.From("log mpeg2repair appears to be finished."),
            (TStrings{"log mpeg2repair appears to be finished.", "play {Enter}", "pause 3",
                      "activate-main found", "close-tool", "pause 20", "log mpeg2repair exited.",
                      "log Program Ended", "close"}));
  EXPECT_EQ(CountOf(host.Calls, "play %{F4}"), 0u);
}

TEST_F(ToolKeysTest, TheConfirmingEnterGoesOnlyToTheStatusWindow) {
  TToolHost host({"/SAT", "in", "out"});
  host.Foreground = [](TFakeHost& h, std::string& title) {
    bool finished = !h.Only("log mpeg2repair appears").empty();
    // The hook returns true here, so the refusal can only come from the title.
    title = finished ? "MPEG2Repair" : h.ForegroundTitle;  // its main window, not "Status:"
    return true;
  };
  EXPECT_EQ(RunJob(host), ExitStartFailed);
  // The status window is activated once more before the Enter is given up.
  EXPECT_EQ(host.From("log mpeg2repair appears to be finished."),
            (TStrings{"log mpeg2repair appears to be finished.", "activate-tool Status: found",
                      "pause 5", "log Keys withheld: \"MPEG2Repair\" has the keyboard focus.",
                      "give-turn", "message", "log Program Ended", "close"}));
  EXPECT_EQ(CountOf(host.Calls, "close-tool"), 0u);
}

}  // namespace
