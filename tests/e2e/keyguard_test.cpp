// Keys reach only mpeg2repair: another program that takes the foreground during a run gets no
// key, the run stops or wins the foreground back, and paths arrive as they were written.
#include <gtest/gtest.h>

#include <algorithm>

#include "rtl/sysutils_win32.h"
#include "testbed/support/files.h"
#include "testbed/support/harness.h"

namespace {

using TStrings = std::vector<std::string>;

// Messages focusthief.exe answers to.
constexpr UINT TakeOnce = WM_APP + 1;
constexpr UINT KeepTaking = WM_APP + 2;
constexpr UINT ShowStatus = WM_APP + 4;
constexpr UINT TakeWhenTyped = WM_APP + 5;

// focusthief.exe, running beside the run with its journal in the stage.
class TThief {
public:
  // The thief keeps a reference to the stage, so a test declares the stage first: locals are
  // destroyed in reverse order, and the process is ended while the stage still exists.
  explicit TThief(const TStage& stage) : FStage(stage) {
    // Both paths are quoted so that a folder with blanks stays one argument. The string is a
    // local, non-const copy because CreateProcess takes a writable command line.
    std::string cmd =
        "\"" + ExeFolder() + "focusthief.exe\" \"" + stage.Path("thief.journal") + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    // When the start fails, FProcess stays zeroed and FWindow null: Ready() is then false and the
    // destructor has nothing to end.
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &FProcess))
      return;
    // Up to 500 tries 10 ms apart, about 5 seconds in all. The search goes by process id, so a
    // window of the same class in another process is not picked up.
    for (int i = 0; i < 500 && !FWindow; ++i) {
      FWindow = FindTopLevelWindow(FProcess.dwProcessId, "OmbravelFocusThief", "Thief", false);
      if (!FWindow) Sleep(10);
    }
  }
  ~TThief() {
    if (!FProcess.hProcess) return;
    // TerminateProcess only begins the end of the process. The wait, 5 seconds at most, lets it
    // finish before the handles are closed and the stage is torn down.
    TerminateProcess(FProcess.hProcess, 0);
    WaitForSingleObject(FProcess.hProcess, 5000);
    CloseHandle(FProcess.hThread);
    CloseHandle(FProcess.hProcess);
  }
  bool Ready() const { return FWindow != nullptr; }
  // Posting returns before the thief has acted, so a test that needs proof of the effect looks in
  // the thief's journal.
  void Post(UINT msg, WPARAM wParam = 0) const { PostMessageA(FWindow, msg, wParam, 0); }
  // What reached its windows from the keyboard.
  TStrings Keys() const {
    TStrings keys;
    // The journal is read afresh at each call, and "keydown" or "char" may stand anywhere in a
    // line. An empty result is what the tests want.
    for (const std::string& line : SplitLines(FileText(FStage.Path("thief.journal"))))
      if (line.find("keydown") != std::string::npos || line.find("char") != std::string::npos)
        keys.push_back(line);
    return keys;
  }
  bool JournalHas(const std::string& line) const {
    // The whole line must match, unlike in ToolJournalHas: asking for "close" does not find
    // "status close".
    const TStrings lines = SplitLines(FileText(FStage.Path("thief.journal")));
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  HWND StatusWindow() const {
    // The status window has the same class as the thief's main window, so the title tells them
    // apart. The result is null once it is gone.
    return FindTopLevelWindow(FProcess.dwProcessId, "OmbravelFocusThief", "Status:", false);
  }

private:
  const TStage& FStage;
  PROCESS_INFORMATION FProcess = {};
  HWND FWindow = nullptr;
};

// A part of an event is enough, so "F4" is found in whatever event mentions it.
bool ToolJournalHas(const TStage& stage, const std::string& part) {
  for (const std::string& event : JournalEvents(stage.Journal()))
    if (event.find(part) != std::string::npos) return true;
  return false;
}

// Posts msg to the thief once the stand-in's journal shows trigger.
std::function<void(TRunContext&)> When(const TStage& stage, const std::string& trigger,
                                       const TThief& thief, UINT msg, bool& done) {
  // The stage, the thief and done are held by reference and must outlive the run; trigger is
  // copied because callers pass a temporary.
  return [&stage, trigger, &thief, msg, &done](TRunContext&) {
    // The tick handler runs repeatedly. Testing done first posts the message once only and spares
    // reading the journal afterwards.
    if (done || !ToolJournalHas(stage, trigger)) return;
    thief.Post(msg);
    done = true;
  };
}

