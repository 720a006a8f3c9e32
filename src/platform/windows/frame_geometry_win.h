// The frameless window's geometry as plain functions of rectangles (physical pixels):
// where the web view lies in the client area, what the pointer is over, and where a
// maximized window's client area goes. The window procedure feeds them the system's
// figures; nothing here asks the system.
#pragma once

#include <windows.h>

#include <vector>

namespace veluna::win {

// The edges of a monitor on which an auto-hiding taskbar waits for the pointer.
struct HiddenBarEdges {
  bool left = false, top = false, right = false, bottom = false;
};

struct MonitorArea {
  RECT monitor{};
  RECT work{};
  HiddenBarEdges hidden_bars;
};

// The web view's rectangle in a client area of `client`. The engine's windows take the
// pointer wherever the view lies, so the view leaves a band of `band` pixels on every
// side, where the window's edges can be seized for resizing; maximized, there is nothing
// to resize and the view covers everything.
RECT view_bounds(const RECT& client, int band, bool maximized);

// What the pointer at `p` (screen) is over in a frameless window of rectangle `window`:
// an edge or corner in the band of `band` pixels along its sides, else the client area
// (always the client area when maximized). A hit-test code (HTLEFT, HTTOPRIGHT, ...).
LRESULT frame_hit(const RECT& window, POINT p, int band, bool maximized);

// The monitor that a window of rectangle `r` belongs to: the one it overlaps most, else
// the nearest; `monitors.size()` when there is none.
std::size_t monitor_for(const RECT& r, const std::vector<RECT>& monitors);

// The client area of a maximized frameless window whose proposed rectangle is `proposed`:
// on the monitor that the proposed rectangle lies on (not the one the window was on
// before: a window maximized onto another monitor belongs to that one), limited to its
// work area, and with a strip left free on each edge where an auto-hiding taskbar waits,
// so that the pointer can still reach the edge and reveal it. `proposed` when no monitor
// is known.
RECT maximized_client_rect(const RECT& proposed, const std::vector<MonitorArea>& monitors);

// The strip left free for an auto-hiding taskbar.
inline constexpr int kHiddenBarStrip = 2;

}  // namespace veluna::win
