// The desktop as the system shows it to this process: the look finds it usable, and each
// answer of the seam is the one the system gives.
#include <gtest/gtest.h>
#include <windows.h>
#include <wtsapi32.h>

#include <cstdio>
#include <optional>

#include "app/desktop_win32.h"

namespace {

// Passes only where the tests run on an unlocked, usable desktop, so a failure may come from the
// session and not from the code.
TEST(SystemDesktop, TheTestDesktopIsUsable) {
  EXPECT_EQ(LookAtDesktop(SystemDesktop()), TDesktopProblem::None);
  EXPECT_FALSE(InputDesktopLocked(SystemDesktop()));
}

// Each part asks Windows directly, prints the raw answer, then checks the seam. Printing comes
// before the assertions so that the values reach the output even when an ASSERT ends the test.
TEST(SystemDesktop, AnswersAsTheSystemDoes) {
  TDesktop& desktop = SystemDesktop();

  DWORD session = 0;
  const BOOL sessionOk = ProcessIdToSessionId(GetCurrentProcessId(), &session);
  std::printf("ProcessIdToSessionId: %d, session %lu\n", sessionOk,
              static_cast<unsigned long>(session));
  ASSERT_TRUE(sessionOk);
  EXPECT_EQ(desktop.SessionId(), std::optional<uint32_t>(session));

  USEROBJECTFLAGS flags = {};
  const BOOL flagsOk = GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags,
                                                 sizeof flags, nullptr);
  std::printf("GetUserObjectInformation(UOI_FLAGS): %d, dwFlags 0x%lx\n", flagsOk,
              static_cast<unsigned long>(flags.dwFlags));
  ASSERT_TRUE(flagsOk);
  EXPECT_EQ(desktop.WindowStationVisible(),
            std::optional<bool>((flags.dwFlags & WSF_VISIBLE) != 0));

  LPSTR buffer = nullptr;
  DWORD bytes = 0;
  // A recognisable start value: if 12345 is printed below, the query set no error of its own.
  SetLastError(12345);
  const BOOL wtsOk = WTSQuerySessionInformationA(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION,
                                                 WTSConnectState, &buffer, &bytes);
  const DWORD wtsError = GetLastError();
  std::printf("WTSQuerySessionInformation(WTSConnectState): %d, last error %lu, bytes %lu", wtsOk,
              static_cast<unsigned long>(wtsError), static_cast<unsigned long>(bytes));
  // The state is read only when the call worked and returned enough bytes to hold it.
  if (wtsOk && buffer && bytes >= sizeof(WTS_CONNECTSTATE_CLASS))
    std::printf(", state %d", static_cast<int>(*reinterpret_cast<WTS_CONNECTSTATE_CLASS*>(buffer)));
  std::printf("\n");
  if (buffer) WTSFreeMemory(buffer);
  const std::optional<bool> connected = desktop.SessionConnected();
  // A failed query must give an empty optional, which is not the same answer as "not connected".
  if (!wtsOk) {
    EXPECT_FALSE(connected.has_value());
  }

  HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  wchar_t name[64] = {};
  // The size is passed in bytes, as this call expects, not in characters. If the desktop could not
  // be opened, the query is skipped and nameOk is false.
  const BOOL nameOk =
      input && GetUserObjectInformationW(input, UOI_NAME, name, sizeof name, nullptr);
  std::printf("OpenInputDesktop: %s, name \"%ls\"\n", input ? "opened" : "failed", name);
  // Closed before the assertion, which would otherwise return with the handle still open.
  if (input) CloseDesktop(input);
  ASSERT_TRUE(nameOk);
  // "Default" is the desktop where ordinary programs run; a locked session has a different one
  // receiving input.
  EXPECT_EQ(desktop.InputDesktopName(), std::optional<std::string>("Default"));

