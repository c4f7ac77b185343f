// Fuzz target: a literal text, such as a path, through EscapeKeyText and PlayKeys. The input's
// printable bytes (32 to 126 and 128 to 255; the others are dropped) are the text. Asserts,
// besides the sanitizers, on the US and the German layout of the recording keyboard:
//  - PlayKeys(EscapeKeyText(s)) types exactly s: the recording keyboard turns key events back
//    into characters through its layout and character events into their cp1252 character;
//  - it reads the whole escaped text (true, or false for an empty one), writes no report, and
//    leaves no key down.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "keys/sndkey32.h"
#include "rtl/errors.h"
#include "tests/unit/keys/recording_keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i)
    if (data[i] >= 32 && data[i] != 127) s += static_cast<char>(data[i]);

  const std::string escaped = EscapeKeyText(s);
  for (TLayout layout : {TLayout::Us, TLayout::German}) {
    const bool pump = layout == TLayout::German;
    const std::string where = std::string(layout == TLayout::Us ? "US" : "German") + ": \"" +
                              Visible(s) + "\" escaped as \"" + Visible(escaped) + "\"";
    TRecordingKeyboard kb(layout);
    bool whole = false;
    try {
      whole = PlayKeys(kb, kb.Output(), escaped.c_str(), pump);
    } catch (const std::exception& e) {
      FUZZ_CHECK(false, where + " raised " + e.what());
    }
    FUZZ_CHECK(whole == !s.empty(), where + " returned " + (whole ? "true" : "false"));
    FUZZ_CHECK(kb.Reports.empty(), where + " reported " + Visible(kb.Reports.front()));
    FUZZ_CHECK(kb.KeysDown().empty(), where + " left a key down");
    const std::string typed = kb.TypedText();
    FUZZ_CHECK(typed == s, where + " typed \"" + Visible(typed) + "\"; events " + kb.EventText());
  }
  return 0;
}
