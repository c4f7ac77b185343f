// Runs on one desktop take turns: a second run waits, without a window, for the first one to
// finish; under /BATCH a run leaves no mpeg2repair behind.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "rtl/scoped_win32.h"
#include "testbed/support/form_journal.h"
#include "testbed/support/harness.h"

namespace {

using TStrings = std::vector<std::string>;

const char* const WaitingLine = "Waiting for the Ombravel run already working on this desktop.";
const char* const EndedLine = "mpeg2repair was ended, so that the next run can start.";
const char* const ExitZeroLine = "Exit status 0: the run went through to its end.";

// How many processes named mpeg2repair.exe run now.
int RepairToolsRunning() {
  const TScopedHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap.IsValid()) return -1;
  PROCESSENTRY32 pe = {};
  pe.dwSize = sizeof pe;
  int count = 0;
  for (BOOL more = Process32First(snap.Get(), &pe); more; more = Process32Next(snap.Get(), &pe))
    count += lstrcmpiA(pe.szExeFile, "mpeg2repair.exe") == 0;
  return count;
}

TStrings Between(const TStrings& lines, size_t from, size_t to) {
  return TStrings(lines.begin() + static_cast<long>(from), lines.begin() + static_cast<long>(to));
}

TEST(Queue, TwoRunsOnOneDesktopTakeTurns) {
  TStage stage("queue-two");
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
  stage.Write("in-a.mpg", "first");
  stage.Write("in-b.mpg", "second");
  const std::string inA = stage.Path("in-a.mpg"), outA = stage.Path("out-a.mpg");
  const std::string inB = stage.Path("in-b.mpg"), outB = stage.Path("out-b.mpg");

  TRunResult first;
  std::thread firstRun(
      [&] { first = RunOmbravel(stage, "/SAT \"" + inA + "\" \"" + outA + "\""); });
  // The second run starts while the first one fills in its form.
  bool filling = false;
  for (int i = 0; i < 1000 && !filling; ++i, Sleep(10)) {
    const TStrings log = stage.LogMessages();
    filling = std::find(log.begin(), log.end(), "  Finding PIDs") != log.end();
  }
  std::atomic<bool> secondWindowWhileWaiting{false};
  TRunOptions options;
  options.OnTick = [&](TRunContext& ctx) {
    const TStrings log = stage.LogMessages();
    const bool firstDone = std::count(log.begin(), log.end(), "Program Ended") > 0;
    if (!firstDone && ctx.MainWindow()) secondWindowWhileWaiting = true;
  };
  TRunResult second =
      filling ? RunOmbravel(stage, "/SAT \"" + inB + "\" \"" + outB + "\"", options) : TRunResult();
  firstRun.join();
  ASSERT_TRUE(filling) << "the first run never reached its form";

  EXPECT_EQ(first.ExitCode, 0u) << first.BoxTexts();
  EXPECT_EQ(second.ExitCode, 0u) << second.BoxTexts();
  EXPECT_FALSE(secondWindowWhileWaiting) << "the waiting run showed its window";

  // One log: the first run's lines with the second's waiting line among them, then the second
  // run's lines.
  const TStrings log = stage.LogMessages();
  auto waiting = std::find(log.begin(), log.end(), WaitingLine);
  ASSERT_NE(waiting, log.end());
  EXPECT_EQ(std::count(log.begin(), log.end(), WaitingLine), 1);
  const size_t at = static_cast<size_t>(waiting - log.begin());
  TStrings withoutWaiting = log;
  withoutWaiting.erase(withoutWaiting.begin() + static_cast<long>(at));
  const TStrings lines = CompletedRunLines();
  ASSERT_EQ(withoutWaiting.size(), 2 * lines.size());
  EXPECT_EQ(Between(withoutWaiting, 0, lines.size()), lines);
  EXPECT_EQ(Between(withoutWaiting, lines.size(), 2 * lines.size()), lines);
  EXPECT_GT(at, 2u);                // after the first run had begun its form
  EXPECT_LT(at, lines.size() - 1);  // before the first run's "Program Ended"

  // Each stand-in got exactly its own run's keys, one form after the other.
  EXPECT_EQ(stage.RecordValue("out-a.mpg.txt", "input"), inA);
  EXPECT_EQ(stage.RecordValue("out-b.mpg.txt", "input"), inB);
  std::vector<std::string> events = JournalEvents(stage.Journal());
  std::vector<size_t> starts;
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i].rfind("started pid=", 0) == 0) starts.push_back(i);
  ASSERT_EQ(starts.size(), 2u);
  const std::pair<std::string, std::string> paths[] = {{inA, outA}, {inB, outB}};
  for (size_t run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    TFormRun form;
    form.Settings.InputFile = paths[run].first;
    form.Settings.OutputFile = paths[run].second;
    form.Settings.SingleAudioTrack = true;
    form.Tracks = 1;
    const std::vector<std::string> want = ExpectedRunJournal(form);
    const size_t end = run == 0 ? starts[1] : events.size();
    const std::vector<std::string> got = Between(events, starts[run] + 1, end);
    EXPECT_EQ(got, want) << FirstDifference(got, want);
  }
}

