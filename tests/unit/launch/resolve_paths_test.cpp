// The directory rules of the launcher: which command line is run and in which folder.
#include <gtest/gtest.h>

#include "launch/dos.h"

namespace {

struct TPathCase {
  const char* name;
  const char* command;
  const char* directory;
  const char* exeFolder;
  const char* wantCommand;
  const char* wantWorkDir;
};

const TPathCase pathCases[] = {
    // No directory: the command is run as given and the current directory is inherited.
    {"EmptyDirectory", "mpeg2repair.exe", "", "C:\\app\\", "mpeg2repair.exe", ""},
    {"EmptyDirectoryAbsoluteCommand", "C:\\bin\\tool.exe /x", "", "C:\\app\\",
     "C:\\bin\\tool.exe /x", ""},
    // Relative directory: below the executable's folder; a relative command goes below it.
    {"RelativeDirectory", "tool.exe", "work", "C:\\app\\", "C:\\app\\work\\tool.exe",
     "C:\\app\\work\\"},
    {"RelativeDirectoryWithSlash", "tool.exe a b", "work\\", "C:\\app\\",
     "C:\\app\\work\\tool.exe a b", "C:\\app\\work\\"},
    {"NestedRelativeDirectory", "sub\\tool.exe", "a\\b", "C:\\app\\",
     "C:\\app\\a\\b\\sub\\tool.exe", "C:\\app\\a\\b\\"},
    {"ExeFolderIsDriveOnly", "tool.exe", "work", "C:", "C:work\\tool.exe", "C:work\\"},
    // Absolute directory: used as it stands (plus the "\").
    {"AbsoluteDirectory", "tool.exe", "D:\\jobs", "C:\\app\\", "D:\\jobs\\tool.exe",
     "D:\\jobs\\"},
    {"AbsoluteDirectoryAbsoluteCommand", "C:\\bin\\tool.exe", "D:\\jobs", "C:\\app\\",
     "C:\\bin\\tool.exe", "D:\\jobs\\"},
    {"RootedDirectory", "tool.exe", "\\jobs\\", "C:\\app\\", "\\jobs\\tool.exe", "\\jobs\\"},
    {"RootedCommandIsAbsolute", "\\bin\\tool.exe", "work", "C:\\app\\", "\\bin\\tool.exe",
     "C:\\app\\work\\"},
    {"UncDirectory", "tool.exe", "\\\\srv\\share", "C:\\app\\", "\\\\srv\\share\\tool.exe",
     "\\\\srv\\share\\"},
    // "D:" forms: a second character ":" marks the path absolute, with or without a "\".
    {"DriveOnlyDirectory", "tool.exe", "D:", "C:\\app\\", "D:\\tool.exe", "D:\\"},
    {"DriveRelativeDirectory", "tool.exe", "D:jobs", "C:\\app\\", "D:jobs\\tool.exe",
     "D:jobs\\"},
    {"DriveRelativeCommand", "D:tool.exe", "work", "C:\\app\\", "D:tool.exe",
     "C:\\app\\work\\"},
    // Only "\" and ":" count: a "/" path is relative, and a quoted command too.
    {"ForwardSlashIsRelative", "tool.exe", "/tmp", "C:\\app\\", "C:\\app\\/tmp\\tool.exe",
     "C:\\app\\/tmp\\"},
    {"QuotedCommandIsRelative", "\"C:\\bin\\t.exe\"", "D:\\", "C:\\app\\",
     "D:\\\"C:\\bin\\t.exe\"", "D:\\"},
    // A one-character command has no second character to test.
    {"OneCharCommand", "t", "D:\\jobs\\", "C:\\app\\", "D:\\jobs\\t", "D:\\jobs\\"},
    {"EmptyCommand", "", "work", "C:\\app\\", "C:\\app\\work\\", "C:\\app\\work\\"},
};

class ResolveLaunchPathsTest : public ::testing::TestWithParam<TPathCase> {};

TEST_P(ResolveLaunchPathsTest, GivesCommandAndWorkDir) {
  const TPathCase& c = GetParam();
  TLaunchPaths paths = ResolveLaunchPaths(c.command, c.directory, c.exeFolder);
  EXPECT_EQ(paths.Command, c.wantCommand);
  EXPECT_EQ(paths.WorkDir, c.wantWorkDir);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResolveLaunchPathsTest, ::testing::ValuesIn(pathCases),
                         [](const ::testing::TestParamInfo<TPathCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
