// Names beyond the ANSI code page: the command line read from its UTF-16 form, what is checked
// and what is typed for each kind of name, the temporary output name, and its files' renaming
// at the end of every kind of run.
#include "app/filenames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/cmdline.h"
#include "app/jobsettings.h"
#include "app/runjob.h"
#include "fakehost.h"
#include "rtl/errors.h"

namespace {

using TStrings = std::vector<std::string>;

// Names in tests are written in UTF-8.
TWideText W(const std::string& utf8) {
  return Utf8ToUtf16(utf8);
}

const std::string NoShortName =
    "\rhas characters that mpeg2repair cannot be given, and no short name.\r"
    "Rename it, or enable short names on its volume.";
const std::string Usage = UsageText;

// A host whose command line is the program's name followed by line (UTF-8), read as the
// program reads its own; the time at the start is 5000 ms, so temporary names count from
// OMB01388.
struct TNamesHost : TFakeHost {
  explicit TNamesHost(const std::string& line) {
    P = ParamsFromCommandLine(W("Ombravel.exe " + line), CodePage1252());
    P.ExeName = "C:\\Tools\\Ombravel.exe";
  }
  // Makes a file or folder exist, under its wide name and, where the code page holds it, under
  // its ANSI name.
  void Exists(const std::string& utf8, TPathKind kind = TPathKind::File) {
    Names.Paths[W(utf8)] = kind;
    std::string ansi;
    if (kind == TPathKind::File && CodePage1252().FromUtf16(W(utf8), ansi)) Files.insert(ansi);
  }
};

TEST(ParamsFromCommandLine, SplitsTheRealLineAndConvertsWithoutLookAlikes) {
  const struct {
    std::string Line;  // UTF-8
    TStrings Args;     // code page 1252
    std::vector<bool> Exact;
  } cases[] = {
      {"x in.mpg \"C:\\My Videos\\out.mpg\"", {"in.mpg", "C:\\My Videos\\out.mpg"}, {}},
      {"x Vidéo.mpg", {"Vid\xE9o.mpg"}, {}},
      {"x Запись.mpg out", {"??????.mpg", "out"}, {false, true}},
      // The full-width quotation mark and solidus are neither a quote nor a switch.
      {"x \"a＂ ／LOGONLY ＂b.mpg\" out", {"a? ?LOGONLY ?b.mpg", "out"}, {false, true}},
      {"x a＂b／c.mpg", {"a?b?c.mpg"}, {false}},
      {"x /AT ２", {"/AT", "?"}, {true, false}},
      {"x 表.mpg", {"?.mpg"}, {false}},
      {"x \"\" \"€ ok\"", {"\x80 ok"}, {}},
  };
  for (const auto& c : cases) {
    const TParams p = ParamsFromCommandLine(W(c.Line), CodePage1252());
    EXPECT_EQ(p.Args, c.Args) << c.Line;
    EXPECT_EQ(p.ExactArgs, c.Exact) << c.Line;
    for (int i = 1; i <= p.Count(); ++i) {
      if (!p.IsExact(i)) {
        EXPECT_EQ(Utf16ToUtf8(p.WideStr(i)), SplitCommandLine(c.Line)[static_cast<size_t>(i)]);
      }
    }
  }
}

struct TNameCase {
  std::string Line;
  std::vector<std::pair<std::string, TPathKind>> Existing;
  std::vector<std::pair<std::string, std::string>> ShortNames;
  // Expected: the message ("" for none), what is typed, and the paths asked about in UTF-16.
  std::string Message;
  std::string Input, Output;
  TStrings Asked;
};

TEST(FileNamesForTheTool, WhatIsCheckedTypedAndRefused) {
  const auto F = TPathKind::File;
  const auto D = TPathKind::Directory;
  const TNameCase cases[] = {
      // Names the code page holds are checked and typed as they stand; nothing is asked in UTF-16.
      {"C:\\in.mpg C:\\out.mpg", {{"C:\\in.mpg", F}}, {}, "", "C:\\in.mpg", "C:\\out.mpg", {}},
      {"\"C:\\Vidéo\\é.mpg\" C:\\é.mpg",
       {{"C:\\Vidéo\\é.mpg", F}},
       {},
       "",
       "C:\\Vid\xE9o\\\xE9.mpg",
       "C:\\\xE9.mpg",
       {}},
      // A Cyrillic input is checked by its real name and typed by its short one.
      {"C:\\Rec\\Запись.mpg C:\\out.mpg",
       {{"C:\\Rec\\Запись.mpg", F}},
       {{"C:\\Rec\\Запись.mpg", "C:\\Rec\\____~OHU.MPG"}},
       "",
       "C:\\Rec\\____~OHU.MPG",
       "C:\\out.mpg",
       {"C:\\Rec\\Запись.mpg"}},
      {"C:\\Rec\\Запись.mpg C:\\out.mpg",
       {},
       {},
       "Input file:\r  C:\\Rec\\??????.mpg\rdoesn't exist.",
       "",
       "",
       {"C:\\Rec\\Запись.mpg"}},
      {"C:\\Rec\\Запись.mpg C:\\out.mpg",
       {{"C:\\Rec", D}, {"C:\\Rec\\Запись.mpg", D}},
       {},
       "Input file:\r  C:\\Rec\\??????.mpg\rdoesn't exist.",
       "",
       "",
       {"C:\\Rec\\Запись.mpg"}},
      // No short name on the volume: the short form is the long one, which cannot be typed.
      {"C:\\Rec\\Запись.mpg C:\\out.mpg",
       {{"C:\\Rec\\Запись.mpg", F}},
       {},
       "Input file:\r  C:\\Rec\\??????.mpg" + NoShortName,
       "",
       "",
       {"C:\\Rec\\Запись.mpg"}},
      {"\"C:\\Rec\\a＂ ／LOGONLY ＂b.mpg\" C:\\out.mpg",
       {{"C:\\Rec\\a＂ ／LOGONLY ＂b.mpg", F}},
       {{"C:\\Rec\\a＂ ／LOGONLY ＂b.mpg", "C:\\Rec\\A__LOG~1.MPG"}},
       "",
       "C:\\Rec\\A__LOG~1.MPG",
       "C:\\out.mpg",
       {"C:\\Rec\\a＂ ／LOGONLY ＂b.mpg"}},
      // A full-width digit is no digit, a full-width solidus no switch.
      {"/AT ２ in out", {{"in", F}}, {}, "Invalid audio track specified: ?", "", "", {}},
      {"／SAT in out", {{"in", F}}, {}, Usage, "", "", {}},
      // A Cyrillic output in a Cyrillic folder: a temporary name in the folder's short form.
      {"in.mpg C:\\Записи\\Выход.mpg",
       {{"in.mpg", F}, {"C:\\Записи", D}},
       {{"C:\\Записи", "C:\\C9B0~1"}},
       "",
       "in.mpg",
       "C:\\C9B0~1\\OMB01388.mpg",
       {"C:\\Записи\\Выход.mpg", "C:\\Записи\\Выход.mpg.txt", "C:\\Записи\\OMB01388.mpg",
        "C:\\Записи\\OMB01388.mpg.txt"}},
      {"in.mpg C:\\Rec\\Выход.mpg",
       {{"in.mpg", F}},
       {},
       "",
       "in.mpg",
       "C:\\Rec\\OMB01388.mpg",
       {"C:\\Rec\\Выход.mpg", "C:\\Rec\\Выход.mpg.txt", "C:\\Rec\\OMB01388.mpg",
        "C:\\Rec\\OMB01388.mpg.txt"}},
      // Drive-relative: the temporary name goes to the same drive's current folder.
      {"in.mpg C:Выход.mpg",
       {{"in.mpg", F}},
       {},
       "",
       "in.mpg",
       "C:OMB01388.mpg",
       {"C:Выход.mpg", "C:Выход.mpg.txt", "C:OMB01388.mpg", "C:OMB01388.mpg.txt"}},
      {"in.mpg Выход.мпг",
       {{"in.mpg", F}},
       {},
       "",
       "in.mpg",
       "OMB01388",
       {"Выход.мпг", "Выход.мпг.txt", "OMB01388", "OMB01388.txt"}},
      {"in.mpg C:\\Rec\\Выход.mpg",
       {{"in.mpg", F}, {"C:\\Rec\\Выход.mpg", F}},
       {},
       "Output file:\r  C:\\Rec\\?????.mpg\ralready exists.",
       "in.mpg",
       "",
       {"C:\\Rec\\Выход.mpg"}},
      {"in.mpg C:\\Rec\\Выход.mpg",
       {{"in.mpg", F}, {"C:\\Rec\\Выход.mpg.txt", F}},
       {},
       "Error Log:\r  C:\\Rec\\?????.mpg.txt\ralready exists.",
       "in.mpg",
       "",
       {"C:\\Rec\\Выход.mpg", "C:\\Rec\\Выход.mpg.txt"}},
      {"in.mpg C:\\Записи\\out.mpg",
       {{"in.mpg", F}, {"C:\\Записи", D}},
       {},
       "Output file:\r  C:\\??????\\out.mpg" + NoShortName,
       "in.mpg",
       "",
       {"C:\\Записи\\out.mpg", "C:\\Записи\\out.mpg.txt"}},
  };
  for (const TNameCase& c : cases) {
    SCOPED_TRACE(c.Line);
    JobSettings = TJobSettings();
    TNamesHost host(c.Line);
    for (const auto& e : c.Existing) host.Exists(e.first, e.second);
    for (const auto& s : c.ShortNames) host.Names.ShortNames[W(s.first)] = W(s.second);
    ReadCommandLine(host);
    EXPECT_EQ(host.Messages, c.Message.empty() ? TStrings{} : TStrings{c.Message});
    EXPECT_EQ(JobSettings.Status, c.Message.empty() ? ExitCompleted : ExitRefused);
    if (c.Message.empty() || !c.Input.empty()) {
      EXPECT_EQ(JobSettings.InputFile, c.Input);
    }
    EXPECT_EQ(JobSettings.OutputFile, c.Output);
    EXPECT_EQ(host.Names.Asked, c.Asked);
    // A temporary output keeps the real name for the end.
    const bool temporary = c.Output.find("OMB") != std::string::npos;
    EXPECT_EQ(JobSettings.TemporaryOutput, temporary ? c.Output : "");
    EXPECT_EQ(JobSettings.RealOutput.empty(), !temporary);
  }
}

TEST(TemporaryName, SkipsNamesTakenWithOrWithoutTxtAndKeepsTheExtension) {
  TFakeWideNames names;
  names.Paths = {{W("C:\\Rec\\OMB01388.mpg"), TPathKind::File},
                 {W("C:\\Rec\\OMB01389.mpg.txt"), TPathKind::File},
                 {W("C:\\Rec\\OMB0138A.mpg"), TPathKind::Directory},
                 {W("C:\\Rec\\OMB0138C.m2v"), TPathKind::File},
                 {W("C:\\Rec\\OMBFFFFF.mpg"), TPathKind::File}};
  EXPECT_EQ(TemporaryName(names, W("C:\\Rec\\"), ".mpg", 0x1388), "OMB0138B.mpg");
  EXPECT_EQ(TemporaryName(names, W("C:\\Rec\\"), ".m2v", 0x138C), "OMB0138D.m2v");
  EXPECT_EQ(TemporaryName(names, W("C:\\Rec\\"), "", 0x1388), "OMB01388");
  // Five digits: the count wraps around, and only the low 20 bits of the seed count.
  EXPECT_EQ(TemporaryName(names, W("C:\\Rec\\"), ".mpg", 0xFFFFF), "OMB00000.mpg");
  EXPECT_EQ(TemporaryName(names, W("C:\\Rec\\"), ".mpg", 0x7FF01388), "OMB0138B.mpg");
}

// A whole run to a Cyrillic output in a Cyrillic folder: mpeg2repair comes up, writes its files
// at the starting Enter and reports completion at the second poll, unless a case changes that.
struct TRunToRealNames : TNamesHost {
  explicit TRunToRealNames(const std::string& switches)
      : TNamesHost(switches + " in.mpg C:\\Записи\\Выход.mpg") {
    Exists("in.mpg");
    Exists("C:\\Записи", TPathKind::Directory);
    Names.ShortNames[W("C:\\Записи")] = W("C:\\C9B0~1");
    Windows = {"Ombravel"};
    Tool.OnCloseMain = [this] { Tool.Ended = true; };
    OnPause = [this](TFakeHost& h) {
      if (!h.Only("launch ").empty()) h.Windows.insert("MPEG2Repair");
      if (!h.Only("log Monitoring").empty() && h.Calls.back() == "pause 10" && ++Polls == 2) {
        if (AtCompletion) AtCompletion(*this);
        if (Completes) {
          h.Windows.insert("Status:");
          h.Windows.insert("mpeg2repair");
        }
      }
    };
  }
  void PlayKeys(const std::string& keyText, TKeyGate* gate) override {
    TFakeHost::PlayKeys(keyText, gate);
    if (keyText != "%{F4}") return;
    Tool.Ended = true;
    if (LosesOutput) {
      Names.Paths.erase(W(Temp));
      Files.erase("C:\\C9B0~1\\OMB01388.mpg");
    }
  }
  bool Has(const std::string& utf8) { return Names.Paths.count(W(utf8)) > 0; }

