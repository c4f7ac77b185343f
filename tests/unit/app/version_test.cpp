// The version the usage text shows is the one the program's resources and archives carry.
#include <gtest/gtest.h>

#include <string>

#include "app/cmdline.h"
#include "app/version.h"

namespace {

TEST(Version, UsageTextShowsTheReleaseItsResourcesCarry) {
  const std::string usage = UsageText;
  const size_t at = usage.find("Version ");
  ASSERT_NE(at, std::string::npos);
  const std::string shown = usage.substr(at + 8, usage.find(' ', at + 8) - (at + 8));
  // "1.3" shows release 1.3.0, file version 1.3.0.0.
  EXPECT_EQ(shown + ".0", OMBRAVEL_RELEASE);
  EXPECT_EQ(std::string(OMBRAVEL_RELEASE) + ".0", OMBRAVEL_VERSION_TEXT);
}

}  // namespace
