#pragma once
// Scoped owners of Windows resources: each frees what it holds when it goes out of scope, so
// that no way out of a function, an error included, has to free anything by hand. None can be
// copied; the handle and GDI object owners can be moved.
#include <windows.h>

#include <utility>

// A kernel handle (file, process, thread, snapshot, event...). Null and INVALID_HANDLE_VALUE
// both count as none: the system's calls answer failure with one or the other.
class TScopedHandle {
public:
  TScopedHandle() = default;
  explicit TScopedHandle(HANDLE handle) : FHandle(handle) {}
  TScopedHandle(TScopedHandle&& other) noexcept : FHandle(other.Release()) {}
  TScopedHandle& operator=(TScopedHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TScopedHandle(const TScopedHandle&) = delete;
  TScopedHandle& operator=(const TScopedHandle&) = delete;
  ~TScopedHandle() { Reset(); }

  HANDLE Get() const { return FHandle; }
  bool IsValid() const { return IsHandle(FHandle); }
  // Closes the handle now, for a caller that must know whether that worked; true when there
  // was none to close.
  bool Close() {
    HANDLE handle = Release();
    return !IsHandle(handle) || CloseHandle(handle) != 0;
  }
  // Gives the handle up without closing it.
  HANDLE Release() { return std::exchange(FHandle, nullptr); }
  // Closes the handle held, if any, and holds handle instead.
  void Reset(HANDLE handle = nullptr) {
    HANDLE old = std::exchange(FHandle, handle);
    if (IsHandle(old)) (void)CloseHandle(old);
  }

private:
  static bool IsHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  HANDLE FHandle = nullptr;
};

// A GDI object of type T (HFONT, HBRUSH, HBITMAP...), deleted at the end. It must not be
// selected into a DC by then (TSelectedObject puts the one before back).
template <class T>
class TScopedGdiObject {
public:
  TScopedGdiObject() = default;
  explicit TScopedGdiObject(T object) : FObject(object) {}
  TScopedGdiObject(TScopedGdiObject&& other) noexcept : FObject(other.Release()) {}
  TScopedGdiObject& operator=(TScopedGdiObject&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TScopedGdiObject(const TScopedGdiObject&) = delete;
  TScopedGdiObject& operator=(const TScopedGdiObject&) = delete;
  ~TScopedGdiObject() { Reset(); }

  T Get() const { return FObject; }
  explicit operator bool() const { return FObject != nullptr; }
  T Release() { return std::exchange(FObject, nullptr); }
  void Reset(T object = nullptr) {
    T old = std::exchange(FObject, object);
    if (old != nullptr) (void)DeleteObject(old);
  }

private:
  T FObject = nullptr;
};

using TScopedFont = TScopedGdiObject<HFONT>;

// Selects object into dc for the scope; at its end the object it replaced goes back in.
class TSelectedObject {
public:
  TSelectedObject(HDC dc, HGDIOBJ object) : FDc(dc), FOld(SelectObject(dc, object)) {}
  TSelectedObject(const TSelectedObject&) = delete;
  TSelectedObject& operator=(const TSelectedObject&) = delete;
  ~TSelectedObject() {
    if (FOld != nullptr && FOld != HGDI_ERROR) (void)SelectObject(FDc, FOld);
  }

private:
  HDC FDc;
  HGDIOBJ FOld;
};

// The DC of a window's client area (GetDC), released at the end.
class TWindowDC {
public:
  explicit TWindowDC(HWND window) : FWindow(window), FDc(GetDC(window)) {}
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  ~TWindowDC() {
    if (FDc != nullptr) (void)ReleaseDC(FWindow, FDc);
  }
  // Null when the system gave none.
  HDC Get() const { return FDc; }

private:
  HWND FWindow;
  HDC FDc;
};

// The DC of one WM_PAINT (BeginPaint), ended with EndPaint at the end.
class TPaintDC {
public:
  explicit TPaintDC(HWND window) : FWindow(window), FDc(BeginPaint(window, &FPaint)) {}
  TPaintDC(const TPaintDC&) = delete;
  TPaintDC& operator=(const TPaintDC&) = delete;
  ~TPaintDC() {
    if (FDc != nullptr) (void)EndPaint(FWindow, &FPaint);
  }
  // Null when the system gave none: there is nothing to paint on.
  HDC Get() const { return FDc; }

private:
  HWND FWindow;
  PAINTSTRUCT FPaint;  // filled by BeginPaint, so declared before FDc
  HDC FDc;
};
