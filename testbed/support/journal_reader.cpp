/*
 * Turns the journal file into stamped events, skipping lines that do not fit the form, and answers
 * simple questions about them.
 */
#include "testbed/support/journal_reader.h"

#include <cstdlib>

#include "testbed/support/files.h"

TJournal ReadJournal(const std::string& path) {
  TJournal journal;
  for (const std::string& line : SplitLines(FileText(path))) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos || blank == 0) continue;
    char* end = nullptr;
    const long ms = std::strtol(line.c_str(), &end, 10);
    // The number must end exactly at the first blank: "120 started x" gives 120 and "started x",
    // while "12x started" is dropped.
    if (end != line.c_str() + blank) continue;
    journal.push_back({ms, line.substr(blank + 1)});
  }
  return journal;
}

std::vector<std::string> JournalEvents(const TJournal& journal) {
  std::vector<std::string> events;
  for (const TJournalLine& line : journal) events.push_back(line.Event);
  return events;
}

bool JournalHas(const TJournal& journal, const std::string& event) {
  for (const TJournalLine& line : journal)
    if (line.Event == event) return true;
  return false;
}

long JournalStamp(const TJournal& journal, const std::string& prefix) {
  // An empty journal also ends in -1, which no regular stamp equals, as stamps count up from the
  // start.
  for (const TJournalLine& line : journal)
    if (line.Event.compare(0, prefix.size(), prefix) == 0) return line.Ms;
  return -1;
}