const TStrings FullRunLines = CompletedRunLines();

// The box text separates its lines with a bare \r, and the tests compare it whole.
const char* const LostToThief =
    "mpeg2repair lost the keyboard focus to \"Thief\".\rNo more keys were sent.";

TEST(KeyGuard, AWindowThatKeepsTheForegroundGetsNoKeyAndStopsTheRun) {
  TStage stage("guard-keeps");
  stage.Write("in.mpg", "x");
  TThief thief(stage);
  ASSERT_TRUE(thief.Ready());
  bool posted = false;
  TRunOptions options;
  // Waiting for the PID search means the run is well under way, with the form partly filled, when
  // the focus is taken.
  options.OnTick = When(stage, "pid search started", thief, KeepTaking, posted);
  TRunResult run = RunOmbravel(stage, "in.mpg out.mpg", options);
  ASSERT_FALSE(run.TimedOut);
  EXPECT_TRUE(posted);
  EXPECT_EQ(run.ExitCode, 2u);
  EXPECT_EQ(stage.LogMessages(),
            (TStrings{"Program Started", "Starting mpeg2repair", "  Finding PIDs",
                      "Keys withheld: \"Thief\" has the keyboard focus.", "Program Ended"}));
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, LostToThief);
  EXPECT_EQ(thief.Keys(), TStrings{});
}

TEST(KeyGuard, AWindowThatTakesTheForegroundOnceIsLeftBehind) {
  TStage stage("guard-once");
  stage.Write("in.mpg", "x");
  TThief thief(stage);
  ASSERT_TRUE(thief.Ready());
  bool posted = false;
  TRunOptions options;
  options.OnTick = When(stage, "pid search started", thief, TakeOnce, posted);
  TRunResult run = RunOmbravel(stage, "in.mpg out.mpg", options);
  ASSERT_FALSE(run.TimedOut);
  // The thief's own journal shows that the foreground really changed hands. Without this, a run
  // that was never disturbed would pass as well.
  EXPECT_TRUE(thief.JournalHas("took the foreground"));
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());
  EXPECT_EQ(stage.LogMessages(), FullRunLines);
  EXPECT_EQ(stage.RecordValue("out.mpg.txt", "input"), "in.mpg");
  EXPECT_EQ(thief.Keys(), TStrings{});
}

TEST(KeyGuard, AWindowThatTakesTheForegroundWhileThePathIsTypedGetsNoKey) {
  TStage stage("guard-typing");
  // The name alone has 3 + 120 + 4 = 127 characters, so typing the path goes on well past the
  // moment the thief steps in.
  const std::string name = "in-" + std::string(120, 'a') + ".mpg";
  stage.Write(name, "x");
  TThief thief(stage);
  ASSERT_TRUE(thief.Ready());
  // Posted before the run starts, so the thief is already waiting when typing begins and no
  // journal trigger is needed.
  thief.Post(TakeWhenTyped, 20);
  TRunResult run = RunOmbravel(stage, "\"" + stage.Path(name) + "\" out.mpg");
  ASSERT_FALSE(run.TimedOut);
  EXPECT_TRUE(thief.JournalHas("typed enough"));
  EXPECT_EQ(run.ExitCode, 2u);
  // "  Finding PIDs" is absent: the run stopped while the path was being typed, before the search.
  EXPECT_EQ(stage.LogMessages(),
            (TStrings{"Program Started", "Starting mpeg2repair",
                      "Keys withheld: \"Thief\" has the keyboard focus.", "Program Ended"}));
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, LostToThief);
  EXPECT_EQ(thief.Keys(), TStrings{});
  EXPECT_FALSE(ToolJournalHas(stage, name));  // the path was cut off
}

TEST(KeyGuard, PathsArriveAsWritten) {
  TStage stage("guard-paths");
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
  // Blanks, braces and bytes above 0x7F are characters that keystroke notation or a code page
  // conversion could alter. The output name also puts two such bytes side by side.
  const std::string input = "in \xE9 \xDF {x}.mpg";
  const std::string output = "out \xE9\xDF {x} \x80.mpg";
  stage.Write(input, "x");
  TRunResult run =
      RunOmbravel(stage, "/SAT \"" + stage.Path(input) + "\" \"" + stage.Path(output) + "\"");
  ASSERT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());
  const std::string record = output + ".txt";
  EXPECT_EQ(stage.RecordValue(record, "input"), stage.Path(input));
  EXPECT_EQ(stage.RecordValue(record, "output"), stage.Path(output));
  EXPECT_EQ(stage.RecordValue(record, "log"), stage.Path(output) + ".txt");
  EXPECT_TRUE(stage.Exists(output));
}

