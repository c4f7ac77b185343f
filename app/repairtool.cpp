/*
 * Builds the message for a failed launch: advice on administrator rights for error 740, otherwise
 * the system's text followed by the code.
 */
#include "app/repairtool.h"

#include "rtl/strutils.h"

namespace {

constexpr uint32_t ErrorElevationRequired = 740;

}  // namespace

std::string LaunchFailureMessage(uint32_t error, const std::string& systemText) {
  if (error == ErrorElevationRequired)
    return "mpeg2repair.exe asks to run as administrator.\rStart Ombravel as administrator too, "
           "or clear \"Run as administrator\" in mpeg2repair.exe's compatibility settings.";
  // The emptiness test below looks at what OneLine returns, not at the raw text.
  const std::string text = OneLine(systemText);
  return "mpeg2repair.exe could not be started: " +
         (text.empty() ? std::string("no text for this error") : text) + " (error " +
         std::to_string(error) + ").";
}
