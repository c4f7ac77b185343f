/*
 * Words the message for a failed launch: one error code gets fixed advice, any other the system's
 * own text, flattened by OneLine so that it fits inside a sentence.
 */
#include "app/repairtool.h"

namespace {

constexpr uint32_t ErrorElevationRequired = 740;

}  // namespace

std::string OneLine(const std::string& text) {
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Dropping the CR of a CRLF pair leaves its LF to become the one blank: "a\r\nb" gives "a b".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += c == '\r' || c == '\n' ? ' ' : c;
  }
  const size_t end = line.find_last_not_of(" \t");
  return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

std::string LaunchFailureMessage(uint32_t error, const std::string& systemText) {
  if (error == ErrorElevationRequired)
    return "mpeg2repair.exe asks to run as administrator.\rStart Ombravel as administrator too, "
           "or clear \"Run as administrator\" in mpeg2repair.exe's compatibility settings.";
  const std::string text = OneLine(systemText);
  return "mpeg2repair.exe could not be started: " +
         (text.empty() ? std::string("no text for this error") : text) + " (error " +
         std::to_string(error) + ").";
}
