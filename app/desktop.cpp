/*
 * Decides from a TDesktop's answers whether keys can be typed, and words the reason when they
 * cannot.
 */
#include "app/desktop.h"

#include "rtl/strutils.h"

bool InputDesktopLocked(TDesktop& desktop) {
  const std::optional<std::string> name = desktop.InputDesktopName();
  // Here a missing answer counts against the desktop: one that cannot be opened or named is taken
  // as locked.
  return !name || !SameText(*name, "Default");
}

TDesktopProblem LookAtDesktop(TDesktop& desktop) {
  const std::optional<uint32_t> session = desktop.SessionId();
  const std::optional<bool> visible = desktop.WindowStationVisible();
  // Either sign is enough, and an unknown answer is no sign. The first problem found is the one
  // returned, so a disconnected session that is also locked gives Disconnected.
  if ((session && *session == 0) || (visible && !*visible)) return TDesktopProblem::NoDesktop;
  const std::optional<bool> connected = desktop.SessionConnected();
  if (connected && !*connected) return TDesktopProblem::Disconnected;
  if (InputDesktopLocked(desktop)) return TDesktopProblem::Locked;
  if (desktop.ScreenSaverRunning()) return TDesktopProblem::ScreenSaver;
  return TDesktopProblem::None;
}

std::string DesktopProblemText(TDesktopProblem problem) {
  switch (problem) {
    case TDesktopProblem::NoDesktop:
      return "This session has no desktop to type into (a service, or a task that runs whether "
             "the user is logged on or not).";
    case TDesktopProblem::Disconnected:
      return "The Remote Desktop session is disconnected: keys cannot be typed.";
    case TDesktopProblem::Locked:
      return "Windows is locked or shows a secure screen: keys cannot be typed.";
    case TDesktopProblem::ScreenSaver: return "A screen saver is running: keys cannot be typed.";
    case TDesktopProblem::None: break;
  }
  return std::string();
}