TEST(Queue, BatchLeavesNoRepairToolBehind) {
  for (bool batch : {true, false}) {
    SCOPED_TRACE(batch ? "/BATCH" : "without /BATCH");
    TStage stage(batch ? "queue-leftover-batch" : "queue-leftover");
    stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\nRefuseClose=1\r\n");
    stage.Write("in.mpg", "x");
    TRunResult run =
        RunOmbravel(stage, std::string(batch ? "/BATCH " : "") + "/SAT in.mpg out.mpg");
    const int left = RepairToolsRunning();
    EXPECT_EQ(run.ExitCode, 0u) << run.BoxTexts();
    EXPECT_TRUE(stage.Exists("out.mpg"));
    EXPECT_TRUE(stage.Exists("out.mpg.txt"));
    TStrings tail = {"failed to terminate mpeg2repair within 2 seconds."};
    if (batch) tail.insert(tail.end(), {EndedLine, ExitZeroLine});
    tail.push_back("Program Ended");
    const TStrings log = stage.LogMessages();
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(Between(log, log.size() - tail.size(), log.size()), tail);
    EXPECT_EQ(left, batch ? 0 : 1);
  }
}

// A run that is killed while another waits for it leaves the desktop to that one, which says so.
TEST(Queue, ARunKilledWhileAnotherWaitsLeavesItTheDesktop) {
  TStage stage("queue-killed");
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
  stage.Write("in.mpg", "x");
  auto logHas = [&stage](const char* line) {
    const TStrings log = stage.LogMessages();
    return std::find(log.begin(), log.end(), line) != log.end();
  };
  TRunOptions killWhenWaitedFor;
  killWhenWaitedFor.OnTick = [&](TRunContext& ctx) {
    if (!logHas(WaitingLine)) return;
    EndStrayTools();  // its mpeg2repair first, which would refuse the next run
    const TScopedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, ctx.Pid));
    if (process.IsValid()) (void)TerminateProcess(process.Get(), 9);
  };
  TRunResult killed;
  std::thread firstRun(
      [&] { killed = RunOmbravel(stage, "/SAT in.mpg out.mpg", killWhenWaitedFor); });
  bool filling = false;
  for (int i = 0; i < 1000 && !filling; ++i, Sleep(10)) filling = logHas("  Finding PIDs");
  TRunResult next = filling ? RunOmbravel(stage, "/SAT in.mpg out2.mpg") : TRunResult();
  firstRun.join();
  ASSERT_TRUE(filling) << "the first run never reached its form";
  EXPECT_EQ(killed.ExitCode, 9u);
  EXPECT_EQ(next.ExitCode, 0u) << next.BoxTexts();

  const TStrings log = stage.LogMessages();
  auto abandoned = std::find(log.begin(), log.end(),
                             "The previous Ombravel run on this desktop ended without finishing.");
  ASSERT_NE(abandoned, log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), WaitingLine) - log.begin(),
            abandoned - log.begin() - 1);
  EXPECT_EQ(TStrings(abandoned + 1, log.end()), CompletedRunLines());
}

