#pragma once
// When the run starts. Without /BATCH it starts on the window's first activation, as a person
// who started it sees it come up. Under /BATCH nobody may be there to activate it (a window
// started minimised, or shown without activation, stays inactive): it starts as soon as the
// window is shown.
class TRunStart {
public:
  explicit TRunStart(bool batch = false) : FBatch(batch) {}
  // The window has been shown; true when the run is to start now.
  bool Shown();
  // The window was activated, or its size or activation changed; true when the run is to start
  // now. active: it is the active window; minimised: it is shown as an icon.
  bool Activated(bool active, bool minimised);
  bool Started() const { return FStarted; }

private:
  bool FBatch;
  bool FStarted = false;
};
