/*
 * Latches the run's start: whichever event qualifies first returns true, later ones false.
 */
#include "app/runstart.h"

bool TRunStart::Shown() {
  if (FStarted || !FBatch) return false;
  FStarted = true;
  return true;
}

bool TRunStart::Activated(bool active, bool minimised) {
  if (FStarted || !active || minimised) return false;
  FStarted = true;
  return true;
}