TEST(KeyGuard, AbortWhileTheFormIsFilledSendsNoFurtherKey) {
  TStage stage("guard-abort");
  stage.Write("in.mpg", "x");
  // Zero means not clicked yet; afterwards it is the index of the first journal entry to check.
  size_t linesAtClick = 0;
  TRunOptions options;
  options.OnTick = [&](TRunContext& ctx) {
    if (linesAtClick || !ToolJournalHas(stage, "pid search started")) return;
    // FindWindowEx sees direct children only, so the button is reached through its panel.
    HWND panel = FindWindowExA(ctx.MainWindow(), nullptr, "TPanel", nullptr);
    // SendMessage returns after the click has been handled, so the count taken next separates keys
    // sent before the abort from those after it.
    SendMessageA(FindWindowExA(panel, nullptr, "BUTTON", "Abort"), BM_CLICK, 0, 0);
    linesAtClick = stage.Journal().size();
  };
  TRunResult run = RunOmbravel(stage, "in.mpg out.mpg", options);
  ASSERT_FALSE(run.TimedOut);
  ASSERT_GT(linesAtClick, 0u);
  EXPECT_EQ(run.ExitCode, 3u);
  EXPECT_EQ(stage.LogMessages(), (TStrings{"Program Started", "Starting mpeg2repair",
                                           "  Finding PIDs", "Aborted by user", "Program Ended"}));
  const TStrings journal = JournalEvents(stage.Journal());
  for (size_t i = linesAtClick; i < journal.size(); ++i) {
    // rfind with position 0 tests the start of the entry: "key ..." gives 0 and fails, while other
    // entries give npos.
    EXPECT_NE(journal[i].rfind("key ", 0), 0u) << journal[i];
    EXPECT_NE(journal[i].rfind("text ", 0), 0u) << journal[i];
  }
}

TEST(KeyGuard, NoAltF4WhenAnotherWindowIsInFrontAtTheEnd) {
  TStage stage("guard-close");
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\nStayBehindAfterStatus=1\r\n");
  stage.Write("in.mpg", "x");
  TThief thief(stage);
  ASSERT_TRUE(thief.Ready());
  bool posted = false;
  TRunOptions options;
  options.OnTick = When(stage, "status dismissed", thief, KeepTaking, posted);
  TRunResult run = RunOmbravel(stage, "/SAT in.mpg out.mpg", options);
  ASSERT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(stage.LogMessages(), FullRunLines);
  EXPECT_TRUE(ToolJournalHas(stage, "activate skipped: staying behind"));
  EXPECT_TRUE(JournalHas(stage.Journal(), "close"));
  EXPECT_FALSE(ToolJournalHas(stage, "F4"));
  EXPECT_EQ(thief.Keys(), TStrings{});
  EXPECT_FALSE(thief.JournalHas("close"));
}

TEST(KeyGuard, AStatusWindowOfAnotherProgramIsNotTaken) {
  TStage stage("guard-status");
  stage.ToolSettings("PidMs=800\r\nWorkMs=3500\r\nTracks=1\r\n");
  stage.Write("in.mpg", "x");
  TThief thief(stage);
  ASSERT_TRUE(thief.Ready());
  bool posted = false;
  TRunOptions options;
  options.OnTick = When(stage, "work started", thief, ShowStatus, posted);
  TRunResult run = RunOmbravel(stage, "/SAT in.mpg out.mpg", options);
  ASSERT_FALSE(run.TimedOut);
  EXPECT_TRUE(thief.JournalHas("status shown"));
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(stage.LogMessages(), FullRunLines);
  EXPECT_TRUE(ToolJournalHas(stage, "status dismissed"));
  EXPECT_NE(thief.StatusWindow(), nullptr);
  EXPECT_EQ(thief.Keys(), TStrings{});
  EXPECT_FALSE(thief.JournalHas("status close"));
}

}  // namespace
