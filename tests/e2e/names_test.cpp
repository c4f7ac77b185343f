// File names beyond the code page, end to end: Cyrillic, Japanese and look-alike names reach
// the stand-in as their short forms or a temporary name, the files end up under their real
// names, and a name of full-width quotation marks and solidi stays one parameter.
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <fstream>

#include "rtl/strconv_win32.h"
#include "testbed/support/files.h"
#include "testbed/support/harness.h"

namespace {

using TStrings = std::vector<std::string>;

// The short form of a path that exists, in the code page; "<none>" when there is none.
std::string ShortAnsi(const std::string& utf8Path) {
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetShortPathNameW(WidePath(utf8Path).c_str(), buf, MAX_PATH * 2);
  std::string ansi;
  if (n == 0 || n >= MAX_PATH * 2 || !AnsiCodePage().FromUtf16(WideText(buf), ansi))
    return "<none>";
  return ansi;
}

bool IsTemporaryName(const std::string& name);

// The temporary names in folder (UTF-8 path ending in "\"), with or without ".txt".
TStrings TemporaryFiles(const std::string& folder) {
  TStrings found;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(WidePath(folder + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    const std::string name = Utf16ToUtf8(WideText(fd.cFileName));
    if (IsTemporaryName(name.substr(0, 12))) found.push_back(name);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return found;
}

bool IsTemporaryName(const std::string& name) {
  if (name.size() != 12 || name.compare(0, 3, "OMB") != 0 || name.compare(8, 4, ".mpg") != 0)
    return false;
  for (size_t i = 3; i < 8; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::islower(name[i])) return false;
  return true;
}

TEST(Names, EveryNameReachesTheToolAndTheFilesEndUnderTheirRealNames) {
  const struct {
    const char* Name;
    std::string Folder;  // made in the stage first (UTF-8), when not empty
    std::string Input;   // in the stage (UTF-8)
    std::string Output;
  } cases[] = {
      {"cyrillic-in", "", "Запись.mpg", "out.mpg"},
      {"japanese-in", "", "録画ファイル.mpg", "out.mpg"},
      {"lookalike-in", "", "a＂ ／LOGONLY ＂b.mpg", "out.mpg"},
      {"cyrillic-out", "Записи", "in.mpg", "Записи\\Выход.mpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStage stage(std::string("names-") + c.Name);
    stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\nCopyInput=1\r\n");
    if (!c.Folder.empty()) {
      ASSERT_TRUE(CreateDirectoryW(WidePath(stage.Dir() + c.Folder).c_str(), nullptr));
    }
    const std::string input = stage.Dir() + c.Input;
    const std::string output = stage.Dir() + c.Output;
    const std::string content = "MPEG-2 stand-in input " + std::string(c.Name);
    ASSERT_TRUE(WriteFileUtf8(input, content));

    TRunResult run = RunOmbravelUtf8(stage, "/SAT \"" + input + "\" \"" + output + "\"");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_TRUE(run.Boxes.empty()) << run.BoxTexts();
    EXPECT_EQ(run.ExitCode, 0u);

    // The files are under their real names, the output holding what the stand-in read.
    EXPECT_EQ(FileTextUtf8(output), content);
    const std::string record = FileTextUtf8(output + ".txt");
    const bool asciiInput = c.Input == "in.mpg";
    const bool asciiOutput = c.Output == "out.mpg";
    EXPECT_EQ(RecordValue(record, "input"), asciiInput ? input : ShortAnsi(input));
    std::printf("[ names    ] %s: input typed as %s\n", c.Name,
                RecordValue(record, "input").c_str());
    // The look-alike name stayed one parameter: /LOGONLY inside it is no switch.
    EXPECT_EQ(RecordValue(record, "repair"), "on");
    const std::string typedOutput = RecordValue(record, "output");
    EXPECT_EQ(RecordValue(record, "log"), typedOutput + ".txt");
    if (asciiOutput) {
      EXPECT_EQ(typedOutput, output);
    } else {
      const std::string folder = ShortAnsi(stage.Dir() + c.Folder) + "\\";
      std::printf("[ names    ] %s: output typed as %s\n", c.Name, typedOutput.c_str());
      ASSERT_EQ(typedOutput.compare(0, folder.size(), folder), 0) << typedOutput;
      EXPECT_TRUE(IsTemporaryName(typedOutput.substr(folder.size()))) << typedOutput;
    }
    EXPECT_EQ(TemporaryFiles(output.substr(0, output.rfind('\\') + 1)), TStrings{});

    TStrings lines = stage.LogMessages();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], asciiOutput
                                           ? "mpeg2repair exited."
                                           : "mpeg2repair's files renamed to the names given.");
    EXPECT_EQ(lines.back(), "Program Ended");
    EndStrayTools();
  }
}

// A failed run's files end under the names given, as a successful run's do, so that a script
// finds them where it finds them for every other name.
TEST(Names, AFailedRunEndsUnderTheNamesGiven) {
  TStage stage("names-failed");
  stage.ToolSettings("PidMs=800\r\nWorkMs=500\r\nTracks=1\r\nNoOutput=1\r\n");
  ASSERT_TRUE(CreateDirectoryW(WidePath(stage.Dir() + "Записи").c_str(), nullptr));
  stage.Write("in.mpg", "MPEG-2 stand-in input");
  const std::string output = stage.Dir() + "Записи\\Выход.mpg";
  TRunResult run = RunOmbravelUtf8(stage, "/SAT /BATCH in.mpg \"" + output + "\"");
  ASSERT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 5u);
  EXPECT_EQ(TemporaryFiles(stage.Dir() + "Записи\\"), TStrings{});
  // The log mpeg2repair wrote, under the temporary name it was given; there is no output.
  const std::string log = FileTextUtf8(output + ".txt");
  const std::string typed = RecordValue(log, "log");
  EXPECT_EQ(typed.compare(0, ShortAnsi(stage.Dir() + "Записи").size() + 1,
                          ShortAnsi(stage.Dir() + "Записи") + "\\"),
            0)
      << typed;
  EXPECT_TRUE(IsTemporaryName(typed.substr(typed.rfind('\\') + 1, 12))) << typed;
  EXPECT_EQ(FileTextUtf8(output), "<missing>");
  const TStrings lines = stage.LogMessages();
  ASSERT_GE(lines.size(), 3u);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(TStrings(lines.end() - 4, lines.end()),
            (TStrings{"mpeg2repair wrote no output file.",
                      "mpeg2repair's files renamed to the names given.",
                      "Exit status 5: mpeg2repair failed.", "Program Ended"}));
}

TEST(Names, AMissingInputIsNamedWithQuestionMarks) {
  TStage stage("names-missing");
  TRunResult run = RunOmbravelUtf8(stage, "\"" + stage.Dir() + "Нет.mpg\" out.mpg");
  ASSERT_FALSE(run.TimedOut);
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, "Input file:\r  " + stage.Dir() + "???.mpg\rdoesn't exist.");
  EXPECT_EQ(run.ExitCode, 1u);
  EXPECT_EQ(stage.LogMessages(), (TStrings{"Program Started", "Program Ended"}));
}

}  // namespace