// A run whose error box stays open has given the desktop back already: the run waiting behind
// it goes through while the box is still there.
TEST(Queue, AnErrorBoxLeftOpenDoesNotHoldUpTheNextRun) {
  TStage first("queue-box-first");
  TStage second("queue-box-second");
  for (const TStage* stage : {&first, &second}) {
    stage->ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
    stage->Write("in.mpg", "x");
  }
  auto logHas = [](const TStage& stage, const char* line) {
    const TStrings log = stage.LogMessages();
    return std::find(log.begin(), log.end(), line) != log.end();
  };
  // Once mpeg2repair has finished, the first run's log is locked: its next line fails, and the
  // error box shows; it is answered, and the window closed, only after the second run.
  HANDLE lock = INVALID_HANDLE_VALUE;
  std::atomic<bool> secondDone{false};
  bool boxWhileSecondRan = false;
  TRunOptions firstOptions;
  firstOptions.AnswerBoxes = false;
  firstOptions.OnTick = [&](TRunContext& ctx) {
    if (lock == INVALID_HANDLE_VALUE && logHas(first, "mpeg2repair appears to be finished."))
      lock = CreateFileA(first.Path("Ombravel.LOG").c_str(), GENERIC_READ, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!secondDone) return;
    if (ctx.Box.Handle) {
      boxWhileSecondRan = true;
      DismissMessageBox(ctx.Box.Handle);
    } else if (ctx.MainWindow()) {
      PostMessageA(ctx.MainWindow(), WM_CLOSE, 0, 0);
    }
  };
  TRunResult firstRun;
  std::thread firstThread(
      [&] { firstRun = RunOmbravel(first, "/SAT in.mpg out.mpg", firstOptions); });
  bool filling = false;
  for (int i = 0; i < 1000 && !filling; ++i, Sleep(10)) filling = logHas(first, "  Finding PIDs");
  TRunOptions secondOptions;
  secondOptions.TimeoutMs = 60000;
  TRunResult secondRun =
      filling ? RunOmbravel(second, "/SAT in.mpg out.mpg", secondOptions) : TRunResult();
  secondDone = true;
  firstThread.join();
  if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
  ASSERT_TRUE(filling) << "the first run never reached its form";
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);

  EXPECT_FALSE(secondRun.TimedOut);
  EXPECT_EQ(secondRun.ExitCode, 0u) << secondRun.BoxTexts();
  TStrings want = {WaitingLine};
  const TStrings lines = CompletedRunLines();
  want.insert(want.end(), lines.begin(), lines.end());
  EXPECT_EQ(second.LogMessages(), want);
  EXPECT_TRUE(boxWhileSecondRan) << "the first run's error box was not open after the second run";
  EXPECT_EQ(firstRun.Boxes.size(), 1u) << firstRun.BoxTexts();
  EXPECT_EQ(firstRun.ExitCode, 4u);
}

// A run without /BATCH that shows a refusal has given the desktop back before its box: a /BATCH
// run started behind it goes through while the box stays open.
TEST(Queue, ARefusalBoxLeftOpenDoesNotHoldUpABatchRun) {
  TStage first("queue-refusal-first");
  TStage second("queue-refusal-second");
  second.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
  second.Write("in.mpg", "x");
  std::atomic<bool> boxUp{false};
  std::atomic<bool> secondDone{false};
  bool boxWhileSecondRan = false;
  TRunOptions firstOptions;
  firstOptions.AnswerBoxes = false;
  firstOptions.OnTick = [&](TRunContext& ctx) {
    if (ctx.Box.Handle) boxUp = true;
    if (!secondDone || !ctx.Box.Handle) return;
    boxWhileSecondRan = true;
    DismissMessageBox(ctx.Box.Handle);
  };
  TRunResult firstRun;
  std::thread firstThread(
      [&] { firstRun = RunOmbravel(first, "/SAT missing.mpg out.mpg", firstOptions); });
  for (int i = 0; i < 3000 && !boxUp; ++i) Sleep(10);
  TRunOptions secondOptions;
  secondOptions.TimeoutMs = 60000;
  TRunResult secondRun =
      boxUp ? RunOmbravel(second, "/BATCH /SAT in.mpg out.mpg", secondOptions) : TRunResult();
  secondDone = true;
  firstThread.join();
  ASSERT_TRUE(boxUp) << "the refusal box never appeared";
  EXPECT_FALSE(secondRun.TimedOut);
  EXPECT_EQ(secondRun.ExitCode, 0u);
  EXPECT_EQ(second.LogMessages(), BatchRunLines(CompletedRunLines(), "in.mpg", "out.mpg", ExitZeroLine));
  EXPECT_TRUE(boxWhileSecondRan) << "the refusal box was not open after the second run";
  EXPECT_EQ(firstRun.ExitCode, 1u) << firstRun.BoxTexts();
}

