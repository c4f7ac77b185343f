#pragma once
// A keyboard for tests: answers KeyForChar from a layout the test chooses (US; US-International,
// whose ' " ` ~ ^ are dead keys; or a German one that has no key for é, puts "{" and "}" on
// AltGr keys and has ^ ´ ` as dead keys), ScanCodeOf from a scan-code table and its code page
// from a table (1252 unless the test picks another); keeps the 256-key state, and records
// every event, pump and report line.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "keys/keyboard.h"
#include "tests/unit/keys/fake_codepages.h"

struct TRecordedEvent {
  uint8_t VKey;
  uint8_t Scan;
  uint32_t Flags;
  uint16_t Char = 0;  // the character of a character event (VKey 0xE7, Flags 4 or 6)
};

enum class TLayout { Us, German, UsInternational };

class TRecordingKeyboard : public TKeyboard {
public:
  explicit TRecordingKeyboard(TLayout layout = TLayout::Us);

  bool KeyEvent(uint8_t vkey, uint8_t scan, uint32_t flags) override;
  bool CharEvent(uint16_t ch, bool keyUp) override;
  std::string RefusalText() override { return Refusal; }
  void PumpKeyboardMessages() override;
  uint8_t ScanCodeOf(uint8_t vkey) override;
  TKeyWithShift KeyForChar(char c) override;
  int16_t KeyStateOf(uint8_t vkey) override;
  bool ReadKeyboardState(uint8_t state[256]) override;
  bool WriteKeyboardState(const uint8_t state[256]) override;
  const TCodePage& CodePage() override { return *Cp; }
  bool IsDeadKey(TKeyWithShift key) override { return FDeadKeys.count(key) > 0; }

  // The report sink to play with: its lines go into Reports and the journal.
  TReportSink& Output() { return FOutput; }

  // The events as "Shift:dn A:dn A:up Shift:up"; extended events end in "+x"; an event whose
  // scan code is not the table's for its key ends in "?scan=NN"; character events read
  // "U+00E9:dn".
  std::string EventText() const;
  // Events and report lines in the order they came: events as in EventText, reports as
  // "report[<line without CR LF>]".
  std::string Journal() const;
  // Keys whose state says they are down.
  std::vector<int> KeysDown() const;

  // What the events typed: keys turned back into characters through the layout (with the
  // Shift, Ctrl and Alt state of the moment, and a dead key joined with the character after
  // it as the layout would: ' and e make é), character events as their character in code
  // page 1252; keys that type no character are left out.
  std::string TypedText() const;

  std::vector<TRecordedEvent> Events;
  std::vector<std::string> Reports;  // as written, CR LF included
  int Pumps = 0;
  // Runs inside every pump, as a handler reached from the message queue would.
  std::function<void()> OnPump;
  int KeyboardStateWrites = 0;
  uint8_t KeyState[256] = {};

  // Characters the layout is to have no key for (on top of those the table lacks).
  std::set<char> NoKeyFor;
  bool StdOutFails = false;          // report lines raise EInOutError 103
  // Asked before every event: true makes the system take nothing (the event is not recorded),
  // and Refusal says why.
  std::function<bool()> TakesNothing;
  std::string Refusal = "error 5: Access is denied.";
  bool KeyboardStateReadFails = false;
  // The code page key texts are written in.
  const TCodePage* Cp = &CodePage1252();

private:
  class TOutput : public TReportSink {
  public:
    explicit TOutput(TRecordingKeyboard& kb) : FKb(kb) {}
    void WriteLine(const std::string& line) override;

  private:
    TRecordingKeyboard& FKb;
  };

  const std::map<char, uint16_t>& FLayout;
  std::set<TKeyWithShift> FDeadKeys;
  TOutput FOutput{*this};
  std::vector<std::string> JournalItems;
};

// Name of a virtual key for EventText ("A", "Shift", "Tab", "xDB", ...).
std::string VKeyName(uint8_t vkey);
