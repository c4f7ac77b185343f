// The guarded keyboard: what reaches the system when the gate allows, refuses, or the system
// itself takes nothing.
#include <gtest/gtest.h>

#include <functional>

#include "keys/keygate.h"
#include "keys/sndkey32.h"
#include "tests/unit/keys/recording_keyboard.h"

namespace {

struct TGate : TKeyGate {
  std::function<bool()> Allows;
  bool MayPressKeys() override { return Allows(); }
};

TEST(GuardedKeyboard, AnAllowingGateChangesNothing) {
  for (const char* text : {"+A", "+(Ab)", "é", "%{F4}", "^+{End}", "+(a+b)c"}) {
    SCOPED_TRACE(text);
    TRecordingKeyboard plain;
    PlayKeys(plain, plain.Output(), text, true);
    TRecordingKeyboard inner;
    TGate gate;
    gate.Allows = [] { return true; };
    TGuardedKeyboard guarded(inner, gate);
    PlayKeys(guarded, inner.Output(), text, true);
    EXPECT_EQ(inner.Journal(), plain.Journal());
    EXPECT_EQ(inner.Pumps, plain.Pumps);
    EXPECT_TRUE(inner.KeysDown().empty());
  }
}

struct TRefusalCase {
  const char* Text;
  int AllowedDowns;  // key-downs the gate lets through before it refuses
  const char* Events;
};

TEST(GuardedKeyboard, ARefusalReleasesWhatIsHeldAndSendsNothingMore) {
  const TRefusalCase cases[] = {
      {"é", 0, ""},  // a character the US layout has no key for: not even its event
      {"aé", 1, "A:dn A:up"},
      {"+(aé)", 2, "Shift:dn A:dn A:up Shift:up"},
      {"%{F4}", 1, "Alt:dn Alt:up"},   // focus lost between Alt and F4
      {"+A", 1, "Shift:dn Shift:up"},  // Shift held twice is let go once
      {"+A", 0, ""},
  };
  for (const TRefusalCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TRecordingKeyboard inner;
    TGate gate;
    int downs = 0;
    gate.Allows = [&] { return downs++ < c.AllowedDowns; };
    TGuardedKeyboard guarded(inner, gate);
    try {
      PlayKeys(guarded, inner.Output(), c.Text, true);
      ADD_FAILURE() << "the text was not stopped";
    } catch (const EKeysWithheld& e) {
      EXPECT_EQ(e.Refusal, "");
    }
    EXPECT_EQ(inner.EventText(), c.Events);
    EXPECT_TRUE(inner.KeysDown().empty());
  }
}

TEST(GuardedKeyboard, AnEventTheSystemTakesNothingOfStopsTheTextWithItsReason) {
  // The system refuses the B of "+(ab)": Shift, held by the group, is let go.
  TRecordingKeyboard inner;
  int events = 0;
  inner.TakesNothing = [&] { return ++events == 4; };
  inner.Refusal = "error 5: Access is denied.";
  TGate gate;
  gate.Allows = [] { return true; };
  TGuardedKeyboard guarded(inner, gate);
  try {
    PlayKeys(guarded, inner.Output(), "+(ab)c", true);
    ADD_FAILURE() << "the text was not stopped";
  } catch (const EKeysWithheld& e) {
    EXPECT_EQ(e.Refusal, "error 5: Access is denied.");
  }
  EXPECT_EQ(inner.EventText(), "Shift:dn A:dn A:up Shift:up");
  EXPECT_TRUE(inner.KeysDown().empty());
}

TEST(GuardedKeyboard, ACharacterEventTheSystemRefusesStopsTheText) {
  TRecordingKeyboard inner;
  inner.TakesNothing = [&] { return inner.Events.size() >= 2; };
  TGate gate;
  gate.Allows = [] { return true; };
  TGuardedKeyboard guarded(inner, gate);
  EXPECT_THROW(PlayKeys(guarded, inner.Output(), "aéb", true), EKeysWithheld);
  EXPECT_EQ(inner.EventText(), "A:dn A:up");
  EXPECT_TRUE(inner.KeysDown().empty());
}

}  // namespace
