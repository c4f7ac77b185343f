// The log file beside the executable: lines accumulate, a briefly held log is written on the
// retry, a log that stays held is an error the user sees, and a log the folder refuses goes
// to the user's local application data folder instead, the one the system knows.
#include <gtest/gtest.h>

#include <algorithm>

#include "testbed/support/files.h"
#include "testbed/support/harness.h"
#include "testbed/support/local_app_data.h"

namespace {

using TStrings = std::vector<std::string>;

HANDLE HoldExclusively(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sets a value of the user's regional settings and puts the old one back at the end.
class TRegionalValue {
public:
  TRegionalValue(const char* name, const char* value) : FName(name) {
    char old[128] = {};
    DWORD size = sizeof old;
    FHad = RegGetValueA(HKEY_CURRENT_USER, "Control Panel\\International", name, RRF_RT_REG_SZ,
                        nullptr, old, &size) == ERROR_SUCCESS;
    FOld = old;
    Set(value);
  }
  ~TRegionalValue() {
    if (FHad)
      Set(FOld.c_str());
    else
      RegDeleteKeyValueA(HKEY_CURRENT_USER, "Control Panel\\International", FName.c_str());
  }
  void Set(const char* value) {
    EXPECT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, "Control Panel\\International", FName.c_str(),
                              REG_SZ, value, static_cast<DWORD>(lstrlenA(value) + 1)),
              ERROR_SUCCESS)
        << FName;
  }

private:
  std::string FName;
  std::string FOld;
  bool FHad = false;
};

// True when the window answered a message within 50 ms.
bool Answers(HWND window) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 50, &result) != 0;
}

TEST(LogFile, TwoRunsAccumulateAndLinesHaveDateAndTime) {
  TStage stage("log-twice");
  // The formats the line shapes below are written for, whatever an earlier test left.
  TRegionalValue date("sShortDate", "M/d/yyyy");
  TRegionalValue dateSeparator("sDate", "/");
  TRegionalValue time("sTimeFormat", "h:mm:ss tt");
  TRegionalValue timeSeparator("sTime", ":");
  TRegionalValue clock("iTime", "0");
  TRegionalValue zero("iTLZero", "0");
  stage.Write("Ombravel.LOG", "earlier line\r\n\x1A\x1A");
  RunOmbravel(stage, "");
  RunOmbravel(stage, "");
  TStrings lines = stage.LogLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "earlier line");  // the Ctrl+Z tail is cut, the rest kept
  EXPECT_EQ(stage.LogMessages(),
            (TStrings{"<malformed> earlier line", "Program Started", "Program Ended",
                      "Program Started", "Program Ended"}));
  // date, two blanks, time, " - ": 6/9/2024  3:07:09 PM - Program Started
  const std::string& l = lines[1];
  size_t dateEnd = l.find("  ");
  ASSERT_NE(dateEnd, std::string::npos);
  EXPECT_EQ(std::count(l.begin(), l.begin() + dateEnd, '/'), 2) << l;
  EXPECT_NE(l.find(" - Program Started"), std::string::npos) << l;
  EXPECT_EQ(std::count(l.begin(), l.end(), ':'), 2) << l;
}

TEST(LogFile, TheFirstCtrlZAmongTheLast128BytesIsWhereTheRunWrites) {
  TStage stage("log-ctrlz");
  // An earlier log of some 250 bytes with a Ctrl+Z near its start, outside the last 128 bytes,
  // which stays; then the Ctrl+Z where the new lines go, and more bytes (another Ctrl+Z
  // among them) that are cut off.
  std::string kept = "first line \x1A of an earlier log\r\n";
  while (kept.size() < 240) kept += "a line of an earlier run\r\n";
  const std::string cut = "\x1A" "bytes after the cut\r\n\x1A" "and more\r\n";
  ASSERT_GT(kept.size() + cut.size() - 128, kept.find('\x1A'));  // outside the last 128 bytes
  stage.Write("Ombravel.LOG", kept + cut);
  TRunResult run = RunOmbravel(stage, "");
  ASSERT_FALSE(run.TimedOut);
  const std::string log = stage.Read("Ombravel.LOG");
  ASSERT_GE(log.size(), kept.size());
  EXPECT_EQ(log.substr(0, kept.size()), kept);
  EXPECT_EQ(log.find("after the cut"), std::string::npos) << log;
  const TStrings added = SplitLines(log.substr(kept.size()));
  ASSERT_EQ(added.size(), 2u) << log;
  EXPECT_NE(added[0].find(" - Program Started"), std::string::npos) << added[0];
  EXPECT_NE(added[1].find(" - Program Ended"), std::string::npos) << added[1];
}