// A /BATCH run started minimised and not activated (start /min) starts without an activation.
TEST(Queue, ABatchRunStartedMinimisedRunsThrough) {
  TStage stage("queue-minimised");
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
  stage.Write("in.mpg", "x");
  TRunOptions options;
  options.ShowCommand = SW_SHOWMINNOACTIVE;
  options.TimeoutMs = 60000;
  const TRunResult run = RunOmbravel(stage, "/BATCH /SAT in.mpg out.mpg", options);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(stage.LogMessages(), BatchRunLines(CompletedRunLines(), "in.mpg", "out.mpg", ExitZeroLine));
  EXPECT_TRUE(stage.Exists("out.mpg"));
}

// Both stages of a run started minimised and a /BATCH run started behind it.
void StageMinimisedFirstAndBatchSecond(TStage& first, TStage& second) {
  for (TStage* stage : {&first, &second}) {
    stage->ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
    stage->Write("in.mpg", "x");
  }
}

// The options of a run started minimised: windowUp once its window is there, and the window
// restored and brought to the front once restoreNow holds, which sets restored.
TRunOptions MinimisedFirstRun(std::atomic<bool>& windowUp, const std::atomic<bool>& restoreNow,
                              bool& restored) {
  TRunOptions options;
  options.ShowCommand = SW_SHOWMINNOACTIVE;
  options.TimeoutMs = 150000;
  options.OnTick = [&windowUp, &restoreNow, &restored](TRunContext& ctx) {
    HWND main = ctx.MainWindow();
    if (!main) return;
    windowUp = true;
    if (restored || !restoreNow) return;
    ShowWindow(main, SW_RESTORE);
    SetForegroundWindow(main);
    restored = true;
  };
  return options;
}

// A run without /BATCH started minimised (start /min) waits for a person to restore it. It does
// not hold the desktop meanwhile: a /BATCH run started behind it goes through, and the first run
// takes its turn once restored.
TEST(Queue, ARunStartedMinimisedWithoutBatchHoldsUpNoBatchRun) {
  TStage first("queue-min-first");
  TStage second("queue-min-second");
  StageMinimisedFirstAndBatchSecond(first, second);
  std::atomic<bool> windowUp{false};
  std::atomic<bool> secondDone{false};
  bool restored = false;
  const TRunOptions firstOptions = MinimisedFirstRun(windowUp, secondDone, restored);
  TRunResult firstRun;
  std::thread firstThread(
      [&] { firstRun = RunOmbravel(first, "/SAT in.mpg out.mpg", firstOptions); });
  for (int i = 0; i < 3000 && !windowUp; ++i) Sleep(10);
  TRunOptions secondOptions;
  secondOptions.TimeoutMs = 60000;
  const TRunResult secondRun =
      windowUp ? RunOmbravel(second, "/BATCH /SAT in.mpg out.mpg", secondOptions) : TRunResult();
  secondDone = true;
  firstThread.join();
  ASSERT_TRUE(windowUp) << "the first run's window never appeared";
  EXPECT_FALSE(secondRun.TimedOut);
  EXPECT_EQ(secondRun.ExitCode, 0u);
  EXPECT_EQ(second.LogMessages(),
            BatchRunLines(CompletedRunLines(), "in.mpg", "out.mpg", ExitZeroLine));
  EXPECT_TRUE(restored);
  EXPECT_FALSE(firstRun.TimedOut);
  EXPECT_EQ(firstRun.ExitCode, 0u) << firstRun.BoxTexts();
  EXPECT_EQ(first.LogMessages(), CompletedRunLines());
  EXPECT_TRUE(first.Exists("out.mpg"));
}

