#pragma once
// mpeg2repair left running by an earlier run that ended without finishing (killed, or crashed):
// an orphan. Each run records what it launched, as process id and creation time of the
// mpeg2repair it started and of itself, so that a later run in the same session can tell an
// orphan (its launcher is gone) from an mpeg2repair that the launcher still drives, or that no
// run launched. A process id alone can be reused: only the pair names one process.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One process: its id, and the moment it was created (in the system's 100 ns units).
struct TProcessKey {
  uint32_t Pid = 0;
  uint64_t Created = 0;
  bool operator==(const TProcessKey& other) const {
    return Pid == other.Pid && Created == other.Created;
  }
};

// A running mpeg2repair.exe, and the session it runs in.
struct TRunningTool {
  TProcessKey Process;
  uint32_t Session = 0;
};

// What a run launched: the mpeg2repair it started, and the Ombravel that started it.
struct TLaunchRecord {
  TProcessKey Tool;
  TProcessKey Launcher;
};

// The record as the text it is kept in, and back; false for a text that is no record.
std::string FormatLaunchRecord(const TLaunchRecord& record);
bool ParseLaunchRecord(const std::string& text, TLaunchRecord& record);

enum class TToolsFound {
  None,    // no mpeg2repair runs in this session
  Orphan,  // only the one an earlier run launched, and that run has ended
  Other,   // an mpeg2repair that a living run drives, or that no run launched
};

// What runs in this session (session: this process's, unknown when the system would not say;
// then every process counts as this session's). record: the last launch recorded in the
// session, if any; launcherRunning: whether its launcher still runs. orphan := the orphan.
TToolsFound ClassifyRunningTools(const std::vector<TRunningTool>& running,
                                 std::optional<uint32_t> session,
                                 const std::optional<TLaunchRecord>& record, bool launcherRunning,
                                 TProcessKey& orphan);
