// The stand-in mpeg2repair.exe driven the way Ombravel drives it: launched, activated by
// title, filled in by the real form script (WriteFormScript) with its pauses, its "Status:"
// window confirmed with Enter and the program closed with Alt+F4. The record it writes at the
// typed log path, and its whole journal against the one generated from the same script, must
// show that every key landed where the script expects.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/formscript.h"
#include "keys/sndkey32.h"
#include "launch/dos.h"
#include "rtl/sysutils_win32.h"
#include "testbed/support/files.h"
#include "testbed/support/form_journal.h"
#include "testbed/support/journal_reader.h"
#include "testbed/support/windows_support.h"

namespace {

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void Pause(int ticks) {
  Sleep(static_cast<DWORD>(ticks) * 100);
}

void Play(const std::string& keys) {
  ASSERT_TRUE(PlayKeys(keys.c_str(), true)) << keys;
}

// One stand-in process in a folder of its own (its own settings, journal and files).
class StandinTest : public ::testing::Test {
protected:
  void Prepare(const std::string& name, const std::string& ini) {
    dir = ExeFolder() + "standin-" + name + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);  // may be left from an earlier run
    std::string exe = ExeFolder() + "mpeg2repair.exe";
    ASSERT_TRUE(CopyFileA(exe.c_str(), (dir + "mpeg2repair.exe").c_str(), FALSE)) << exe;
    WriteFileText(dir + "mpeg2repair.ini", "[mpeg2repair]\r\n" + ini);
    DeleteFileA((dir + "mpeg2repair.journal").c_str());
  }

  // Starts the stand-in and waits for its main window to be there.
  void Start(const char* mainTitle) {
    uint32_t code = 0;
    ASSERT_NE(LaunchProgram(dir + "mpeg2repair.exe", "", false, code), 0);
    process = LastLaunchedProcess();
    started = true;
    // Shown means the form is complete (its controls are made while it is created).
    auto shown = [&] {
      HWND w = FindWindowA(nullptr, mainTitle);
      return w != nullptr && IsWindowVisible(w);
    };
    ASSERT_TRUE(WaitFor(shown, 10000)) << "no window " << mainTitle;
  }

  bool ExitsWithin(DWORD ms) { return WaitForSingleObject(process.hProcess, ms) == WAIT_OBJECT_0; }

