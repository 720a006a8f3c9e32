// The user's hand for the tests of the program: the pointer and the keyboard through the
// system's input queue (SendInput), as the devices deliver them.
#pragma once

#include <windows.h>

#include <cstdio>

#include "program_support.h"

namespace veluna::wintest {

// Moves the pointer to `at` (screen pixels) or presses/releases a button.
inline void mouse(DWORD flags, POINT at = {}) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_MOVE) {
    in.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
    in.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  }
  SendInput(1, &in, sizeof in);
}

template <class Pred>
bool eventually_within(DWORD ms, Pred pred) {
  for (DWORD waited = 0; waited < ms; waited += 50) {
    if (pred()) return true;
    Sleep(50);
  }
  return pred();
}

// The pointer moved to `p`, once the system reports it there. Under wine the display can
// report an older position after the move, and the pointer goes back there: the hand
// moves again, as a user's would.
inline bool pointer_at(POINT p) {
  POINT now{};
  auto there = [&] { return GetCursorPos(&now) && now.x == p.x && now.y == p.y; };
  for (int attempt = 0; attempt < 20; ++attempt) {
    mouse(MOUSEEVENTF_MOVE, p);
    if (eventually_within(1000, there)) return true;
  }
  std::fprintf(stderr, "the pointer stays at %ld,%ld, not %ld,%ld\n", now.x, now.y, p.x, p.y);
  return false;
}

// One key pressed and released.
inline void press_key(WORD vk) {
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof in[0]);
}

// Whether the thread of `window` runs the system's move or size loop.
inline bool in_move_loop(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) &&
         (info.flags & GUI_INMOVESIZE) != 0;
}

}  // namespace veluna::wintest
