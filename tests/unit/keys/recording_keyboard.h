#pragma once
// A keyboard for tests: answers VkKeyScan from a US layout and MapVirtualKey from a scan-code
// table, keeps the 256-key state, and records every event, pump and report line.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "keys/keyboard.h"

struct TRecordedEvent {
  uint8_t VKey;
  uint8_t Scan;
  uint32_t Flags;
};

class TRecordingKeyboard : public TKeyboard {
public:
  TRecordingKeyboard();

  void KeyEvent(uint8_t vkey, uint8_t scan, uint32_t flags) override;
  void PumpKeyboardMessages() override;
  uint32_t MapVirtualKey(uint32_t vkey) override;
  uint16_t VkKeyScan(char c) override;
  int16_t GetKeyState(int vkey) override;
  bool GetKeyboardState(uint8_t state[256]) override;
  bool SetKeyboardState(const uint8_t state[256]) override;
  void WriteStdOut(const std::string& line) override;

  // The events as "Shift:dn A:dn A:up Shift:up"; extended events end in "+x"; an event whose
  // scan code is not the table's for its key ends in "?scan=NN".
  std::string EventText() const;
  // Events and report lines in the order they came: events as in EventText, reports as
  // "report[<line without CR LF>]".
  std::string Journal() const;
  // Keys whose state says they are down.
  std::vector<int> KeysDown() const;

  std::vector<TRecordedEvent> Events;
  std::vector<std::string> Reports;  // as written, CR LF included
  int Pumps = 0;
  int KeyboardStateWrites = 0;
  uint8_t KeyState[256] = {};

  // Characters the layout is to have no key for (on top of those the table lacks).
  std::set<char> NoKeyFor;
  bool StdOutFails = false;          // WriteStdOut raises EInOutError 103
  bool KeyboardStateReadFails = false;

private:
  std::vector<std::string> JournalItems;
};

// Name of a virtual key for EventText ("A", "Shift", "Tab", "xDB", ...).
std::string VKeyName(uint8_t vkey);
