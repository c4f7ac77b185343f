#pragma once
// The one reader of the stand-in's journal, mpeg2repair.journal: one line per event,
// "<ms since the stand-in started> <event>" (testbed/mpeg2repair/journal.h tells the events).
#include <string>
#include <vector>

struct TJournalLine {
  long Ms = 0;
  std::string Event;
};
using TJournal = std::vector<TJournalLine>;

// The journal at path; empty while there is none. A line without its stamp is left out.
TJournal ReadJournal(const std::string& path);
// The events alone, in order.
std::vector<std::string> JournalEvents(const TJournal& journal);
// The whole event is in the journal.
bool JournalHas(const TJournal& journal, const std::string& event);
// The stamp of the first event that starts with prefix; -1 when there is none.
long JournalStamp(const TJournal& journal, const std::string& prefix);
