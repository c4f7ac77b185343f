// Fuzz target: PlayKeys on the recording keyboard. The input is a key text (cut at its first
// NUL, as PlayKeys reads a C string). Asserts, besides the sanitizers, on a US and a German
// layout, with and without pumping, with report lines that can and cannot be written:
//  - after PlayKeys returns or throws, no key is down in the keyboard's state;
//  - it throws nothing but EConvertError (a bad count) and EInOutError 103 (a report that
//    cannot be written);
//  - it returns false exactly when the text is empty or its last report is the one of an
//    unclosed brace;
//  - every key event carries its key's scan code and the extended flag exactly for the
//    extended keys; every character event is a down at once followed by its up; report lines
//    end in CR LF; with pumping there is one pump per event, without none.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "keys/keyinject.h"
#include "keys/sndkey32.h"
#include "rtl/errors.h"
#include "tests/unit/keys/recording_keyboard.h"

namespace {

// Texts whose counts make more events than this are played on the light keyboard only:
// "{a -1}" alone makes 131070 events, and the recording keyboard keeps a journal of each.
constexpr size_t MaxRecordedEvents = 20000;

// The recording keyboard's layout, scan codes and key state without the record of the events,
// for texts that make too many events to record. Its key state follows the same rules.
class TLightKeyboard : public TRecordingKeyboard {
public:
  using TRecordingKeyboard::TRecordingKeyboard;
  bool KeyEvent(uint8_t vkey, uint8_t, uint32_t flags) override {
    ++Count;
    if (flags & KeyEventKeyUp) {
      KeyState[vkey] &= 0x7F;
    } else {
      if (!(KeyState[vkey] & 0x80)) KeyState[vkey] ^= 1;
      KeyState[vkey] |= 0x80;
    }
    return true;
  }
  bool CharEvent(uint16_t, bool keyUp) override {
    ++Count;
    if (keyUp)
      KeyState[0xE7] &= 0x7F;
    else
      KeyState[0xE7] |= 0x80;
    return true;
  }
  size_t Count = 0;
};

struct TSetup {
  const char* Name;
  TLayout Layout;
  bool Pump;
  bool StdOutFails;            // report lines raise EInOutError 103
  bool KeyboardStateReadFails;
  bool NoKeyForSpecials;       // the layout types none of the language's special characters
};

const TSetup Setups[] = {
    {"US", TLayout::Us, false, false, false, false},
    {"German, pumping", TLayout::German, true, false, false, false},
    {"US, reports fail, state unreadable, no keys for the specials", TLayout::Us, true, true,
     true, true},
};

std::string Where(const TSetup& setup, const std::string& text) {
  return std::string(setup.Name) + ": \"" + Visible(text) + "\"";
}

void Prepare(TRecordingKeyboard& kb, const TSetup& setup) {
  kb.StdOutFails = setup.StdOutFails;
  kb.KeyboardStateReadFails = setup.KeyboardStateReadFails;
  if (setup.NoKeyForSpecials) kb.NoKeyFor = {'+', '^', '%', '~', '(', ')', '{', '}'};
}

// How a call ended.
struct TOutcome {
  bool Returned = false;
  bool Result = false;
  bool ConvertError = false;
  bool InOutError = false;
};

TOutcome Play(TRecordingKeyboard& kb, const TSetup& setup, const std::string& text) {
  TOutcome o;
  try {
    o.Result = PlayKeys(kb, kb.Output(), text.c_str(), setup.Pump);
    o.Returned = true;
  } catch (const EInOutError& e) {
    FUZZ_CHECK(setup.StdOutFails && e.Code == 103,
               Where(setup, text) + " raised I/O error " + std::to_string(e.Code));
    o.InOutError = true;
  } catch (const EConvertError&) {
    o.ConvertError = true;
  } catch (const std::exception& e) {
    FUZZ_CHECK(false, Where(setup, text) + " raised " + e.what());
  } catch (...) {
    FUZZ_CHECK(false, Where(setup, text) + " raised something that is no exception");
  }
  return o;
}

void CheckNothingDown(const TRecordingKeyboard& kb, const TSetup& setup, const std::string& text) {
  std::vector<int> down = kb.KeysDown();
  std::string keys;
  for (int k : down) keys += " " + VKeyName(static_cast<uint8_t>(k));
  FUZZ_CHECK(down.empty(), Where(setup, text) + " left down:" + keys);
}

void CheckRecorded(TRecordingKeyboard& kb, const TSetup& setup, const std::string& text,
                   const TOutcome& o) {
  CheckNothingDown(kb, setup, text);

  const std::string unclosed = "**ERROR: No closing brace in ";
  if (o.Returned) {
    const bool lastIsUnclosed = !kb.Reports.empty() && kb.Reports.back().rfind(unclosed, 0) == 0;
    const bool empty = text.c_str()[0] == '\0';
    FUZZ_CHECK(o.Result == !(empty || lastIsUnclosed),
               Where(setup, text) + " returned " + (o.Result ? "true" : "false"));
    if (empty) FUZZ_CHECK(kb.Events.empty(), Where(setup, text) + " sent events");
  }
  for (size_t i = 0; i < kb.Reports.size(); ++i) {
    const std::string& r = kb.Reports[i];
    FUZZ_CHECK(r.size() >= 2 && r.compare(r.size() - 2, 2, "\r\n") == 0,
               Where(setup, text) + " report without CR LF: " + Visible(r));
    FUZZ_CHECK(r.rfind(unclosed, 0) != 0 || i + 1 == kb.Reports.size(),
               Where(setup, text) + " went on after an unclosed brace");
  }
  if (setup.StdOutFails) FUZZ_CHECK(kb.Reports.empty(), Where(setup, text) + " wrote a report");

  for (size_t i = 0; i < kb.Events.size(); ++i) {
    const TRecordedEvent& e = kb.Events[i];
    if (e.Flags & 4) {
      FUZZ_CHECK(e.Flags == 4 && e.VKey == 0xE7 && e.Char != 0 && i + 1 < kb.Events.size() &&
                     kb.Events[i + 1].Flags == 6 && kb.Events[i + 1].Char == e.Char,
                 Where(setup, text) + " character event " + std::to_string(i) + " not a down and up");
      ++i;
      continue;
    }
    FUZZ_CHECK((e.Flags & ~3u) == 0 && ((e.Flags & 1) != 0) == IsExtendedKey(e.VKey) &&
                   e.Scan == kb.ScanCodeOf(e.VKey),
               Where(setup, text) + " key event " + std::to_string(i) + " of " + VKeyName(e.VKey) +
                   ": scan " + std::to_string(e.Scan) + ", flags " + std::to_string(e.Flags));
  }
  const size_t pumps = setup.Pump ? kb.Events.size() : 0;
  FUZZ_CHECK(static_cast<size_t>(kb.Pumps) == pumps,
             Where(setup, text) + " pumped " + std::to_string(kb.Pumps) + " times for " +
                 std::to_string(kb.Events.size()) + " events");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // First on the light keyboard, to know how many events the text makes; a text that makes
  // too many to record is played on the light keyboard alone.
  size_t count = 0;
  for (const TSetup& setup : Setups) {
    TLightKeyboard light(setup.Layout);
    Prepare(light, setup);
    Play(light, setup, text);
    CheckNothingDown(light, setup, text);
    if (&setup == &Setups[0]) {
      count = light.Count;
      if (count <= MaxRecordedEvents) break;
    }
  }
  if (count > MaxRecordedEvents) return 0;

  for (const TSetup& setup : Setups) {
    TRecordingKeyboard kb(setup.Layout);
    Prepare(kb, setup);
    const TOutcome o = Play(kb, setup, text);
    CheckRecorded(kb, setup, text, o);
    if (&setup == &Setups[0])
      FUZZ_CHECK(kb.Events.size() == count, "the light keyboard counted " + std::to_string(count) +
                                                " events, the recording one " +
                                                std::to_string(kb.Events.size()));
  }
  return 0;
}
