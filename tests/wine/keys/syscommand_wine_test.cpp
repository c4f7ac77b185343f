// Bringing a window forward never waits on a window that does not answer.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "keys/sndkey32.h"

namespace {

// A window on a thread of its own that stops answering messages for holdMs once it is there.
class THungWindow {
public:
  THungWindow(const std::string& title, DWORD holdMs) {
    FThread = std::thread([this, title, holdMs] {
      HWND w = CreateWindowExA(0, "STATIC", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                               200, 100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
      FWindow = w;
      Sleep(holdMs);  // no message is taken out of the queue meanwhile
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      if (w) DestroyWindow(w);
    });
    for (int i = 0; i < 500 && !FWindow; ++i) Sleep(10);
  }
  ~THungWindow() { FThread.join(); }
  HWND Window() const { return FWindow; }

private:
  std::atomic<HWND> FWindow{nullptr};
  std::thread FThread;
};

TEST(SysCommand, AHungWindowDoesNotHoldUpActivateWindow) {
  const std::string title = "hung " + std::to_string(GetCurrentProcessId());
  // Held far longer than the two sends may take together.
  THungWindow hung(title, 20000);
  ASSERT_NE(hung.Window(), nullptr);
  const DWORD start = GetTickCount();
  EXPECT_TRUE(ActivateWindow(title.c_str()));
  const DWORD took = GetTickCount() - start;
  std::printf("[ measured ] ActivateWindow on a hung window: %lu ms\n",
              static_cast<unsigned long>(took));
  EXPECT_LT(took, 12000u);
}

}  // namespace
