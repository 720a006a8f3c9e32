// The frameless window's geometry, case by case: the band the view leaves for resizing,
// the hit test, the monitor a maximized window belongs to and the strip left free for an
// auto-hiding taskbar.
#include <windows.h>

#include <string>
#include <vector>

#include "check.h"
#include "platform/windows/frame_geometry_win.h"

using namespace veluna::win;

namespace {

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text_of(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

void view_bounds_cases() {
  struct Case {
    RECT client;
    int band;
    bool maximized;
    RECT view;
  };
  const Case cases[] = {
      {{0, 0, 1440, 960}, 8, false, {8, 8, 1432, 952}},
      {{0, 0, 1440, 960}, 8, true, {0, 0, 1440, 960}},  // maximized: no band
      {{0, 0, 1440, 960}, 0, false, {0, 0, 1440, 960}},
      {{0, 0, 10, 6}, 8, false, {8, 8, 8, 8}},  // too small: empty, never reversed
  };
  for (const Case& c : cases) {
    const RECT got = view_bounds(c.client, c.band, c.maximized);
    CHECK(same(got, c.view) ||
          (std::fprintf(stderr, "view_bounds: %s\n", text_of(got).c_str()), false));
  }
}

void frame_hit_cases() {
  const RECT w{100, 50, 1100, 850};
  struct Case {
    POINT p;
    bool maximized;
    LRESULT hit;
  };
  const Case cases[] = {
      {{100, 400}, false, HTLEFT},       {{107, 400}, false, HTLEFT},
      {{108, 400}, false, HTCLIENT},     {{1099, 400}, false, HTRIGHT},
      {{1092, 400}, false, HTRIGHT},     {{1091, 400}, false, HTCLIENT},
      {{600, 50}, false, HTTOP},         {{600, 849}, false, HTBOTTOM},
      {{100, 50}, false, HTTOPLEFT},     {{1099, 50}, false, HTTOPRIGHT},
      {{100, 849}, false, HTBOTTOMLEFT}, {{1099, 849}, false, HTBOTTOMRIGHT},
      {{600, 400}, false, HTCLIENT},     {{100, 400}, true, HTCLIENT},
      {{100, 50}, true, HTCLIENT},       {{1099, 849}, true, HTCLIENT},
  };
  for (const Case& c : cases) {
    const LRESULT got = frame_hit(w, c.p, 8, c.maximized);
    CHECK(got == c.hit || (std::fprintf(stderr, "frame_hit at %ld,%ld%s: %ld, wanted %ld\n", c.p.x,
                                        c.p.y, c.maximized ? " maximized" : "",
                                        static_cast<long>(got), static_cast<long>(c.hit)),
                           false));
  }
}

// Two monitors: the primary at (0, 0) 1920 x 1080 with a taskbar along the bottom, and
// one to its right, 2560 x 1440, with its taskbar on the left.
const MonitorArea kPrimary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, {}};
const MonitorArea kRight{{1920, 0, 4480, 1440}, {1968, 0, 4480, 1440}, {}};

void monitor_cases() {
  const std::vector<RECT> monitors{kPrimary.monitor, kRight.monitor};
  struct Case {
    RECT r;
    std::size_t monitor;
  };
  const Case cases[] = {
      {{100, 100, 900, 700}, 0},     {{2000, 100, 2900, 700}, 1},
      {{1500, 100, 2100, 700}, 0},  // more on the primary
      {{1800, 100, 2600, 700}, 1},  // more on the right
      {{1912, -8, 4488, 1448}, 1},  // maximized on the right, overhanging onto the primary
      {{-8, -8, 1928, 1088}, 0},    // maximized on the primary
      {{-900, 100, -100, 700}, 0},  // off every monitor: the nearest
      {{5000, 1600, 5400, 1900}, 1},
  };
  for (const Case& c : cases) CHECK_EQ(monitor_for(c.r, monitors), c.monitor);
  CHECK_EQ(monitor_for(RECT{0, 0, 10, 10}, {}), std::size_t{0});  // none known: size()
}

void maximized_cases() {
  MonitorArea hidden_bottom = kPrimary;
  hidden_bottom.work = hidden_bottom.monitor;  // an auto-hiding taskbar takes no work area
  hidden_bottom.hidden_bars.bottom = true;
  MonitorArea hidden_left_top = kRight;
  hidden_left_top.work = hidden_left_top.monitor;
  hidden_left_top.hidden_bars.left = true;
  hidden_left_top.hidden_bars.top = true;
  struct Case {
    const char* name;
    std::vector<MonitorArea> monitors;
    RECT proposed;
    RECT client;
  };
  const Case cases[] = {
      {"primary", {kPrimary, kRight}, {-8, -8, 1928, 1088}, {0, 0, 1920, 1040}},
      // Maximized onto the right monitor (the window was on the primary): its work area.
      {"moved right", {kPrimary, kRight}, {1912, -8, 4488, 1448}, {1968, 0, 4480, 1440}},
      {"moved back", {kPrimary, kRight}, {-8, -8, 1928, 1088}, {0, 0, 1920, 1040}},
      {"hidden bar below", {hidden_bottom, kRight}, {-8, -8, 1928, 1088}, {0, 0, 1920, 1078}},
      {"hidden bars left and top",
       {kPrimary, hidden_left_top},
       {1912, -8, 4488, 1448},
       {1922, 2, 4480, 1440}},
      // The hidden bars of one monitor leave the other alone.
      {"other monitor's hidden bar",
       {kPrimary, hidden_left_top},
       {-8, -8, 1928, 1088},
       {0, 0, 1920, 1040}},
      {"no monitor", {}, {-8, -8, 1928, 1088}, {-8, -8, 1928, 1088}},
  };
  for (const Case& c : cases) {
    const RECT got = maximized_client_rect(c.proposed, c.monitors);
    CHECK(same(got, c.client) || (std::fprintf(stderr, "%s: %s, wanted %s\n", c.name,
                                               text_of(got).c_str(), text_of(c.client).c_str()),
                                  false));
  }
}

}  // namespace

int wmain() {
  view_bounds_cases();
  frame_hit_cases();
  monitor_cases();
  maximized_cases();
  return veluna::wintest::finish("win_frame_geometry_test");
}
