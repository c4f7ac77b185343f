#pragma once
// The window procedure of the program's windows, in the manner of the classic samples'
// BaseWindow: a window carries the object that answers its messages (in GWLP_USERDATA), stored
// once, and every message goes to one member function of that object. A message that comes
// while the window carries no object goes to the window's default procedure.
#include <windows.h>

// A member function that answers the messages of one window; what it leaves goes on to the
// window's default procedure (DefWindowProcA, or the control's own for a subclassed one).
template <class T>
using TMessageHandler = LRESULT (T::*)(HWND, UINT, WPARAM, LPARAM);

// The procedure of a window class of our own. Each window of the class is created with its
// object as the creation parameter (lpParam of CreateWindowEx), which is stored at WM_NCCREATE.
template <class T, TMessageHandler<T> Handler>
LRESULT CALLBACK WindowProcOf(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    (void)SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  T* object = reinterpret_cast<T*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (object == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
  return (object->*Handler)(hwnd, msg, wParam, lParam);
}

// The procedure SubclassWindow gives a system control. Without an object the control's class
// procedure answers, as if it had not been subclassed.
template <class T, TMessageHandler<T> Handler>
LRESULT CALLBACK SubclassProcOf(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  T* object = reinterpret_cast<T*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (object == nullptr) {
    const auto own = reinterpret_cast<WNDPROC>(GetClassLongPtrA(hwnd, GCLP_WNDPROC));
    return CallWindowProcA(own, hwnd, msg, wParam, lParam);
  }
  return (object->*Handler)(hwnd, msg, wParam, lParam);
}

// Hands the messages of control, a window of a system class, to object's Handler. Returns the
// control's procedure until now, which Handler passes what it leaves to with CallWindowProcA;
// null when the system refused (the control then keeps its own procedure).
template <class T, TMessageHandler<T> Handler>
WNDPROC SubclassWindow(HWND control, T* object) {
  (void)SetWindowLongPtrA(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
  return reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProcOf<T, Handler>)));
}