  static const std::string Temp;
  int Polls = 0;
  bool Completes = true;
  bool LosesOutput = false;  // the output file is gone when mpeg2repair closes
  std::function<void(TRunToRealNames&)> AtCompletion;
};

const std::string TRunToRealNames::Temp = "C:\\Записи\\OMB01388.mpg";
const std::string Temp = TRunToRealNames::Temp;
const std::string Real = "C:\\Записи\\Выход.mpg";
const std::string Renamed = "mpeg2repair's files renamed to the names given.";
const std::string LeftAt =
    "mpeg2repair's files are under the temporary name C:\\C9B0~1\\OMB01388.mpg, not "
    "C:\\??????\\?????.mpg.";

class RealNamesTest : public ::testing::Test {
protected:
  void SetUp() override { JobSettings = TJobSettings(); }
};

TEST_F(RealNamesTest, ARunThatWentWellGivesTheFilesTheirRealNames) {
  for (bool logOnly : {false, true}) {
    SCOPED_TRACE(logOnly ? "/LOGONLY" : "repair");
    JobSettings = TJobSettings();
    TRunToRealNames host(logOnly ? "/SAT /LOGONLY" : "/SAT");
    EXPECT_EQ(RunJob(host), ExitCompleted);
    // Both fields were given the temporary name in the folder's short form.
    EXPECT_EQ(
        std::count(host.Calls.begin(), host.Calls.end(), "play {TAB}C:\\C9B0{~}1\\OMB01388.mpg"),
        logOnly ? 0 : 1);
    EXPECT_EQ(std::count(host.Calls.begin(), host.Calls.end(),
                         "play {TAB}C:\\C9B0{~}1\\OMB01388.mpg.txt"),
              1);
    const TStrings logs = host.Only("log ");
    ASSERT_GE(logs.size(), 3u);
    EXPECT_EQ(logs[logs.size() - 3], "mpeg2repair exited.");
    // Said before anything is started, for the case that the run is killed.
    EXPECT_EQ(logs[1],
              "mpeg2repair writes under the temporary name C:\\C9B0~1\\OMB01388.mpg, "
              "renamed to C:\\??????\\?????.mpg at the end.");
    EXPECT_EQ(logs[2], "Starting mpeg2repair");
    EXPECT_EQ(logs[logs.size() - 2], Renamed);
    EXPECT_EQ(logs.back(), "Program Ended");
    EXPECT_EQ(host.Has(Real), !logOnly);
    EXPECT_TRUE(host.Has(Real + ".txt"));
    EXPECT_FALSE(host.Has(Temp));
    EXPECT_FALSE(host.Has(Temp + ".txt"));
    EXPECT_TRUE(host.Messages.empty());
  }
}

TEST_F(RealNamesTest, AFailedRenameLeavesBothFilesUnderTheTemporaryName) {
  const struct {
    const char* Name;
    std::string FailsTo;  // the real name whose rename fails
    std::string Error;
  } cases[] = {
      {"output", Real, "Access is denied"},
      {"log", Real + ".txt", "The process cannot access the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    JobSettings = TJobSettings();
    TRunToRealNames host("/SAT");
    host.Names.RenameFailsTo[W(c.FailsTo)] = c.Error;
    EXPECT_EQ(RunJob(host), ExitToolFailed);
    EXPECT_EQ(host.Messages,
              TStrings{"mpeg2repair's files could not be renamed: " + c.Error + "."});
    const TStrings logs = host.Only("log ");
    EXPECT_EQ(TStrings(logs.end() - 2, logs.end()), (TStrings{LeftAt, "Program Ended"}));
    EXPECT_TRUE(host.Has(Temp));
    EXPECT_TRUE(host.Has(Temp + ".txt"));
    EXPECT_FALSE(host.Has(Real));
    EXPECT_FALSE(host.Has(Real + ".txt"));
  }
}

// A run that fails after the launch: what mpeg2repair wrote gets the names given, as at a
// successful end, so that a script finds a failed run's files where it finds them for any name.
TEST_F(RealNamesTest, EveryFailedEndGivesWhatWasWrittenTheNamesGiven) {
  // mpeg2repair writes its log as soon as it is started.
  const auto logAtLaunch = [](TRunToRealNames& h) {
    const auto completion = h.OnPause;
    h.OnPause = [completion](TFakeHost& f) {
      if (!f.Only("launch ").empty() && f.Only("play ").empty())
        f.Names.Paths[W(TRunToRealNames::Temp + ".txt")] = TPathKind::File;
      completion(f);
    };
  };
  const struct {
    const char* Name;
    std::string Switches;
    std::function<void(TRunToRealNames&)> Setup;
    TExitStatus Status;
    bool Output, Log;  // what ends under the names given
  } cases[] = {
      {"abort during the wait", "/SAT",
       [](TRunToRealNames& h) {
         h.Completes = false;
         h.AtCompletion = [](TRunToRealNames& r) { r.Abort = 1; };
       },
       ExitAborted, true, true},
      {"mpeg2repair ended early", "/SAT",
       [](TRunToRealNames& h) {
         h.Completes = false;
         h.AtCompletion = [](TRunToRealNames& r) { r.Tool.Ended = true; };
       },
       ExitToolFailed, true, true},
      {"time allowed ran out", "/SAT /TIMEOUT 1", [](TRunToRealNames& h) { h.Completes = false; },
       ExitToolFailed, true, true},
      {"no output file, only its log", "/SAT", [](TRunToRealNames& h) { h.LosesOutput = true; },
       ExitToolFailed, false, true},
      {"keys withheld before the starting Enter", "/SAT",
       [logAtLaunch](TRunToRealNames& h) {
         logAtLaunch(h);
         h.Foreground = [](TFakeHost& f, std::string& title) {
           title = f.Only("log Specify output file...").empty() ? "MPEG2Repair" : "Notepad";
           return title == "MPEG2Repair";
         };
       },
       ExitStartFailed, false, true},
      {"desktop locked while the form was filled", "/SAT",
       [logAtLaunch](TRunToRealNames& h) {
         logAtLaunch(h);
         h.Foreground = [](TFakeHost& f, std::string& title) {
           title = f.Only("log Specify output file...").empty() ? "MPEG2Repair" : "";
           return !title.empty();
         };
         h.Screen.InputDesktop = [&h](int) {
           return h.Only("log Specify output file...").empty() ? std::string("Default")
                                                               : std::string("Winlogon");
         };
       },
       ExitDesktopUnusable, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    JobSettings = TJobSettings();
    TRunToRealNames host(c.Switches + " /BATCH");
    c.Setup(host);
    EXPECT_EQ(RunJob(host), c.Status);
    const TStrings logs = host.Only("log ");
    ASSERT_GE(logs.size(), 3u);
    EXPECT_EQ(logs[logs.size() - 3], Renamed);  // then the exit status and "Program Ended"
    EXPECT_EQ(host.Has(Real), c.Output);
    EXPECT_EQ(host.Has(Real + ".txt"), c.Log);
    EXPECT_FALSE(host.Has(Temp));
    EXPECT_FALSE(host.Has(Temp + ".txt"));
  }
}

TEST_F(RealNamesTest, AFailedRunThatWroteNothingRenamesNothing) {
  for (const char* switches : {"/SAT", "/SAT /BATCH"}) {
    SCOPED_TRACE(switches);
    JobSettings = TJobSettings();
    TRunToRealNames host(switches);
    host.ToolWritesFiles = false;
    EXPECT_EQ(RunJob(host), ExitToolFailed);
    EXPECT_TRUE(host.Names.Renames.empty());
    const TStrings logs = host.Only("log ");
    EXPECT_EQ(std::count(logs.begin(), logs.end(), Renamed), 0);
    EXPECT_EQ(logs.back(), "Program Ended");
  }
}

TEST_F(RealNamesTest, ATakenNameLeavesAFailedRunsFilesUnderTheTemporaryNameAndSaysWhy) {
  TRunToRealNames host("/SAT /BATCH");
  host.Completes = false;
  // Someone wrote a file of the name given while mpeg2repair worked.
  host.AtCompletion = [](TRunToRealNames& r) {
    r.Tool.Ended = true;
    r.Names.Paths[W(Real + ".txt")] = TPathKind::File;
  };
  EXPECT_EQ(RunJob(host), ExitToolFailed);
  const TStrings logs = host.Only("log ");
  ASSERT_GE(logs.size(), 4u);
  EXPECT_EQ(TStrings(logs.end() - 4, logs.end()),
            (TStrings{"mpeg2repair's files could not be renamed: Cannot create a file when that "
                      "file already exists.",
                      LeftAt, "Exit status 5: mpeg2repair failed.", "Program Ended"}));
  // Nothing was written over, and the two stay together.
  EXPECT_TRUE(host.Has(Temp));
  EXPECT_TRUE(host.Has(Temp + ".txt"));
  EXPECT_FALSE(host.Has(Real));
  EXPECT_EQ(host.Names.Renames, (TStrings{"C:\\C9B0~1\\OMB01388.mpg -> C:\\Записи\\Выход.mpg",
                                          "C:\\Записи\\Выход.mpg -> C:\\C9B0~1\\OMB01388.mpg"}));
}

// The log of the host refuses the lines given.
struct TRefusingLogRun : TRunToRealNames {
  using TRunToRealNames::TRunToRealNames;
  std::set<std::string> Refused;
  void LogActivity(const std::string& msg) override {
    TRunToRealNames::LogActivity(msg);
    if (Refused.count(msg)) throw MakeInOutError(5);
  }
};

TEST_F(RealNamesTest, AnEscapedErrorAfterTheRepairStillGivesTheNames) {
  const std::string errorText = ErrorBoxText(MakeInOutError(5));
  for (bool batch : {true, false}) {
    SCOPED_TRACE(batch ? "/BATCH" : "with boxes");
    JobSettings = TJobSettings();
    TRefusingLogRun host(batch ? "/SAT /BATCH" : "/SAT");
    host.Refused = {"mpeg2repair exited."};
    if (batch) {
      EXPECT_EQ(RunJob(host), ExitError);
    } else {
      EXPECT_THROW(RunJob(host), EInOutError);
    }
    EXPECT_TRUE(host.Has(Real));
    EXPECT_TRUE(host.Has(Real + ".txt"));
    EXPECT_FALSE(host.Has(Temp));
    EXPECT_FALSE(host.Has(Temp + ".txt"));
    const TStrings logs = host.Only("log ");
    EXPECT_EQ(std::count(logs.begin(), logs.end(), Renamed), 1);
  }
}

TEST_F(RealNamesTest, WhereTheFilesAreGoesToStandardOutputWhenTheLogRefusesIt) {
  TRefusingLogRun host("/SAT /BATCH");
  // The error after the repair, and a name taken: the files stay, and the log refuses to say so.
  host.Refused = {"mpeg2repair exited.", LeftAt};
  host.AtCompletion = [](TRunToRealNames& r) { r.Names.Paths[W(Real)] = TPathKind::File; };
  EXPECT_EQ(RunJob(host), ExitError);
  EXPECT_TRUE(host.Has(Temp));
  EXPECT_TRUE(host.Has(Temp + ".txt"));
  const TStrings out = host.Only("stdout ");
  EXPECT_EQ(std::count_if(out.begin(), out.end(),
                          [](const std::string& text) {
                            return text.find(LeftAt + "\r\n") != std::string::npos;
                          }),
            1)
      << ::testing::PrintToString(out);
  // The error that ended the run is the last line: the run's cause.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "File access denied.\r\n");
}

TEST_F(RealNamesTest, ACharacterThatCannotBeTypedStopsTheRunWithItsName) {
  // In code page 932 a lead byte at the end of a name is no character.
  TRunToRealNames host("/SAT");
  host.P = TParams();
  host.P.ExeName = "C:\\Tools\\Ombravel.exe";
  host.P.Args = {"/SAT", "C:\\in\x95", "C:\\out.mpg"};
  host.Files.insert("C:\\in\x95");
  host.Names.Cp = &CodePage932();
  host.Keys.Cp = &CodePage932();
  EXPECT_EQ(RunJob(host), ExitStartFailed);
  const std::string message =
      "A character of the text cannot be typed: the bytes 95 are no character of the code page.";
  EXPECT_EQ(host.Messages, TStrings{message});
  EXPECT_EQ(host.Only("log "),
            (TStrings{"Program Started", "Starting mpeg2repair", message, "Program Ended"}));
  EXPECT_EQ(host.Keys.TypedText(), "C:\\in");
  EXPECT_TRUE(host.Keys.KeysDown().empty());
}

}  // namespace
