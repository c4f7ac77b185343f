/*
 * Turns a launch record into two lines of text and back, and judges from such a record whether the
 * running tools are just the one whose launcher is gone. The parser reads the formatter's six
 * words in their order, whatever whitespace parts them. The classifier works only on what its
 * caller passes in.
 */
#include "app/orphans.h"

#include <cstdint>
#include <vector>

namespace {

const char* const ToolTag = "mpeg2repair";
const char* const LauncherTag = "Ombravel";

// Decimal digits only, within 64 bits.
bool ReadDecimal(const std::string& word, uint64_t& value) {
  if (word.empty() || word.size() > 20) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so value cannot wrap: after 1844674407370955161 a digit 5 still
    // fits, a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// The words of text: runs of characters other than blanks, tabs and line and page breaks.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  for (;;) {
    at = text.find_first_not_of(" \t\r\n\v\f", at);
    if (at == std::string::npos) return words;
    const size_t end = text.find_first_of(" \t\r\n\v\f", at);
    words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return words;
    at = end;
  }
}

}  // namespace

std::string FormatLaunchRecord(const TLaunchRecord& record) {
  return std::string(ToolTag) + " " + std::to_string(record.Tool.Pid) + " " +
         std::to_string(record.Tool.Created) + "\r\n" + LauncherTag + " " +
         std::to_string(record.Launcher.Pid) + " " + std::to_string(record.Launcher.Created) +
         "\r\n";
}

bool ParseLaunchRecord(const std::string& text, TLaunchRecord& record) {
  const std::vector<std::string> words = Words(text);
  if (words.size() != 6 || words[0] != ToolTag || words[3] != LauncherTag) return false;
  uint64_t numbers[4];
  // Skips the second tag: i = 0, 1 read words 1 and 2, i = 2, 3 read words 4 and 5. The record is
  // assigned only after all checks, so a refused text leaves it unchanged.
  for (int i = 0; i < 4; ++i)
    if (!ReadDecimal(words[i < 2 ? i + 1 : i + 2], numbers[i])) return false;
  if (numbers[0] > UINT32_MAX || numbers[2] > UINT32_MAX) return false;
  record.Tool = {static_cast<uint32_t>(numbers[0]), numbers[1]};
  record.Launcher = {static_cast<uint32_t>(numbers[2]), numbers[3]};
  return true;
}

TToolsFound ClassifyRunningTools(const std::vector<TRunningTool>& running,
                                 std::optional<uint32_t> session,
                                 const std::optional<TLaunchRecord>& record, bool launcherRunning,
                                 TProcessKey& orphan) {
  bool any = false, onlyOrphan = true;
  for (const TRunningTool& tool : running) {
    // Without a session, tools of all sessions count.
    if (session && tool.Session != *session) continue;
    any = true;
    // One tool that does not match, or a launcher still running, rules out Orphan for the whole
    // list.
    if (!record || launcherRunning || !(tool.Process == record->Tool)) onlyOrphan = false;
  }
  if (!any) return TToolsFound::None;
  if (!onlyOrphan) return TToolsFound::Other;
  // The record is present here, since without one any counted tool clears onlyOrphan.
  orphan = record->Tool;
  return TToolsFound::Orphan;
}