TEST(LogFile, ALogHeldBrieflyIsWrittenOnTheRetry) {
  TStage stage("log-held");
  stage.Write("Ombravel.LOG", "");
  HANDLE hold = HoldExclusively(stage.Path("Ombravel.LOG"));
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  DWORD releasedAt = 0;
  bool answered = false;
  TRunOptions options;
  options.OnTick = [&](TRunContext& ctx) {
    // Once the window has answered, the first time it does not is the 500 ms wait before
    // the second try: nothing else in the run keeps it from its messages that long.
    HWND main = ctx.MainWindow();
    if (hold == INVALID_HANDLE_VALUE || !main) return;
    if (Answers(main)) {
      answered = true;
    } else if (answered) {
      CloseHandle(hold);
      hold = INVALID_HANDLE_VALUE;
      releasedAt = ctx.ElapsedMs;
    }
  };
  TRunResult run = RunOmbravel(stage, "", options);
  if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
  EXPECT_NE(releasedAt, 0u);
  ASSERT_EQ(run.Boxes.size(), 1u);  // only the usage text: the log was written
  EXPECT_EQ(run.Boxes[0].Text.substr(0, 8), "Ombravel");
  EXPECT_EQ(stage.LogMessages(), (TStrings{"Program Started", "Program Ended"}));
  EXPECT_EQ(run.ExitCode, 1u);
}

TEST(LogFile, ALogThatStaysHeldStopsTheRunWithTheErrorBox) {
  TStage stage("log-locked");
  stage.Write("Ombravel.LOG", "");
  HANDLE hold = HoldExclusively(stage.Path("Ombravel.LOG"));
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  bool windowStayed = false;
  TRunOptions options;
  options.AnswerBoxes = false;
  options.OnTick = [&](TRunContext& ctx) {
    const TMessageBoxSeen& box = ctx.Box;
    if (!box.Handle) return;
    DismissMessageBox(box.Handle);
    Sleep(500);
    // The run is over, but the window stays until the user closes it.
    HWND main = ctx.MainWindow();
    windowStayed = main && IsWindowVisible(main);
    if (main) PostMessageA(main, WM_CLOSE, 0, 0);
  };
  TRunResult run = RunOmbravel(stage, "", options);
  CloseHandle(hold);
  ASSERT_FALSE(run.TimedOut);
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_TRUE(run.Boxes[0].HasIcon);
  EXPECT_EQ(run.Boxes[0].Text.rfind("I/O error ", 0), 0u) << run.Boxes[0].Text;
  EXPECT_EQ(run.Boxes[0].Text.back(), '.');
  EXPECT_TRUE(windowStayed);
  EXPECT_EQ(run.ExitCode, 4u);
}

// The messages of a log's lines, without their date and time.
TStrings MessagesOf(const std::string& log) {
  TStrings messages;
  std::string line;
  for (char c : log) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t at = line.find(" - ");
    messages.push_back(at == std::string::npos ? "<malformed> " + line : line.substr(at + 3));
    line.clear();
  }
  if (!line.empty()) messages.push_back("<unterminated> " + line);
  return messages;
}

TEST(LogFile, ALogTheFolderRefusesGoesToLocalAppDataWithANoteFirst) {
  TStage stage("log-refused");
  // A folder in the log's place: creating the file is denied, as it is under Program Files.
  // (A read-only log would be denied on opening; Wine lets root write it all the same.)
  CreateDirectoryA(stage.Path("Ombravel.LOG").c_str(), nullptr);
  CreateDirectoryA(stage.Path("local app data").c_str(), nullptr);
  TKnownLocalAppData appData(stage.Path("local app data"));  // no Ombravel folder there yet
  TRunOptions options;
  options.TimeoutMs = 30000;  // a run that stopped at an error box would wait for the user
  for (int run = 1; run <= 2; ++run) {
    TRunResult result = RunOmbravel(stage, "", options);
    ASSERT_FALSE(result.TimedOut);
    ASSERT_EQ(result.Boxes.size(), 1u);  // the usage text alone
    EXPECT_EQ(result.Boxes[0].Text.substr(0, 8), "Ombravel");
    EXPECT_EQ(result.ExitCode, 1u);
  }
  const std::string note = "The log beside the executable, " + stage.Path("Ombravel.LOG") +
                           ", could not be written (File access denied); this run logs here.";
  EXPECT_EQ(MessagesOf(stage.Read("local app data\\Ombravel\\Ombravel.LOG")),
            (TStrings{note, "Program Started", "Program Ended", note, "Program Started",
                      "Program Ended"}));
}