  void TearDown() override {
    if (!started) return;
    if (!ExitsWithin(0)) {
      TerminateProcess(process.hProcess, 99);
      ExitsWithin(5000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (HasFailure()) {
      std::string text;
      if (ReadFileText(dir + "mpeg2repair.journal", text))
        std::printf("--- journal of the stand-in ---\n%s---\n", text.c_str());
    }
  }

  TJournal Journal() const { return ReadJournal(dir + "mpeg2repair.journal"); }
  std::vector<std::string> Events() const { return JournalEvents(Journal()); }
  bool Journaled(const std::string& event) const { return JournalHas(Journal(), event); }

  HWND WaitForWindow(const char* title, DWORD ms) {
    HWND w = nullptr;
    WaitFor([&] { return (w = FindWindowA(nullptr, title)) != nullptr; }, ms);
    return w;
  }

  std::string dir;
  PROCESS_INFORMATION process{};
  bool started = false;
};

// --- The keystroke script --------------------------------------------------------------------

struct TScriptCase {
  const char* name;
  int tracks;  // what the stand-in's PID search finds
  bool singleTrack;
  int audioTrack;
  bool logOnly;
};

// Plays the real form script on the system keyboard as a run does, pauses in ticks of 100 ms.
struct TPlayingSink : TScriptSink {
  void Play(const std::string& keyText) override {
    EXPECT_TRUE(PlayKeys(keyText.c_str(), true)) << keyText;
  }
  void Log(const std::string&) override {}
  void Pause(int32_t ticks) override { ::Pause(ticks); }
};

void PrintTo(const TScriptCase& c, std::ostream* os) {
  *os << c.name;
}

class StandinScriptTest : public StandinTest,
                          public ::testing::WithParamInterface<TScriptCase> {};

TEST_P(StandinScriptTest, AnswersTheFormScript) {
  const TScriptCase& c = GetParam();
  Prepare(c.name, "Tracks=" + std::to_string(c.tracks) + "\r\nWorkMs=500\r\n");
  // Paths with every character the key language gives a meaning, typed literally.
  const std::string input = dir + "in (2005) a+b~c%d^e{f}.mpg";
  const std::string output = dir + "out [1] x+y.mpg";
  const std::string log = output + ".txt";
  DeleteFileA(output.c_str());
  DeleteFileA(log.c_str());

  TFormRun run;
  run.Settings.InputFile = input;
  run.Settings.OutputFile = output;
  run.Settings.SingleAudioTrack = c.singleTrack;
  run.Settings.LogOnly = c.logOnly;
  run.Settings.AudioTrack = c.audioTrack;
  run.Tracks = c.tracks;

  ASSERT_NO_FATAL_FAILURE(Start("MPEG2Repair"));
  Pause(12);
  ASSERT_TRUE(ActivateWindow("MPEG2Repair"));
  TPlayingSink script;
  WriteFormScript(run.Settings, script);

  // The completion: "Status:" within the work time, confirmed, then Alt+F4 on the form.
  ASSERT_NE(WaitForWindow("Status:", 10000), nullptr) << "no Status: window";
  ASSERT_TRUE(ActivateWindow("Status:"));
  Play("{Enter}");
  EXPECT_TRUE(WaitFor([] { return FindWindowA(nullptr, "Status:") == nullptr; }, 10000))
      << "Enter left Status: open";
  ASSERT_TRUE(ActivateWindow("mpeg2repair"));
  Play("%{F4}");
  const DWORD asked = GetTickCount();
  EXPECT_TRUE(ExitsWithin(10000)) << "Alt+F4 did not close it";
  std::printf("[ close    ] Alt+F4 to exit: %lu ms\n",
              static_cast<unsigned long>(GetTickCount() - asked));
  DWORD exitCode = 1;
  EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 0u);

  std::string record;
  ASSERT_TRUE(ReadFileText(log, record)) << "no record at " << log;
  EXPECT_EQ(record, "input=" + input + "\r\nsearched=yes\r\ntracks=" +
                        std::to_string(c.tracks) + "\r\ntrack=" +
                        std::to_string(c.singleTrack ? 1 : c.audioTrack) +
                        "\r\nrepair=" + (c.logOnly ? "off" : "on") +
                        "\r\noutput=" + (c.logOnly ? "" : output) +
                        "\r\nlogging=on\r\nlog=" + log + "\r\n");
  std::string repaired;
  EXPECT_EQ(ReadFileText(output, repaired), !c.logOnly) << output;

  std::vector<std::string> events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().rfind("started pid=", 0), 0u) << events.front();
  events.erase(events.begin());
  const std::vector<std::string> want = ExpectedRunJournal(run);
  EXPECT_EQ(events, want) << FirstDifference(events, want);
}

const TScriptCase scriptCases[] = {
    {"Track1", 2, false, 1, false},
    {"AudioTrack3", 3, false, 3, false},
    {"SingleTrack", 1, true, 1, false},
    {"LogOnlyTrack2", 2, false, 2, true},
};

INSTANTIATE_TEST_SUITE_P(Script, StandinScriptTest, ::testing::ValuesIn(scriptCases),
                         [](const ::testing::TestParamInfo<TScriptCase>& info) {
                           return std::string(info.param.name);
                         });

// --- Settings of the stand-in ------------------------------------------------------------------

// Presses the form's Start button the way its click reaches the form.
void ClickStart(HWND main) {
  HWND start = FindWindowExA(main, nullptr, "Button", "Start");
  ASSERT_NE(start, nullptr) << "main " << main << " first child " << GetWindow(main, GW_CHILD);
  PostMessageA(main, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(start), BN_CLICKED),
               reinterpret_cast<LPARAM>(start));
}

