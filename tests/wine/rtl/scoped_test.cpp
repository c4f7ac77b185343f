// The scoped owners free what they hold at the end of their scope, once, and only what they
// still own.
#include <gtest/gtest.h>
#include <windows.h>

#include <utility>

#include "rtl/scoped_win32.h"

namespace {

// Asks the system about the handle value itself, so it also works after the owner is gone. A
// closed value can be handed out again for a new object, so check before anything else opens a
// handle.
bool IsOpen(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != 0;
}

HANDLE NewEvent() {
  return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

TEST(ScopedHandle, ClosesAtTheEndOfItsScopeAndAfterAMoveOnlyOnce) {
  HANDLE h = NewEvent();
  ASSERT_NE(h, nullptr);
  {
    // Starts empty and outlives inner, so the handle can be checked between the two destructors.
    TScopedHandle outer;
    {
      TScopedHandle inner(h);
      EXPECT_TRUE(inner.IsValid());
      outer = std::move(inner);
      EXPECT_FALSE(inner.IsValid());
    }
    EXPECT_TRUE(IsOpen(h)) << "the moved-from owner closed the handle";
    EXPECT_EQ(outer.Get(), h);
  }
  EXPECT_FALSE(IsOpen(h));
}

TEST(ScopedHandle, ResetClosesTheOldHandleAndReleaseKeepsItOpen) {
  // Both events exist before either is closed, so the two handle values are sure to differ.
  HANDLE first = NewEvent();
  HANDLE second = NewEvent();
  ASSERT_TRUE(first && second);
  HANDLE kept = nullptr;
  {
    TScopedHandle owner(first);
    owner.Reset(second);
    EXPECT_FALSE(IsOpen(first));
    EXPECT_TRUE(IsOpen(second));
    // From here the test owns second and must close it itself; the owner's destructor has nothing
    // left to close.
    kept = owner.Release();
    EXPECT_FALSE(owner.IsValid());
  }
  EXPECT_EQ(kept, second);
  EXPECT_TRUE(IsOpen(second));
  EXPECT_TRUE(CloseHandle(second));
}

TEST(ScopedHandle, CloseTellsTheResultAndLeavesNothingToCloseAgain) {
  HANDLE h = NewEvent();
  ASSERT_NE(h, nullptr);
  TScopedHandle owner(h);
  EXPECT_TRUE(owner.Close());
  EXPECT_FALSE(IsOpen(h));
  EXPECT_FALSE(owner.IsValid());
  EXPECT_TRUE(owner.Close());  // nothing held: nothing to fail
  // What CreateFile answers on failure counts as no handle at all.
  EXPECT_FALSE(TScopedHandle(INVALID_HANDLE_VALUE).IsValid());
}

TEST(ScopedGdiObject, DeletesTheObjectItStillOwns) {
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HBRUSH released = CreateSolidBrush(RGB(4, 5, 6));
  ASSERT_TRUE(brush && released);
  {
    TScopedGdiObject<HBRUSH> owner(brush);
    TScopedGdiObject<HBRUSH> moved(std::move(owner));
    EXPECT_FALSE(owner);
    TScopedGdiObject<HBRUSH> other(released);
    EXPECT_EQ(other.Release(), released);
    // Checked while moved is still in scope: the brush has to survive the move and go only with
    // its new owner.
    EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
  }
  // GetObjectType gives 0 for a handle that no longer names a GDI object.
  EXPECT_EQ(GetObjectType(brush), 0u);
  EXPECT_EQ(GetObjectType(released), static_cast<DWORD>(OBJ_BRUSH));
  EXPECT_TRUE(DeleteObject(released));
}

TEST(SelectedObject, PutsThePreviousObjectBack) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  TScopedFont font(CreateFontA(-11, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif"));
  ASSERT_TRUE(font);
  const HGDIOBJ before = GetCurrentObject(dc, OBJ_FONT);
  // If the two were equal, the checks below would pass even if nothing were selected or put back.
  ASSERT_NE(before, font.Get());
  {
    TSelectedObject selected(dc, font.Get());
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font.Get());
  }
  // The font must be out of the DC by now: it is deleted when the test returns, and GDI objects
  // should not be deleted while selected.
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), before);
  EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace
