#pragma once
// The journal the stand-in must write for a run that nothing disturbs, generated from the real
// form script: WriteFormScript (app/formscript.h) writes its steps to a sink that plays each
// key text with the real key language onto a model of the stand-in's form. The model knows
// the form's tab order, which control each key lands on and how the form answers (the PID
// search, the track list, the check boxes, Start), and writes the journal lines the stand-in
// writes for them (testbed/mpeg2repair/journal.h). Characters come from this system's layout.
#include <string>
#include <vector>

#include "app/jobsettings.h"

struct TFormRun {
  TJobSettings Settings;  // what Ombravel was asked to do
  int Tracks = 2;         // the audio tracks the stand-in's PID search finds
};

// The journal of the form script alone: its keys and typed text, on the controls they land on,
// with the form's answers, from the first key to the last.
std::vector<std::string> ExpectedScriptJournal(const TFormRun& run);

// The whole journal after the stand-in's first line ("started ..."), as Ombravel drives it:
// the activation, the form script, the "Status:" window confirmed with Enter, the form
// brought forward and closed with Alt+F4, and the exit.
std::vector<std::string> ExpectedRunJournal(const TFormRun& run);

// Where got first differs from want, for a failure message; empty when they are equal.
std::string FirstDifference(const std::vector<std::string>& got,
                            const std::vector<std::string>& want);
