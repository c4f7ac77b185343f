#pragma once

// The process's exit status, so a batch script can tell how the run ended.
enum TExitStatus {
  ExitCompleted = 0,      // the run went through to its end, and mpeg2repair's files are there
  ExitRefused = 1,        // the command line was refused (usage text or a message)
  ExitStartFailed = 2,    // mpeg2repair could not be started or driven, or lost the keyboard
  ExitAborted = 3,        // the user pressed Abort
  ExitError = 4,          // an error escaped the run
  ExitToolFailed = 5,     // mpeg2repair failed: ended early, did not finish in time, wrote nothing
  // The desktop could not be typed into (locked, a secure screen, disconnected, no interactive
  // desktop, or the system refused the keys): trying again later, unlocked, can succeed.
  ExitDesktopUnusable = 6,
};

// What a status means, in words, for the log: "mpeg2repair failed".
inline const char* ExitStatusMeaning(TExitStatus status) {
  switch (status) {
    case ExitCompleted: return "the run went through to its end";
    case ExitRefused: return "the command line was refused";
    case ExitStartFailed: return "mpeg2repair could not be started or driven";
    case ExitAborted: return "the user pressed Abort";
    case ExitError: return "an error stopped the run";
    case ExitToolFailed: return "mpeg2repair failed";
    case ExitDesktopUnusable: return "the desktop could not be typed into";
  }
  return "an exit status Ombravel does not use";
}
