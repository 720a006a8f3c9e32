#include "platform/windows/frame_geometry_win.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace veluna::win {

namespace {

std::int64_t overlap(const RECT& a, const RECT& b) {
  const std::int64_t w = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  const std::int64_t h = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance from the rectangle `a` to the rectangle `b` (0 when they touch).
std::int64_t distance(const RECT& a, const RECT& b) {
  const std::int64_t dx =
      std::max<std::int64_t>({0, std::int64_t{b.left} - a.right, std::int64_t{a.left} - b.right});
  const std::int64_t dy =
      std::max<std::int64_t>({0, std::int64_t{b.top} - a.bottom, std::int64_t{a.top} - b.bottom});
  return dx * dx + dy * dy;
}

}  // namespace

RECT view_bounds(const RECT& client, int band, bool maximized) {
  if (maximized || band <= 0) return client;
  RECT r{client.left + band, client.top + band, client.right - band, client.bottom - band};
  // A client area too small for two bands leaves an empty view, never a reversed one.
  r.right = std::max(r.left, r.right);
  r.bottom = std::max(r.top, r.bottom);
  return r;
}

LRESULT frame_hit(const RECT& window, POINT p, int band, bool maximized) {
  if (maximized || band <= 0) return HTCLIENT;
  const bool left = p.x < window.left + band, right = p.x >= window.right - band;
  const bool top = p.y < window.top + band, bottom = p.y >= window.bottom - band;
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  return HTCLIENT;
}

std::size_t monitor_for(const RECT& r, const std::vector<RECT>& monitors) {
  std::size_t best = monitors.size();
  std::int64_t most = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (const std::int64_t o = overlap(r, monitors[i]); o > most) {
      most = o;
      best = i;
    }
  }
  if (best != monitors.size()) return best;
  std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (const std::int64_t d = distance(r, monitors[i]); d < nearest) {
      nearest = d;
      best = i;
    }
  }
  return best;
}

RECT maximized_client_rect(const RECT& proposed, const std::vector<MonitorArea>& monitors) {
  std::vector<RECT> rects;
  rects.reserve(monitors.size());
  for (const MonitorArea& m : monitors) rects.push_back(m.monitor);
  const std::size_t at = monitor_for(proposed, rects);
  if (at == monitors.size()) return proposed;
  const MonitorArea& m = monitors[at];
  // The system places a maximized window a frame's width beyond the monitor; the client
  // area keeps to the work area instead.
  RECT r;
  r.left = std::max(proposed.left, m.work.left);
  r.top = std::max(proposed.top, m.work.top);
  r.right = std::max(r.left, std::min(proposed.right, m.work.right));
  r.bottom = std::max(r.top, std::min(proposed.bottom, m.work.bottom));
  // A window that covers the edge where a hidden taskbar waits keeps the taskbar from
  // coming out.
  if (m.hidden_bars.left) r.left = std::min(r.right, r.left + kHiddenBarStrip);
  if (m.hidden_bars.top) r.top = std::min(r.bottom, r.top + kHiddenBarStrip);
  if (m.hidden_bars.right) r.right = std::max(r.left, r.right - kHiddenBarStrip);
  if (m.hidden_bars.bottom) r.bottom = std::max(r.top, r.bottom - kHiddenBarStrip);
  return r;
}

}  // namespace veluna::win
