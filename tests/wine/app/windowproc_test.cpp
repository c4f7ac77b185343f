// The window procedure helper: a window's messages reach the member function of the object it
// carries, and without an object the window's default procedure answers them.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "app/windowproc_win32.h"

namespace {

// The WM_APP range is left to applications, so the system's own messages do not collide with this
// one.
constexpr UINT Question = WM_APP + 1;
constexpr LRESULT Answer = 42;

struct TRecorder {
  std::vector<UINT> Messages;
  HWND Window = nullptr;
  WNDPROC Previous = nullptr;  // for a subclassed control

  // Records the message before choosing who answers: Question gets Answer here, a subclassed
  // control's other messages go to its earlier procedure, and an ordinary window's go to the
  // default one.
  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Messages.push_back(msg);
    Window = hwnd;
    if (msg == Question) return Answer;
    // CallWindowProcA is needed because the value returned by subclassing may be a handle rather
    // than a callable address.
    if (Previous) return CallWindowProcA(Previous, hwnd, msg, wParam, lParam);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  bool Saw(UINT msg) const {
    for (UINT m : Messages)
      if (m == msg) return true;
    return false;
  }
};

// The static initializer registers the class on the first call only; a second registration of the
// same name would fail. The returned pointer outlives wc because it points to a string literal.
const char* RecorderClass() {
  static const char* const name = [] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProcOf<TRecorder, &TRecorder::Handle>;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "OmbravelWindowProcTest";
    EXPECT_NE(RegisterClassA(&wc), 0);
    return wc.lpszClassName;
  }();
  return name;
}

// The last argument reaches the window procedure as lpCreateParams of WM_NCCREATE; null makes a
// window without an object.
HWND CreateRecorded(TRecorder* recorder) {
  return CreateWindowExA(0, RecorderClass(), "recorded", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                         nullptr, nullptr, GetModuleHandleA(nullptr), recorder);
}

TEST(WindowProcOf, TheObjectGetsEveryMessageFromWmNcCreateOn) {
  TRecorder recorder;
  HWND w = CreateRecorded(&recorder);
  ASSERT_NE(w, nullptr);
  ASSERT_FALSE(recorder.Messages.empty());
  // A window of this style can get WM_GETMINMAXINFO before WM_NCCREATE. The object is not known by
  // then, so that message must not show up in its list.
  EXPECT_EQ(recorder.Messages.front(), static_cast<UINT>(WM_NCCREATE));
  EXPECT_TRUE(recorder.Saw(WM_CREATE));
  EXPECT_EQ(recorder.Window, w);
  EXPECT_EQ(SendMessageA(w, Question, 0, 0), Answer);
  EXPECT_TRUE(DestroyWindow(w));
}

TEST(WindowProcOf, WithoutAnObjectTheDefaultProcedureAnswers) {
  HWND w = CreateRecorded(nullptr);
  ASSERT_NE(w, nullptr) << "creation needs WM_NCCREATE answered by the default procedure";
  // The default procedure returns 0 for an application message; 42 would mean that Handle had been
  // reached.
  EXPECT_EQ(SendMessageA(w, Question, 0, 0), 0);
  EXPECT_TRUE(SetWindowTextA(w, "plain"));
  char text[16] = {};
  EXPECT_EQ(GetWindowTextA(w, text, sizeof text), 5);
  EXPECT_STREQ(text, "plain");
  EXPECT_TRUE(DestroyWindow(w));
}

TEST(SubclassWindow, TheObjectSeesTheControlsMessagesAndPassesThemOn) {
  TRecorder recorder;
  HWND box = CreateWindowExA(0, "BUTTON", "check", WS_OVERLAPPED | BS_AUTOCHECKBOX, 0, 0, 80, 20,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(box, nullptr);
  // The result has to be stored before the next message arrives: while Previous is null, Handle
  // uses DefWindowProcA, which knows nothing of check marks.
  recorder.Previous = SubclassWindow<TRecorder, &TRecorder::Handle>(box, &recorder);
  ASSERT_NE(recorder.Previous, nullptr);
  SendMessageA(box, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_TRUE(recorder.Saw(BM_SETCHECK));
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED) << "not passed on to the button";
  EXPECT_EQ(SendMessageA(box, Question, 0, 0), Answer);

  // A control that has lost its object still works as the system's button.
  SetWindowLongPtrA(box, GWLP_USERDATA, 0);
  // Emptied so that the final check proves the messages below went past the recorder. The first
  // BM_GETCHECK still finds the mark set earlier, as the button keeps that state itself.
  recorder.Messages.clear();
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  SendMessageA(box, BM_SETCHECK, BST_UNCHECKED, 0);
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_TRUE(recorder.Messages.empty());
  EXPECT_TRUE(DestroyWindow(box));
}

}  // namespace