// The same run restored while the /BATCH run works (in the pause after the PID search, where
// no key goes out and the /BATCH run brings its mpeg2repair back): it waits for its turn with its
// window up, says so, and runs when the /BATCH run is over.
TEST(Queue, ARunRestoredWhileAnotherWorksWaitsForItsTurnWithItsWindowUp) {
  TStage first("queue-restored-first");
  TStage second("queue-restored-second");
  StageMinimisedFirstAndBatchSecond(first, second);
  std::atomic<bool> windowUp{false};
  std::atomic<bool> restoreNow{false};
  bool restored = false;
  const TRunOptions firstOptions = MinimisedFirstRun(windowUp, restoreNow, restored);
  TRunResult firstRun;
  std::thread firstThread(
      [&] { firstRun = RunOmbravel(first, "/SAT in.mpg out.mpg", firstOptions); });
  for (int i = 0; i < 3000 && !windowUp; ++i) Sleep(10);
  TRunResult secondRun;
  std::thread secondThread([&] {
    if (windowUp) secondRun = RunOmbravel(second, "/BATCH /SAT in.mpg out.mpg");
  });
  bool searching = false;
  for (int i = 0; i < 3000 && windowUp && !searching; ++i, Sleep(10)) {
    const TStrings log = second.LogMessages();
    searching = std::find(log.begin(), log.end(), "  Finding PIDs") != log.end();
  }
  Sleep(1000);
  restoreNow = true;
  secondThread.join();
  firstThread.join();
  ASSERT_TRUE(searching) << "the /BATCH run never searched for PIDs";
  EXPECT_EQ(secondRun.ExitCode, 0u);
  EXPECT_EQ(second.LogMessages(),
            BatchRunLines(CompletedRunLines(), "in.mpg", "out.mpg", ExitZeroLine));
  EXPECT_TRUE(restored);
  EXPECT_FALSE(firstRun.TimedOut);
  EXPECT_EQ(firstRun.ExitCode, 0u) << firstRun.BoxTexts();
  TStrings want = CompletedRunLines();
  want.insert(want.begin(), WaitingLine);
  EXPECT_EQ(first.LogMessages(), want);
}

// An Ombravel killed while it fills in the form (in the pause after the PID search) leaves its
// mpeg2repair running. A /BATCH run after it ends that orphan and goes through; a run without
// /BATCH is refused and says whose it is.
TEST(Queue, TheMpeg2repairOfAKilledRunIsEndedUnderBatchAndNamedWithoutIt) {
  const std::string orphanEnded =
      "mpeg2repair left running by an earlier run that ended without finishing was ended.";
  for (bool batch : {true, false}) {
    SCOPED_TRACE(batch ? "/BATCH" : "with boxes");
    TStage stage(batch ? "queue-orphan-batch" : "queue-orphan-boxes");
    stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\n");
    stage.Write("in.mpg", "x");
    TRunOptions killWhileFilling;
    bool killed = false;
    killWhileFilling.OnTick = [&](TRunContext& ctx) {
      const TStrings log = stage.LogMessages();
      if (killed || std::find(log.begin(), log.end(), "  Finding PIDs") == log.end()) return;
      const TScopedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, ctx.Pid));
      killed = process.IsValid() && TerminateProcess(process.Get(), 9);
    };
    const TRunResult first = RunOmbravel(stage, "/BATCH /SAT in.mpg out-a.mpg", killWhileFilling);
    ASSERT_TRUE(killed);
    EXPECT_EQ(first.ExitCode, 9u);
    ASSERT_EQ(RepairToolsRunning(), 1) << "the killed run's mpeg2repair is not running";
    const size_t before = stage.LogMessages().size();

    const TRunResult next =
        RunOmbravel(stage, std::string(batch ? "/BATCH " : "") + "/SAT in.mpg out-b.mpg");
    ASSERT_FALSE(next.TimedOut);
    const TStrings log = stage.LogMessages();
    const TStrings lines(log.begin() + static_cast<long>(before), log.end());
    if (batch) {
      EXPECT_EQ(next.ExitCode, 0u) << next.BoxTexts();
      TStrings want = BatchRunLines(CompletedRunLines(), "in.mpg", "out-b.mpg", ExitZeroLine);
      want.insert(want.begin() + 3, orphanEnded);
      EXPECT_EQ(lines, want);
      EXPECT_TRUE(stage.Exists("out-b.mpg"));
      EXPECT_EQ(RepairToolsRunning(), 0);
    } else {
      EXPECT_EQ(next.ExitCode, 2u);
      ASSERT_EQ(next.Boxes.size(), 1u);
      EXPECT_EQ(next.Boxes[0].Text,
                "mpeg2repair window already open.  All instances must be closed before "
                "starting.\rIt was left running by an earlier Ombravel run that ended without "
                "finishing.");
      EXPECT_EQ(lines, (TStrings{"Program Started", "Starting mpeg2repair", "Program Ended"}));
      EXPECT_EQ(RepairToolsRunning(), 1);
    }
    EndStrayTools();
  }
}

}  // namespace
