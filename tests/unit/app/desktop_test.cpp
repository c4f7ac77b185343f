// The desktop the keys go to: the look before mpeg2repair is started, the cause named when keys
// are withheld, closing a finished mpeg2repair on a locked desktop, and keeping awake.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "app/jobsettings.h"
#include "app/runjob.h"
#include "fakehost.h"
#include "rtl/errors.h"
#include "toolhost.h"

namespace {

using TStrings = std::vector<std::string>;

// Expected for two separate findings, session 0 and an invisible window station, so a test that
// sees this line can't tell which of the two checks spoke.
const char* const NoDesktopLine =
    "This session has no desktop to type into (a service, or a task that runs whether the user "
    "is logged on or not).";
const char* const DisconnectedLine =
    "The Remote Desktop session is disconnected: keys cannot be typed.";
// Covers both an input desktop that can't be opened and one that opens under a name such as
// "Winlogon".
const char* const LockedLine = "Windows is locked or shows a secure screen: keys cannot be typed.";
const char* const ScreenSaverLine = "A screen saver is running: keys cannot be typed.";

// Counts whole-string matches, while host.Only matches by prefix: counting "close-tool" here
// leaves out "close-tool Status:".
size_t CountOf(const TStrings& calls, const std::string& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

// Takes the bare text and adds the "log " prefix under which the host records a logged line.
bool Logged(const TFakeHost& host, const std::string& line) {
  return CountOf(host.Calls, "log " + line) > 0;
}

class DesktopTest : public ::testing::Test {
protected:
  // JobSettings is global, so settings from one test would leak into the next. This runs once per
  // test, which is why tests that loop over several hosts reset it again in the loop.
  void SetUp() override { JobSettings = TJobSettings(); }
};

// --- The look before mpeg2repair is started -------------------------------------------------

struct TRefusedCase {
  // Becomes the suffix of the test's name, so it must be unique within the suite and hold only
  // characters that are valid in an identifier.
  const char* Name;
  // Applied to the host's fake desktop before RunJob, so the run meets the fault at its first
  // look.
  std::function<void(TFakeDesktop&)> Set;
  const char* Line;
};

class DesktopRefusedTest : public DesktopTest,
                           public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(DesktopRefusedTest, StopsBeforeAnythingIsLaunched) {
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "/BATCH" : "with messages");
    JobSettings = TJobSettings();
    TToolHost host(batch ? TStrings{"/BATCH", "in", "out"} : TStrings{"in", "out"});
    GetParam().Set(host.Screen);
    EXPECT_EQ(RunJob(host), ExitDesktopUnusable);
    // /BATCH names the files and the exit status around the run's lines.
    const TStrings logs = batch ? TStrings{"Program Started", "Input file \"in\", output file \"out\".",
                                           "Starting mpeg2repair", GetParam().Line,
                                           "Exit status 6: the desktop could not be typed into.",
                                           "Program Ended"}
                                : TStrings{"Program Started", "Starting mpeg2repair",
                                           GetParam().Line, "Program Ended"};
    EXPECT_EQ(host.Only("log "), logs);
    EXPECT_TRUE(host.Only("launch ").empty());
    EXPECT_TRUE(host.Only("activate ").empty());
    EXPECT_TRUE(host.Keys.Events.empty());
    if (batch)
      EXPECT_TRUE(host.Messages.empty());
    else
      EXPECT_EQ(host.Messages, TStrings{std::string(GetParam().Line) + "\rNothing was started."});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopRefusedTest,
    ::testing::Values(
        TRefusedCase{"SessionZero", [](TFakeDesktop& d) { d.Session = 0u; }, NoDesktopLine},
        TRefusedCase{"InvisibleWindowStation", [](TFakeDesktop& d) { d.StationVisible = false; },
                     NoDesktopLine},
        TRefusedCase{"Disconnected", [](TFakeDesktop& d) { d.Connected = false; },
                     DisconnectedLine},
        TRefusedCase{"InputDesktopCannotBeOpened",
                     [](TFakeDesktop& d) {
                       // An empty optional stands for an input desktop that can't be opened. The
                       // parameter is the number of the look, counted from 0; ignoring it makes
                       // the fault last through the whole wait.
                       d.InputDesktop = [](int) { return std::optional<std::string>(); };
                     },
                     LockedLine},
        TRefusedCase{"SecureDesktopTakesInput",
                     [](TFakeDesktop& d) {
                       d.InputDesktop = [](int) { return std::optional<std::string>("Winlogon"); };
                     },
                     LockedLine},
        TRefusedCase{"ScreenSaver", [](TFakeDesktop& d) { d.ScreenSaver = true; }, ScreenSaverLine},
        // A screen saver that asks for the password on resuming runs on a desktop of its own:
        // the workstation is as good as locked.
        TRefusedCase{"ScreenSaverOnASecureDesktop",
                     [](TFakeDesktop& d) {
                       // Both signs are set, and the desktop's name outranks the screen saver
                       // flag: the expected line is the locked one.
                       d.ScreenSaver = true;
                       d.InputDesktop = [](int) {
                         return std::optional<std::string>("Screen-saver");
                       };
                     },
                     LockedLine},
        // The first cause found is the one named.
        TRefusedCase{"DisconnectedAndLocked",
                     [](TFakeDesktop& d) {
                       // Both faults are present from the start. The disconnected line is
                       // expected, so the connection has to be judged before the input desktop.
                       d.Connected = false;
                       d.InputDesktop = [](int) { return std::optional<std::string>(); };
                     },
                     DisconnectedLine}),
    [](const ::testing::TestParamInfo<TRefusedCase>& info) { return info.param.Name; });

// An unanswered query is kept apart from a bad answer: reset() leaves the optional empty and the
// run goes on, whereas false or session 0 stops it.
TEST_F(DesktopTest, AnswersTheSystemCannotGiveDoNotStopARun) {
  const std::vector<std::pair<const char*, std::function<void(TFakeDesktop&)>>> cases = {
      {"session unknown", [](TFakeDesktop& d) { d.Session.reset(); }},
      {"window station unknown", [](TFakeDesktop& d) { d.StationVisible.reset(); }},
      {"connect state query fails", [](TFakeDesktop& d) { d.Connected.reset(); }},
      {"desktop name in other letters",
       [](TFakeDesktop& d) {
         // The desktop's name has to be compared without regard to case, or this run would be
         // taken for a locked one.
         d.InputDesktop = [](int) { return std::optional<std::string>("DEFAULT"); };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    JobSettings = TJobSettings();
    TToolHost host({"in", "out"});
    c.second(host.Screen);
    EXPECT_EQ(RunJob(host), ExitCompleted);
    // Exactly one launch shows that the run got past the look and didn't start the tool twice.
    EXPECT_EQ(host.Only("launch ").size(), 1u);
    EXPECT_TRUE(host.Messages.empty());
  }
}

TEST_F(DesktopTest, ASecureScreenThatPassesWithinFiveSecondsIsWaitedOut) {
  TToolHost host({"in", "out"});
  // Looks 0 and 1 fail and each is followed by a pause of 1; look 2 finds "Default". That gives
  // the two pauses expected before the run goes on to "any-tool none".
  host.Screen.InputDesktop = [](int look) {
    return look < 2 ? std::optional<std::string>() : std::optional<std::string>("Default");
  };
  EXPECT_EQ(RunJob(host), ExitCompleted);
  const TStrings from = host.From("log Starting mpeg2repair");
  // An ASSERT, because the next statement takes four elements from the list and would run past the
  // end of a shorter one.
  ASSERT_GE(from.size(), 4u);
  EXPECT_EQ(TStrings(from.begin(), from.begin() + 4),
            (TStrings{"log Starting mpeg2repair", "pause 1", "pause 1", "any-tool none"}));
  EXPECT_FALSE(Logged(host, LockedLine));
}

TEST_F(DesktopTest, ALockThatStaysFiveSecondsStopsTheRun) {
  TToolHost host({"in", "out"});
  host.Screen.InputDesktop = [](int) { return std::optional<std::string>("Winlogon"); };
  EXPECT_EQ(RunJob(host), ExitDesktopUnusable);
  // Fifty pauses of 1 make up the five seconds, so 1 is a tenth of a second.
  EXPECT_EQ(host.Only("pause "), TStrings(50, "1"));
  // One look comes before the wait and one after each of the 50 pauses, the last pause included,
  // which makes 51.
  EXPECT_EQ(host.Screen.InputDesktopLooks, 51);
  // Index 2 follows "Program Started" and "Starting mpeg2repair", so the cause is the first thing
  // logged after them.
  EXPECT_EQ(host.Only("log ").at(2), LockedLine);
  EXPECT_TRUE(host.Only("launch ").empty());
}

TEST_F(DesktopTest, AbortDuringTheWaitForALockEndsTheRunQuietly) {
  TToolHost host({"in", "out"});
  host.Screen.InputDesktop = [](int) { return std::optional<std::string>(); };
  // This replaces the host's own pause hook instead of wrapping it as later tests do. Nothing is
  // launched here, so there is no tool whose progress the hook would have to play.
  host.OnPause = [](TFakeHost& h) {
    if (h.Ticks == 3) h.Abort = 1;
  };
  EXPECT_EQ(RunJob(host), ExitAborted);
  // Abort is set when Ticks reads 3 and no fourth pause follows, so the wait looks at Abort
  // between pauses and not just when the five seconds are over.
  EXPECT_EQ(host.Only("pause "), (TStrings{"1", "1", "1"}));
  EXPECT_EQ(host.Only("log "),
            (TStrings{"Program Started", "Starting mpeg2repair", "Program Ended"}));
  EXPECT_TRUE(host.Only("launch ").empty());
  EXPECT_TRUE(host.Messages.empty());
}

// Look 0 sees a secure desktop and starts the wait; look 1 sees "Default" and ends it. The screen
// saver flag is still set, so it must be checked after the wait, or the run would start under a
// running screen saver.
TEST_F(DesktopTest, AScreenSaverFoundAfterTheWaitIsNamed) {
  TToolHost host({"in", "out"});
  host.Screen.ScreenSaver = true;
  host.Screen.InputDesktop = [](int look) {
    return std::optional<std::string>(look == 0 ? "Screen-saver" : "Default");
  };
  EXPECT_EQ(RunJob(host), ExitDesktopUnusable);
  EXPECT_EQ(host.Only("log ").at(2), ScreenSaverLine);
}

// --- Keys withheld: the cause named ---------------------------------------------------------

// Once "Finding PIDs" is logged, the keys stop reaching mpeg2repair; the case says why.
struct TWithheldCase {
  const char* Name;
  // Takes the whole host and not just its desktop, because the cases also change the foreground
  // window, the keyboard and the tool's state.
  std::function<void(TToolHost&)> Set;
  TExitStatus Status;
  TStrings Lines;  // the lines logged after "Finding PIDs", up to "Program Ended"
  TStrings Messages;
};

// The log serves as the clock: the faults built on this stay off until the line is recorded and on
// from then, however many calls came before. The two spaces after "log" belong to the logged text.
bool Stopped(const TFakeHost& h) {
  return !h.Only("log   Finding PIDs").empty();
}

// mpeg2repair's window is not in front once stopped; title is the one in front then.
void LoseForeground(TToolHost& host, const std::string& title) {
  // Returns whether mpeg2repair is in front and puts the title of the front window in t. The title
  // is captured by value, since the parameter is a reference that may be gone by the time RunJob
  // calls this.
  host.Foreground = [title](TFakeHost& h, std::string& t) {
    if (!Stopped(h)) {
      t = h.ForegroundTitle;
      return true;
    }
    t = title;
    return false;
  };
}

// A mouse button held at the first `held` looks; at its release, abort sets Abort.
void PressOwnWindow(TToolHost& host, int held, bool abort) {
  host.Screen.OwnInFront = true;
  // The counter is shared through a pointer because a lambda that captures by value can't change
  // its copies, and because copies of the std::function must go on with the same count.
  auto looks = std::make_shared<int>(0);
  TFakeHost* h = &host;
  host.Screen.MouseDown = [=] {
    // With held 3, looks 1 to 3 report the button down, and look 4 reports it released and sets
    // Abort in the same call. The caller must therefore read Abort after the look that finds the
    // button up.
    if (++*looks <= held) return true;
    if (abort) h->Abort = 1;
    return false;
  };
}

class WithheldTest : public DesktopTest, public ::testing::WithParamInterface<TWithheldCase> {};

TEST_P(WithheldTest, NamesTheCause) {
  TToolHost host({"/SAT", "in", "out"});
  // Set must come before RunJob: it installs hooks that stay quiet until the run has logged
  // "Finding PIDs".
  GetParam().Set(host);
  EXPECT_EQ(RunJob(host), GetParam().Status);
  TStrings lines;
  // From returns the calls from the first match to the end, prefixes included. The loop drops the
  // two known boundary lines and cuts the 4 characters of "log ", leaving just what the cause
  // added.
  for (const std::string& c : host.From("log   Finding PIDs"))
    if (c.compare(0, 4, "log ") == 0 && c != "log   Finding PIDs" && c != "log Program Ended")
      lines.push_back(c.substr(4));
  EXPECT_EQ(lines, GetParam().Lines);
  EXPECT_EQ(host.Messages, GetParam().Messages);
  // Stopping in the middle of a text or a key combination must not leave a key pressed, or it
  // would act on whatever window the user turns to next.
  EXPECT_TRUE(host.Keys.KeysDown().empty());
}

// A full message is this opening, the cause and the NoMoreKeys ending, while the log has "Keys
// withheld: " before the same cause.
const std::string TypedInto = "mpeg2repair could not be typed into:\r";
const std::string NoMoreKeys = "\rNo more keys were sent.";
const std::string Refused = "Windows refused the keys (error 5: Access is denied.).";
// Used unchanged for both the log and the message box: the tool's end is reported as such and not
// as withheld keys.
const std::string Ended = "mpeg2repair ended without reporting completion (exit code 3).";

INSTANTIATE_TEST_SUITE_P(
    Cases, WithheldTest,
    ::testing::Values(
        TWithheldCase{"Locked",
                      [](TToolHost& host) {
                        // The empty title stands for no window in front. It changes at the same
                        // moment as the input desktop below, so the lost focus has to be explained
                        // by the lock and not blamed on another window.
                        LoseForeground(host, "");
                        TFakeHost* h = &host;
                        host.Screen.InputDesktop = [h](int) {
                          return Stopped(*h) ? std::optional<std::string>()
                                             : std::optional<std::string>("Default");
                        };
                      },
                      ExitDesktopUnusable,
                      {std::string("Keys withheld: ") + LockedLine},
                      {TypedInto + LockedLine + NoMoreKeys}},
        TWithheldCase{"RefusedByTheSystem",
                      [](TToolHost& host) {
                        TFakeHost* h = &host;
                        // The foreground is left alone, so mpeg2repair still counts as being in
                        // front and the refusal shows up only when keys are sent.
                        host.Keys.TakesNothing = [h] { return Stopped(*h); };
                      },
                      ExitDesktopUnusable,
                      {"Keys withheld: " + Refused},
                      {TypedInto + Refused + NoMoreKeys}},
        // The lock explains the refusal better than the system's error does.
        TWithheldCase{"RefusedOnALockedDesktop",
                      [](TToolHost& host) {
                        // Same refusal as in the case before, but the desktop reads "Winlogon" as
                        // well. The desktop must therefore be looked at again after a refusal,
                        // before the system error is reported.
                        TFakeHost* h = &host;
                        host.Keys.TakesNothing = [h] { return Stopped(*h); };
                        host.Screen.InputDesktop = [h](int) {
                          return Stopped(*h) ? std::optional<std::string>("Winlogon")
                                             : std::optional<std::string>("Default");
                        };
                      },
                      ExitDesktopUnusable,
                      {std::string("Keys withheld: ") + LockedLine},
                      {TypedInto + LockedLine + NoMoreKeys}},
        TWithheldCase{"ToolEnded",
                      [](TToolHost& host) {
                        host.Foreground = [](TFakeHost& h, std::string& t) {
                          // The tool ends at the first foreground look after the stop, so the run
                          // finds it gone just as it is about to type. The state is set before the
                          // title is chosen, so that same look already reports no window.
                          if (Stopped(h)) {
                            h.Tool.Ended = true;
                            h.Tool.Exit = 3;
                          }
                          t = h.Tool.Ended ? "" : h.ForegroundTitle;
                          return !h.Tool.Ended;
                        };
                      },
                      ExitToolFailed,
                      {Ended},
                      {Ended}},
        TWithheldCase{"AbortBeingPressed",
                      [](TToolHost& host) {
                        // The button is held for three looks and Abort is set at the fourth.
                        // Neither a log line nor a message is expected, since the user asked for
                        // the end.
                        LoseForeground(host, "Ombravel");
                        PressOwnWindow(host, 3, true);
                      },
                      ExitAborted,
                      {},
                      {}},
        // Ombravel's window comes forward after the first key of the output path, on a press
        // of Abort that counts at its release.
        TWithheldCase{
            "AbortPressedInsideAText",
            [](TToolHost& host) {
              // Works as a latch: once the focus is gone it stays gone, even when later calls no
              // longer match the condition that set it.
              auto away = std::make_shared<bool>(false);
              host.Foreground = [away](TFakeHost& h, std::string& t) {
                const std::string typed = h.Keys.TypedText();
                // True between the "o" and the "u" of "out": the text is the last call recorded
                // and one of its characters has been typed. The focus must thus be checked between
                // single keys and not just before each text.
                if (h.Calls.back() == "play {TAB}out" && !typed.empty() && typed.back() == 'o')
                  *away = true;
                t = *away ? "Ombravel" : h.ForegroundTitle;
                return !*away;
              };
              PressOwnWindow(host, 3, true);
            },
            ExitAborted,
            {"  Filling out the rest of the form", "Option: Repair", "Specify output file..."},
            {}},
        TWithheldCase{"OwnWindowPressedWithoutAbort",
                      [](TToolHost& host) {
                        // The button comes up at the third look without Abort being set. The wait
                        // then gives no excuse any more, and the program's own window is reported
                        // like any other that took the focus.
                        LoseForeground(host, "Ombravel");
                        PressOwnWindow(host, 2, false);
                      },
                      ExitStartFailed,
                      {"Keys withheld: \"Ombravel\" has the keyboard focus."},
                      {"mpeg2repair lost the keyboard focus to \"Ombravel\".\rNo more keys were "
                       "sent."}},
        TWithheldCase{"AnotherWindowInFront",
                      [](TToolHost& host) { LoseForeground(host, "Thief"); },
                      ExitStartFailed,
                      {"Keys withheld: \"Thief\" has the keyboard focus."},
                      {"mpeg2repair lost the keyboard focus to \"Thief\".\rNo more keys were "
                       "sent."}}),
    [](const ::testing::TestParamInfo<TWithheldCase>& info) { return info.param.Name; });

TEST_F(DesktopTest, APressedButtonOfOmbravelIsWaitedOutNotCoveredByMpeg2repair) {
  TToolHost host({"/SAT", "in", "out"});
  LoseForeground(host, "Ombravel");
  PressOwnWindow(host, 3, true);
  EXPECT_EQ(RunJob(host), ExitAborted);
  // Three held looks give three pauses of 1, and the fourth look ends the run. No "activate-main"
  // may appear, because bringing mpeg2repair forward would cover the button while it is being
  // pressed.
  EXPECT_EQ(host.From("log   Finding PIDs"), (TStrings{"log   Finding PIDs", "pause 1", "pause 1",
                                                       "pause 1", "log Program Ended", "close"}));
}

TEST_F(DesktopTest, AButtonHeldDownLongerThanFiveSecondsIsNotWaitedForLonger) {
  TToolHost host({"/SAT", "in", "out"});
  LoseForeground(host, "Ombravel");
  // Far more held looks than the wait can make, so the limit ends the wait and not the release.
  PressOwnWindow(host, 1000, false);
  EXPECT_EQ(RunJob(host), ExitStartFailed);
  const TStrings from = host.From("log   Finding PIDs");
  // Elements 1 to 51 are compared: 50 pauses of 1, which are the five seconds, and then the
  // attempt to bring mpeg2repair back.
  EXPECT_EQ(TStrings(from.begin() + 1, from.begin() + 52), [] {
    TStrings t(50, "pause 1");
    t.push_back("activate-main found");
    return t;
  }());
}

// A button held down over another program is no press of Abort: mpeg2repair is brought back at
// once, and the keys are withheld from the other program.
TEST_F(DesktopTest, AButtonHeldOverAnotherProgramIsNotWaitedFor) {
  TToolHost host({"/SAT", "in", "out"});
  LoseForeground(host, "Thief");
  // OwnInFront is left unset, unlike in PressOwnWindow, so the button that is down all the time
  // must not cause a single pause of 1.
  host.Screen.MouseDown = [] { return true; };
  EXPECT_EQ(RunJob(host), ExitStartFailed);
  EXPECT_EQ(host.From("log   Finding PIDs"),
            (TStrings{"log   Finding PIDs", "activate-main found", "pause 5",
                      "log Keys withheld: \"Thief\" has the keyboard focus.", "give-turn",
                      "message", "log Program Ended", "close"}));
}

TEST_F(DesktopTest, AbortDuringTheReactivationIsAnAbort) {
  TToolHost host({"/SAT", "in", "out"});
  LoseForeground(host, "Thief");
  // The host's own hook is kept and called first, because it plays the tool's side of the run.
  // Without it the run would not get as far as the step tested here.
  auto fill = host.OnPause;
  host.OnPause = [fill](TFakeHost& h) {
    fill(h);
    const TStrings from = static_cast<TToolHost&>(h).From("log   Finding PIDs");
    // A pause is recorded before its hook runs, so three entries ending in "pause 5" mark the very
    // pause after the reactivation. Abort must be read after that pause and before the lost focus
    // is reported.
    if (from.size() == 3 && from[1] == "activate-main found" && from[2] == "pause 5") h.Abort = 1;
  };
  EXPECT_EQ(RunJob(host), ExitAborted);
  EXPECT_TRUE(host.Only("log Keys withheld").empty());
  EXPECT_TRUE(host.Messages.empty());
  EXPECT_EQ(host.From("log   Finding PIDs"), (TStrings{"log   Finding PIDs", "activate-main found",
                                                       "pause 5", "log Program Ended", "close"}));
}

// --- The end of the run ----------------------------------------------------------------------

// The calls from "appears to be finished" on: head, then the outcome check's lines and box
// when mpeg2repair wrote no files, then the end of the program.
TStrings EndAfterExit(TStrings head, bool writes) {
  // With files written the run ends without a word. Without them two log lines and a message box
  // come between the tool's exit and "Program Ended".
  if (!writes)
    head.insert(head.end(), {"log mpeg2repair wrote no output file.",
                             "log mpeg2repair wrote no log file.", "give-turn", "message"});
  head.insert(head.end(), {"log Program Ended", "close"});
  return head;
}

// Carries the "log " prefix, unlike the cause lines at the top, because it is compared with raw
// recorded calls.
const char* const ClosedByMessages =
    "log The desktop could not be typed into: mpeg2repair was closed by messages.";

// Whatever keeps the desktop from taking keys once mpeg2repair works, the finished repair is
// closed by messages and its files decide the run.
TEST_F(DesktopTest, AFinishedRepairOnADesktopThatTakesNoKeysIsClosedByMessages) {
  const std::vector<std::pair<const char*, std::function<void(TFakeDesktop&)>>> causes = {
      {"locked",
       [](TFakeDesktop& d) {
         d.InputDesktop = [](int) { return std::optional<std::string>("Winlogon"); };
       }},
      {"screen saver", [](TFakeDesktop& d) { d.ScreenSaver = true; }},
      {"disconnected", [](TFakeDesktop& d) { d.Connected = false; }},
  };
  for (const auto& cause : causes)
    for (bool writes : {true, false}) {
      SCOPED_TRACE(std::string(cause.first) + (writes ? ", files written" : ", no files"));
      JobSettings = TJobSettings();
      TToolHost host({"/SAT", "in", "out"});
      host.ToolWritesFiles = writes;
      // Updated at each pause until "Monitoring" is logged, then frozen, so it ends up as the
      // number of key events sent before the desktop went bad.
      size_t eventsAtMonitoring = 0;
      auto fill = host.OnPause;
      host.OnPause = [&](TFakeHost& fh) {
        if (fh.Only("log Monitoring").empty())
          eventsAtMonitoring = fh.Keys.Events.size();
        else
          cause.second(fh.Screen);
        fill(fh);
      };
      // The status window is closed first and the tool's main window after a pause of 3. The pause
      // of 20 comes before the exit is logged.
      const TStrings tail = EndAfterExit({"log mpeg2repair appears to be finished.",
                                          ClosedByMessages, "close-tool Status:", "pause 3",
                                          "close-tool", "pause 20", "log mpeg2repair exited."},
                                         writes);
      // The way the tool was closed doesn't count against the run: just the files decide between
      // completed and failed.
      EXPECT_EQ(RunJob(host), writes ? ExitCompleted : ExitToolFailed);
      EXPECT_EQ(host.From("log mpeg2repair appears to be finished."), tail);
      // An unchanged count proves that not one key was sent to the unusable desktop. The last text
      // played is still the {Enter} from before monitoring, so no Alt+F4 was tried either.
      EXPECT_EQ(host.Keys.Events.size(), eventsAtMonitoring);
      EXPECT_TRUE(host.Only("play ").size() > 0 && host.Only("play ").back() == "{Enter}");
    }
}

TEST_F(DesktopTest, ADesktopThatLocksWhileTheEnterGoesOutStillEndsWell) {
  TToolHost host({"/SAT", "in", "out"});
  auto finished = [](const TFakeHost& h) { return !h.Only("log mpeg2repair appears").empty(); };
  host.Foreground = [finished](TFakeHost& h, std::string& t) {
    t = finished(h) ? "" : h.ForegroundTitle;
    return !finished(h);
  };
  TFakeHost* h = &host;
  // The threshold is 2 because the status window is also activated once before the finish is
  // logged. The desktop locks right after the second activation, when the decision to type has
  // been made, so the fallback to messages must also work from there.
  host.Screen.InputDesktop = [h](int) {
    // Still unlocked at the look that follows "appears to be finished".
    return CountOf(h->Calls, "activate-tool Status: found") >= 2
               ? std::optional<std::string>()
               : std::optional<std::string>("Default");
  };
  EXPECT_EQ(RunJob(host), ExitCompleted);
  EXPECT_EQ(host.From("log mpeg2repair appears to be finished."),
            (TStrings{"log mpeg2repair appears to be finished.", "activate-tool Status: found",
                      "pause 5", ClosedByMessages, "close-tool Status:", "pause 3", "close-tool",
                      "pause 20", "log mpeg2repair exited.", "log Program Ended", "close"}));
  EXPECT_TRUE(host.Messages.empty());
}

// mpeg2repair shows "Status:" and is gone before the Enter can reach it, the desktop locked
// by then or not: it reported completion, so its files decide the run.
TEST_F(DesktopTest, ARepairThatEndsAfterReportingCompletionIsJudgedByItsFiles) {
  for (bool locks : {true, false})
    for (bool writes : {true, false}) {
      SCOPED_TRACE(std::string(locks ? "locked" : "unlocked") + (writes ? ", files" : ", none"));
      JobSettings = TJobSettings();
      TToolHost host({"/SAT", "in", "out"});
      host.ToolWritesFiles = writes;
      // The first foreground look after the finish is logged ends the tool, so it is gone after
      // the status window was activated but before the Enter is sent.
      host.Foreground = [](TFakeHost& h, std::string& t) {
        if (!h.Only("log mpeg2repair appears").empty()) h.Tool.Ended = true;
        t = h.Tool.Ended ? "" : h.ForegroundTitle;
        return !h.Tool.Ended;
      };
      TFakeHost* h = &host;
      host.Screen.InputDesktop = [h, locks](int) {
        // Tied to the tool's end and not to the log, so that the lock and the exit are found
        // together and the exit has to win.
        return locks && h->Tool.Ended ? std::optional<std::string>()
                                      : std::optional<std::string>("Default");
      };
      // No "close-tool" and no line about closing by messages: with the tool gone there is nothing
      // left to close.
      const TStrings tail =
          EndAfterExit({"log mpeg2repair appears to be finished.", "activate-tool Status: found",
                        "pause 5", "pause 20", "log mpeg2repair exited."},
                       writes);
      EXPECT_EQ(RunJob(host), writes ? ExitCompleted : ExitToolFailed);
      EXPECT_EQ(host.From("log mpeg2repair appears to be finished."), tail);
      // The log must not say that the tool ended without reporting completion, since its status
      // window had been seen.
      EXPECT_TRUE(host.Only("log mpeg2repair ended").empty());
    }
}

TEST_F(DesktopTest, AltF4LosingTheFocusBetweenAltAndF4ClosesByMessage) {
  TToolHost host({"/SAT", "in", "out"});
  host.Foreground = [](TFakeHost& h, std::string& t) {
    const auto& e = h.Keys.Events;
    // True only while the last key event is Alt going down during the Alt+F4. As soon as Alt is
    // released the last event is a different one and mpeg2repair is in front again, so the focus
    // is lost for just that gap.
    bool away =
        !h.Only("play %{F4}").empty() && !e.empty() && e.back().VKey == 0x12 && e.back().Flags == 0;
    t = away ? "Thief" : h.ForegroundTitle;
    return !away;
  };
  EXPECT_EQ(RunJob(host), ExitCompleted);
  const std::string events = host.Keys.EventText();
  // Cut at the last Enter, the events show Alt released although F4 was held back. A stuck Alt
  // would change the meaning of the user's next keys.
  EXPECT_EQ(events.substr(events.rfind("Enter:up")), "Enter:up Alt:dn Alt:up");
  // An F4 sent here would have reached the other window with Alt down and closed it.
  EXPECT_EQ(events.find("F4:dn"), std::string::npos);
  // One exact "close-tool" shows that the main window was closed by message once, without a second
  // try at the keys.
  EXPECT_EQ(CountOf(host.Calls, "close-tool"), 1u);
  EXPECT_EQ(host.From("play %{F4}"),
            (TStrings{"play %{F4}", "close-tool", "pause 20", "log mpeg2repair exited.",
                      "log Program Ended", "close"}));
}

// --- Keeping awake ---------------------------------------------------------------------------

// A host whose log refuses "Monitoring mpeg2repair", as a full disk would.
struct TFailingLogHost : TToolHost {
  using TToolHost::TToolHost;
  // Throws before the base class is called, so the refused line is never recorded and the run
  // breaks off after the tool has been started and filled in.
  void LogActivity(const std::string& msg) override {
    if (msg == "Monitoring mpeg2repair") throw MakeInOutError(112);
    TToolHost::LogActivity(msg);
  }
};

struct TAwakeCase {
  const char* Name;
  TStrings Args;
  std::function<void(TToolHost&)> Set;
  TExitStatus Status;
};

class KeepAwakeTest : public DesktopTest, public ::testing::WithParamInterface<TAwakeCase> {};

// The cases cover different ways for a run to end, and each must give back what it asked for
// exactly once, or the computer would be kept awake after the run.
TEST_P(KeepAwakeTest, IsAskedAtTheStartAndGivenBackAtTheEnd) {
  TToolHost host(GetParam().Args);
  GetParam().Set(host);
  EXPECT_EQ(RunJob(host), GetParam().Status);
  const auto& calls = host.Screen.KeepAwakeCalls;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].On);
  // HostCallsBefore is the number of host calls already recorded at the request. If it is 5,
  // Calls[4] is the last one before it, and that has to be the starting line.
  EXPECT_EQ(host.Calls.at(calls[0].HostCallsBefore - 1), "log Starting mpeg2repair");
  EXPECT_FALSE(calls[1].On);
  // From that same index on come the calls made after giving back: just the closing log line and
  // the window's end, so the wait for the tool and any message box are still covered.
  EXPECT_EQ(
      TStrings(host.Calls.begin() + static_cast<long>(calls[1].HostCallsBefore), host.Calls.end()),
      (TStrings{"log Program Ended", "close"}));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, KeepAwakeTest,
    ::testing::Values(TAwakeCase{"Completed", {"in", "out"}, [](TToolHost&) {}, ExitCompleted},
                      TAwakeCase{"DesktopRefused",
                                 {"in", "out"},
                                 [](TToolHost& h) { h.Screen.ScreenSaver = true; },
                                 ExitDesktopUnusable},
                      TAwakeCase{"StartFailed",
                                 {"in", "out"},
                                 [](TToolHost& h) { h.Tool.LaunchFails = true; },
                                 ExitStartFailed},
                      TAwakeCase{"Withheld",
                                 {"in", "out"},
                                 [](TToolHost& h) { LoseForeground(h, "Thief"); },
                                 ExitStartFailed},
                      TAwakeCase{"Aborted",
                                 {"in", "out"},
                                 [](TToolHost& h) {
                                   // Wraps the host's hook, so that the run gets far enough to
                                   // make a pause of 50, where Abort is then set.
                                   auto fill = h.OnPause;
                                   h.OnPause = [fill](TFakeHost& fh) {
                                     fill(fh);
                                     if (fh.Calls.back() == "pause 50") fh.Abort = 1;
                                   };
                                 },
                                 ExitAborted},
                      TAwakeCase{"ToolFailed",
                                 {"in", "out"},
                                 [](TToolHost& h) {
                                   // Replaces the host's hook completely, so it has to make the
                                   // tool's window appear itself after the launch. The tool then
                                   // ends during monitoring without having reported completion.
                                   h.OnPause = [](TFakeHost& fh) {
                                     if (!fh.Only("launch ").empty())
                                       fh.Windows.insert("MPEG2Repair");
                                     if (!fh.Only("log Monitoring").empty()) fh.Tool.Ended = true;
                                   };
                                 },
                                 ExitToolFailed}),
    [](const ::testing::TestParamInfo<TAwakeCase>& info) { return info.param.Name; });

// An empty argument list is refused before any work begins, so keeping awake is neither asked for
// nor given back.
TEST_F(DesktopTest, KeepAwakeIsNotAskedForARefusedCommandLine) {
  TToolHost host({});
  EXPECT_EQ(RunJob(host), ExitRefused);
  EXPECT_TRUE(host.Screen.KeepAwakeCalls.empty());
}

TEST_F(DesktopTest, KeepAwakeIsGivenBackWhenAnErrorEscapesTheRun) {
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "/BATCH" : "with messages");
    JobSettings = TJobSettings();
    TFailingLogHost host(batch ? TStrings{"/BATCH", "in", "out"} : TStrings{"in", "out"});
    if (batch)
      EXPECT_EQ(RunJob(host), ExitError);
    else
      EXPECT_THROW(RunJob(host), EInOutError);
    const auto& calls = host.Screen.KeepAwakeCalls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].On);
    EXPECT_FALSE(calls[1].On);
    // Given back as the error left the stages: after it, only what RunJob does with the error.
    const TStrings after(host.Calls.begin() + static_cast<long>(calls[1].HostCallsBefore),
                         host.Calls.end());
    if (batch) {
      // The error logged, mpeg2repair closed so that the next run can start, the exit status
      // logged, the error told on standard output, the window closed.
      EXPECT_EQ(after, (TStrings{"log I/O error 112.", "close-tool", "pause 20",
                                 "log Exit status 4: an error stopped the run.",
                                 "stdout I/O error 112.\r\n", "close"}));
    } else {
      EXPECT_TRUE(after.empty());
    }
  }
}

}  // namespace