TEST_F(StandinTest, DefaultsWithoutSettingsFile) {
  Prepare("Defaults", "");
  DeleteFileA((dir + "mpeg2repair.ini").c_str());
  ASSERT_NO_FATAL_FAILURE(Start("MPEG2Repair"));
  PostMessageA(FindWindowA(nullptr, "MPEG2Repair"), WM_CLOSE, 0, 0);
  EXPECT_TRUE(ExitsWithin(10000));
  std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].substr(events[0].find(" tracks=")),
            " tracks=2 pidms=1500 workms=1000 refuseclose=0 neverfinish=0 title=MPEG2Repair"
            " statustitle=Status:");
  EXPECT_EQ(events[1], "close");
  EXPECT_EQ(events[2], "exit code=0");
}

TEST_F(StandinTest, NoMainWindowTitlesTheFormOther) {
  Prepare("NoMainWindow", "NoMainWindow=1\r\n");
  ASSERT_NO_FATAL_FAILURE(Start("Other"));
  EXPECT_EQ(FindWindowA(nullptr, "MPEG2Repair"), nullptr);
  EXPECT_FALSE(ActivateWindow("MPEG2Repair"));
  PostMessageA(FindWindowA(nullptr, "Other"), WM_CLOSE, 0, 0);
  EXPECT_TRUE(ExitsWithin(10000));
}

TEST_F(StandinTest, StatusTitleNamesTheCompletionWindow) {
  Prepare("StatusTitle", "StatusTitle=status:\r\nWorkMs=200\r\n");
  ASSERT_NO_FATAL_FAILURE(Start("MPEG2Repair"));
  ASSERT_NO_FATAL_FAILURE(ClickStart(FindWindowA(nullptr, "MPEG2Repair")));
  HWND status = WaitForWindow("status:", 10000);
  ASSERT_NE(status, nullptr);
  char title[32] = {};
  GetWindowTextA(status, title, sizeof title);
  EXPECT_STREQ(title, "status:");
  // The window is there before its journal line: wait for the line.
  EXPECT_TRUE(WaitFor([&] { return Journaled("status shown title=status:"); }, 10000));
  // Nothing was ticked: the work runs, but there is no log path to write the record to.
  EXPECT_TRUE(Journaled("record skipped: no log file"));
}

TEST_F(StandinTest, NeverFinishShowsNoStatus) {
  Prepare("NeverFinish", "NeverFinish=1\r\nWorkMs=100\r\n");
  ASSERT_NO_FATAL_FAILURE(Start("MPEG2Repair"));
  ASSERT_NO_FATAL_FAILURE(ClickStart(FindWindowA(nullptr, "MPEG2Repair")));
  EXPECT_EQ(WaitForWindow("Status:", 2000), nullptr);
  EXPECT_TRUE(Journaled("work started"));
  EXPECT_TRUE(Journaled("work never finishes"));
  EXPECT_FALSE(ExitsWithin(0));
}

TEST_F(StandinTest, RefuseCloseIgnoresCloseRequests) {
  Prepare("RefuseClose", "RefuseClose=1\r\n");
  ASSERT_NO_FATAL_FAILURE(Start("MPEG2Repair"));
  ASSERT_TRUE(ActivateWindow("MPEG2Repair"));
  Play("%{F4}");
  // The keys travel through the input queue: let them arrive before the posted request.
  ASSERT_TRUE(WaitFor([&] { return Journaled("close refused"); }, 10000));
  PostMessageA(FindWindowA(nullptr, "MPEG2Repair"), WM_CLOSE, 0, 0);
  EXPECT_FALSE(ExitsWithin(2000));
  EXPECT_NE(FindWindowA(nullptr, "MPEG2Repair"), nullptr);
  std::vector<std::string> events = Events();
  std::vector<std::string> closes;
  for (const std::string& e : events)
    if (e.rfind("close", 0) == 0 || e.rfind("key %F4", 0) == 0) closes.push_back(e);
  EXPECT_EQ(closes, (std::vector<std::string>{"key %F4 input", "close", "close refused", "close",
                                              "close refused"}));
}

}  // namespace