// The fallback comes from the system, not from the environment: with LOCALAPPDATA missing,
// relative (which would land the log in whatever folder is current) or pointing elsewhere, the
// log goes to the known folder all the same.
TEST(LogFile, TheFallbackIsTheKnownFolderWhateverLocalAppDataSays) {
  struct TCase {
    const char* Name;
    const char* LocalAppData;  // nullptr: not set
  };
  const TCase cases[] = {
      {"unset", nullptr},
      {"relative", "relative appdata"},
      {"elsewhere", "C:\\nowhere-ombravel-appdata"},
  };
  for (const TCase& c : cases) {
    TStage stage(std::string("log-known-") + c.Name);
    CreateDirectoryA(stage.Path("Ombravel.LOG").c_str(), nullptr);  // the folder refuses it
    CreateDirectoryA(stage.Path("known").c_str(), nullptr);
    TKnownLocalAppData known(stage.Path("known"));
    TLocalAppData environment(c.LocalAppData);
    TRunOptions options;
    options.TimeoutMs = 30000;
    TRunResult run = RunOmbravel(stage, "", options);
    ASSERT_FALSE(run.TimedOut) << c.Name;
    EXPECT_EQ(run.ExitCode, 1u) << c.Name << ": " << run.BoxTexts();  // the usage text, no error
    const TStrings messages = MessagesOf(stage.Read("known\\Ombravel\\Ombravel.LOG"));
    ASSERT_EQ(messages.size(), 3u) << c.Name;
    EXPECT_EQ(messages[0].rfind("The log beside the executable, ", 0), 0u) << messages[0];
    EXPECT_EQ(messages[1], "Program Started") << c.Name;
    EXPECT_EQ(messages[2], "Program Ended") << c.Name;
    EXPECT_FALSE(stage.Exists("relative appdata")) << c.Name;
    EXPECT_EQ(GetFileAttributesA("C:\\nowhere-ombravel-appdata"), INVALID_FILE_ATTRIBUTES)
        << c.Name;
  }
}

TEST(LogFile, ALogThatCannotBeWrittenAnywhereStopsAtTheFirstMessage) {
  TStage stage("log-uncreatable");
  // A folder where the log should be, and a file where its folder in the local application data
  // folder would go.
  CreateDirectoryA(stage.Path("Ombravel.LOG").c_str(), nullptr);
  CreateDirectoryA(stage.Path("appdata").c_str(), nullptr);
  stage.Write("appdata\\Ombravel", "");
  TKnownLocalAppData appData(stage.Path("appdata"));
  std::string view;
  TRunOptions options;
  options.AnswerBoxes = false;
  options.OnTick = [&](TRunContext& ctx) {
    const TMessageBoxSeen& box = ctx.Box;
    if (!box.Handle || !ctx.MainWindow()) return;
    HWND memo = FindWindowExA(ctx.MainWindow(), nullptr, "EDIT", nullptr);
    char buf[1024] = {};
    DWORD_PTR got = 0;
    SendMessageTimeoutA(memo, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_NORMAL,
                        2000, &got);
    view = buf;
    DismissMessageBox(box.Handle);
    Sleep(300);
    PostMessageA(ctx.MainWindow(), WM_CLOSE, 0, 0);
  };
  TRunResult run = RunOmbravel(stage, "", options);
  ASSERT_FALSE(run.TimedOut);
  ASSERT_EQ(run.Boxes.size(), 1u);  // the error box, and no usage text after it
  EXPECT_TRUE(run.Boxes[0].HasIcon);
  // The error of the log beside the executable, the one the user can act on.
  EXPECT_EQ(run.Boxes[0].Text, "File access denied.");
  EXPECT_NE(view.find("   Program Started\r\n"), std::string::npos) << view;
  EXPECT_EQ(view.find("Program Ended"), std::string::npos) << view;
  EXPECT_EQ(run.ExitCode, 4u);
}

TEST(LogFile, DatesAndTimesFollowTheRegionalSettings) {
  TStage stage("log-regional");
  TRegionalValue date("sShortDate", "yyyy-MM-dd");
  TRegionalValue time("sTimeFormat", "HH:mm:ss");
  TRegionalValue timeSeparator("sTime", ":");
  TRegionalValue clock("iTime", "1");
  TRegionalValue zero("iTLZero", "1");
  RunOmbravel(stage, "");
  TStrings lines = stage.LogLines();
  ASSERT_EQ(lines.size(), 2u);
  SYSTEMTIME now;
  GetLocalTime(&now);
  char year[8];
  wsprintfA(year, "%04d-", now.wYear);
  for (const std::string& line : lines) {
    // yyyy-MM-dd  HH:mm:ss - message
    EXPECT_EQ(line.substr(0, 5), year) << line;
    EXPECT_EQ(line[7], '-') << line;
    EXPECT_EQ(line.substr(10, 2), "  ") << line;
    const std::string t = line.substr(12, 8);
    EXPECT_TRUE(t[2] == ':' && t[5] == ':' &&
                t.find_first_not_of("0123456789:") == std::string::npos)
        << line;
    EXPECT_EQ(line.substr(20, 3), " - ") << line;
  }
}

}  // namespace
