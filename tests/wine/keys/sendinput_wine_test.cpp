// The system keyboard's events: what a window receives from them is what keybd_event gives,
// and an event the system takes nothing of stops a guarded text.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "keys/keyboard_win32.h"
#include "keys/keygate.h"
#include "keys/sndkey32.h"
#include "tests/wine/keys/test_window.h"

namespace {

using namespace keystest;

// Every key message the window gets: message, wParam and the whole lParam (repeat count, scan
// code, extended, context, previous state and transition bits).
std::vector<std::string> Messages;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WM_KEYFIRST && msg <= 0x0108) {
    char line[64];
    std::snprintf(line, sizeof line, "%04X %02X %08lX", msg, static_cast<unsigned>(wParam),
                  static_cast<unsigned long>(lParam));
    Messages.push_back(line);
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class SystemKeyboardOnWindow : public testing::Test {
protected:
  void SetUp() override {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "OmbravelSendInputTest";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, wc.lpszClassName, "Ombravel SendInput test",
                             WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                             wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    FocusWindow(window);
    ASSERT_EQ(GetForegroundWindow(), window);
    PumpAll();
    Messages.clear();
  }
  void TearDown() override { DestroyWindow(window); }
  HWND window = nullptr;
};

struct TEvent {
  uint8_t VKey;
  uint32_t Flags;
};

// A, Shift+B, an extended Left, Alt+Tab (system keys) and Enter.
const TEvent Stream[] = {{0x41, 0}, {0x41, 2}, {0x10, 0}, {0x42, 0}, {0x42, 2},
                         {0x10, 2}, {0x25, 1}, {0x25, 3}, {0x12, 0}, {0x09, 0},
                         {0x09, 2}, {0x12, 2}, {0x0D, 0}, {0x0D, 2}};

TEST_F(SystemKeyboardOnWindow, EventsArriveAsKeybdEventSendsThem) {
  TKeyboard& kb = SystemKeyboard();
  for (const TEvent& e : Stream) {
    keybd_event(e.VKey, kb.ScanCodeOf(e.VKey), e.Flags, 0);
    PumpAll();
  }
  const std::vector<std::string> expected = Messages;
  ASSERT_FALSE(expected.empty());
  Messages.clear();
  for (const TEvent& e : Stream) {
    EXPECT_TRUE(kb.KeyEvent(e.VKey, kb.ScanCodeOf(e.VKey), e.Flags));
    PumpAll();
  }
  EXPECT_EQ(Messages, expected);
}

UINT WINAPI TakesNothing(UINT, LPINPUT, int) {
  SetLastError(ERROR_ACCESS_DENIED);
  return 0;
}

// Takes every event but the key-down of B.
UINT WINAPI RefusesB(UINT count, LPINPUT inputs, int size) {
  if (count == 1 && inputs[0].ki.wVk == 0x42 && !(inputs[0].ki.dwFlags & KEYEVENTF_KEYUP)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return SendInput(count, inputs, size);
}

struct TAllowAll : TKeyGate {
  bool MayPressKeys() override { return true; }
};

TEST_F(SystemKeyboardOnWindow, AnEventTheSystemRefusesStopsAGuardedText) {
  for (TSendInput send : {TakesNothing, RefusesB}) {
    Messages.clear();
    std::unique_ptr<TKeyboard> system = MakeSystemKeyboard(send);
    TAllowAll gate;
    TGuardedKeyboard guarded(*system, gate);
    std::string refusal;
    try {
      PlayKeys(guarded, StandardOutput(), "+(ab)c", true);
    } catch (const EKeysWithheld& e) {
      refusal = e.Refusal;
    }
    PumpAll();
    std::printf("refused: %s\n", refusal.c_str());
    // The reason is the system's own: its code and its text.
    EXPECT_EQ(refusal.compare(0, 9, "error 5: "), 0) << refusal;
    EXPECT_GT(refusal.size(), 9u) << refusal;
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
    if (send == TakesNothing) {
      EXPECT_TRUE(Messages.empty());
    }
    std::string all;
    for (const std::string& m : Messages) all += m + " ";
    if (send == RefusesB) {
      EXPECT_NE(all.find("0100 41"), std::string::npos) << all;  // A came
    }
    for (const std::string& m : Messages) {
      EXPECT_EQ(m.find("0100 42"), std::string::npos) << m;  // no B
      EXPECT_EQ(m.find("0100 43"), std::string::npos) << m;  // nor anything after it
    }
  }
}

}  // namespace
