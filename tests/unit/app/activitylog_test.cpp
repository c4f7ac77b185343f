/*
 * Pins the exact text built for the window, the log and the status caption, and the offset at
 * which new log text begins.
 */
#include "app/activitylog.h"

#include <gtest/gtest.h>

namespace {

TEST(ActivityLog, LineFormats) {
  EXPECT_EQ(FormatViewLine("3:07:09 PM", "Program Started"), "3:07:09 PM   Program Started\r\n");
  EXPECT_EQ(FormatLogLine("6/9/2024", "3:07:09 PM", "  Finding PIDs"),
            "6/9/2024  3:07:09 PM -   Finding PIDs\r\n");
  EXPECT_EQ(FormatStatusCaption("6/9/2024", "3:07:09 PM"), "6/9/2024  3:07:09 PM");
}

TEST(ActivityLog, AppendStartsAtFirstCtrlZAmongTheLastBytes) {
  struct {
    size_t fileSize;
    // The file's last bytes, at most 128 here: in a 300-byte file they begin at 172, so a Ctrl-Z
    // at index 127 gives 299.
    std::string tail;
    size_t offset;
  } cases[] = {
      {0, "", 0},
      {5, "abc\r\n", 5},
      {5, "ab\x1A\x1A\n", 2},              // the first of several
      {300, std::string(127, 'x') + "\x1A", 299},
      {300, "\x1A" + std::string(127, 'x'), 172},
      {3, "\x1A\x1A\x1A", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(AppendOffset(c.fileSize, c.tail), c.offset);
}

}  // namespace