  BOOL saver = TRUE;
  const BOOL saverOk = SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &saver, 0);
  std::printf("SPI_GETSCREENSAVERRUNNING: %d, running %d\n", saverOk, saver);
  // If the system call fails, saverOk makes the expected answer false, whatever saver holds.
  EXPECT_EQ(desktop.ScreenSaverRunning(), saverOk && saver);

  // Each call returns the state that was in force before it, so "during" shows what the first call
  // set and "after" shows what the second left. ES_CONTINUOUS alone clears the earlier requests.
  const EXECUTION_STATE before =
      SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
  const EXECUTION_STATE during = SetThreadExecutionState(ES_CONTINUOUS);
  const EXECUTION_STATE after = SetThreadExecutionState(ES_CONTINUOUS);
  std::printf("SetThreadExecutionState: before 0x%lx, while kept awake 0x%lx, after 0x%lx\n",
              static_cast<unsigned long>(before), static_cast<unsigned long>(during),
              static_cast<unsigned long>(after));
  EXPECT_NE(during, 0u);
  EXPECT_EQ(during & (ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED),
            static_cast<EXECUTION_STATE>(ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED));
  EXPECT_EQ(after & (ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED), 0u);

  // The seam's own keep-awake, checked by what the system answers next.
  desktop.KeepAwake(true);
  // The returned state shows what KeepAwake(true) did. The call also sets both flags itself, so
  // KeepAwake(false) must clear them for the next check to pass. The state belongs to the thread,
  // so all of this has to run on one thread.
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) &
                (ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED),
            static_cast<EXECUTION_STATE>(ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED));
  desktop.KeepAwake(false);
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS) & (ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED),
            0u);
}

// The session services' answer, from a query that gives what the case says: freed once when
// there is one, and never asked for without the release that frees it.
WTS_CONNECTSTATE_CLASS GivenState = WTSActive;
DWORD GivenBytes = sizeof(WTS_CONNECTSTATE_CLASS);
bool QueryAnswers = true;
int Queries = 0, Releases = 0;

BOOL WINAPI FakeQuery(HANDLE, DWORD, WTS_INFO_CLASS info, LPSTR* buffer, DWORD* bytes) {
  ++Queries;
  if (!QueryAnswers || info != WTSConnectState) return FALSE;
  static WTS_CONNECTSTATE_CLASS state;
  state = GivenState;
  *buffer = reinterpret_cast<LPSTR>(&state);
  *bytes = GivenBytes;
  return TRUE;
}

void WINAPI FakeRelease(PVOID) {
  ++Releases;
}

TEST(SystemDesktop, SessionStateOnlyThroughBothFunctionsAndFreedOnce) {
  const struct {
    const char* Name;
    bool HasQuery, HasRelease, Answers;
    WTS_CONNECTSTATE_CLASS State;
    DWORD Bytes;
    std::optional<bool> Connected;
    int Queries, Releases;
  } cases[] = {
      {"active", true, true, true, WTSActive, sizeof(WTS_CONNECTSTATE_CLASS), true, 1, 1},
      {"disconnected", true, true, true, WTSDisconnected, sizeof(WTS_CONNECTSTATE_CLASS), false, 1,
       1},
      {"too short an answer", true, true, true, WTSActive, 2, std::nullopt, 1, 1},
      {"the query fails", true, true, false, WTSActive, 4, std::nullopt, 1, 0},
      {"no release", true, false, true, WTSActive, 4, std::nullopt, 0, 0},
      {"no query", false, true, true, WTSActive, 4, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    GivenState = c.State;
    GivenBytes = c.Bytes;
    QueryAnswers = c.Answers;
    Queries = Releases = 0;
    EXPECT_EQ(SessionConnectedThrough(c.HasQuery ? FakeQuery : nullptr,
                                      c.HasRelease ? FakeRelease : nullptr),
              c.Connected);
    EXPECT_EQ(Queries, c.Queries);
    EXPECT_EQ(Releases, c.Releases);
  }
}

TEST(SystemDesktop, OwnWindowInFrontAndNoButtonHeld) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "OmbravelDesktopTest";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, wc.lpszClassName, "Ombravel desktop test",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  // Windows may refuse to bring a window to the front; asking it first separates that case from a
  // wrong answer by the seam.
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_TRUE(SystemDesktop().OwnWindowInFront());
  // Holds only while nobody presses a mouse button during the run.
  EXPECT_FALSE(SystemDesktop().MouseButtonDown());
  DestroyWindow(window);
}

}  // namespace
