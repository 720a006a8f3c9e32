// The program's window under the user's hand, with the stand-in engine's own window
// over the view's bounds (it takes the pointer there, and the keyboard focus only when
// the program moves it there):
// - each edge and corner of the window, not maximized, resizes it under a real drag;
//   maximized, the view covers the whole window and no edge is left to seize;
// - keys typed right after the start, after a second start and after coming back from
//   another window reach the page;
// - the engine hears of every move of the window.
// Usage: win_window_input_test <veluna.exe> <stand-in loader dll>
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <string>

#include "check.h"
#include "input_support.h"
#include "program_support.h"

namespace fs = std::filesystem;
using namespace veluna::wintest;

namespace {

struct Run {
  fs::path dir, log;
  Started process;
  HWND window = nullptr;
  HWND view = nullptr;  // the engine's window over the view
};

Run launch(const fs::path& root, const wchar_t* name, const fs::path& exe, const fs::path& loader) {
  Run r;
  r.dir = fresh_folder(root, name);
  install_program(exe, r.dir);
  fs::copy_file(loader, r.dir / L"WebView2Loader.dll");
  r.log = r.dir / L"engine.log";
  const fs::path profile = r.dir / L"profile";
  SetEnvironmentVariableW(L"VELUNA_STAND_IN_LOG", r.log.c_str());
  SetEnvironmentVariableW(L"VELUNA_PROFILE", profile.c_str());
  r.process = start(r.dir / L"veluna.exe", L"", r.dir);
  SetEnvironmentVariableW(L"VELUNA_STAND_IN_LOG", nullptr);
  SetEnvironmentVariableW(L"VELUNA_PROFILE", nullptr);
  CHECK(r.process.ok);
  r.window = r.process.ok ? wait_window(r.process.pi.dwProcessId) : nullptr;
  CHECK(r.window != nullptr);
  if (!r.window) return r;
  CHECK(eventually([&] {
    r.view = FindWindowExW(r.window, nullptr, L"VelunaStandInView", nullptr);
    return r.view && IsWindowVisible(r.view);
  }));
  return r;
}

void end_run(Run& r) {
  if (r.window) PostMessageW(r.window, WM_CLOSE, 0, 0);
  CHECK_EQ(wait_exit(r.process, kStartWaitMs).value_or(0xFFFF), DWORD{0});
  const auto lines = lines_of(read_file(r.log));
  CHECK(!lines.empty() && lines.back() == "released all");
}

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text_of(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// The client area in screen coordinates.
RECT client_on_screen(HWND window) {
  RECT c{};
  GetClientRect(window, &c);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  return RECT{origin.x, origin.y, origin.x + c.right, origin.y + c.bottom};
}

// A press on the window's edge or corner (`fx`, `fy`: -1 left/top, 1 right/bottom, 0 the
// middle), dragged inwards by `by` pixels: the window's edges follow the pointer.
bool resize_by_drag(HWND window, int fx, int fy, int by) {
  RECT before{};
  GetWindowRect(window, &before);
  const POINT press{fx < 0   ? before.left
                    : fx > 0 ? before.right - 1
                             : (before.left + before.right) / 2,
                    fy < 0   ? before.top
                    : fy > 0 ? before.bottom - 1
                             : (before.top + before.bottom) / 2};
  RECT wanted = before;
  if (fx < 0) wanted.left += by;
  if (fx > 0) wanted.right -= by;
  if (fy < 0) wanted.top += by;
  if (fy > 0) wanted.bottom -= by;
  CHECK(pointer_at(press));
  mouse(MOUSEEVENTF_LEFTDOWN);
  const bool sizing = eventually_within(5000, [&] { return in_move_loop(window); });
  CHECK(sizing);
  const POINT end{press.x - fx * by, press.y - fy * by};
  RECT after{};
  auto followed = [&] {
    GetWindowRect(window, &after);
    return same(after, wanted);
  };
  if (sizing) {
    for (int step = 1; step <= 4; ++step)
      CHECK(pointer_at(POINT{press.x - fx * by * step / 4, press.y - fy * by * step / 4}));
    // Under wine a motion can be overtaken by the display's report of an older
    // position: the hand moves a pixel and back then.
    for (int nudge = 0; nudge < 5 && !eventually_within(2000, followed); ++nudge) {
      (void)pointer_at(POINT{end.x + 1, end.y + 1});
      (void)pointer_at(end);
    }
  }
  mouse(MOUSEEVENTF_LEFTUP);
  CHECK(eventually([&] { return !in_move_loop(window); }));
  const bool resized = sizing && eventually(followed);
  CHECK(resized);
  if (!resized)
    std::fprintf(stderr, "edge %d,%d: window %s, wanted %s\n", fx, fy, text_of(after).c_str(),
                 text_of(wanted).c_str());
  return resized;
}

void resizing(const fs::path& root, const fs::path& exe, const fs::path& loader) {
  Run r = launch(root, L"resize", exe, loader);
  if (!r.view) return end_run(r);
  // Not maximized: the engine's window leaves a band along every side of the window.
  RECT view{};
  auto band_left = [&] {
    GetWindowRect(r.view, &view);
    const RECT c = client_on_screen(r.window);
    return view.left > c.left && view.top > c.top && view.right < c.right && view.bottom < c.bottom;
  };
  CHECK(eventually(band_left));
  const int sides[][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (const auto& side : sides) {
    if (!resize_by_drag(r.window, side[0], side[1], 24)) break;
  }
  // The view follows the window.
  CHECK(eventually(band_left));

  // Maximized: no band, the view covers every pixel and no edge is the window's.
  ShowWindow(r.window, SW_MAXIMIZE);
  CHECK(eventually([&] { return IsZoomed(r.window) != FALSE; }));
  CHECK(eventually([&] {
    GetWindowRect(r.view, &view);
    return same(view, client_on_screen(r.window));
  }));
  const RECT full = client_on_screen(r.window);
  const POINT edges[] = {{full.left, full.top + 200},
                         {full.right - 1, full.top + 200},
                         {full.left + 200, full.top},
                         {full.left + 200, full.bottom - 1}};
  for (const POINT& p : edges) {
    DWORD_PTR hit = 0;
    SendMessageTimeoutW(r.window, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y), SMTO_NORMAL, 10'000, &hit);
    CHECK_EQ(hit, DWORD_PTR{HTCLIENT});
    const HWND under = WindowFromPoint(p);
    CHECK(under == r.view);
    if (under != r.view) {
      wchar_t cls[64] = {};
      GetClassNameW(under, cls, 64);
      RECT seen{};
      GetWindowRect(under, &seen);
      std::fprintf(stderr, "at %ld,%ld: a window of class %ls at %s, the view at %s\n", p.x, p.y, cls,
                   text_of(seen).c_str(), text_of(view).c_str());
    }
  }
  ShowWindow(r.window, SW_RESTORE);
  CHECK(eventually([&] { return IsZoomed(r.window) == FALSE; }));
  CHECK(eventually(band_left));
  end_run(r);
}

// Keys that a window of the test's own receives.
int g_own_keys = 0;
LRESULT CALLBACK own_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_KEYDOWN) ++g_own_keys;
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Runs the test's own messages while waiting.
template <class Pred>
bool pumping_until(Pred pred) {
  for (int i = 0; i < 400; ++i) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (pred()) return true;
    Sleep(50);
  }
  return pred();
}

// A key typed while window `main` is in front reaches the page.
bool key_reaches_page(const Run& r, WORD vk) {
  CHECK(pumping_until([&] { return GetForegroundWindow() == r.window; }));
  press_key(vk);
  const std::string line = "view-key " + std::to_string(vk);
  const bool reached = pumping_until([&] {
    for (const std::string& l : lines_of(read_file(r.log)))
      if (l == line) return true;
    return false;
  });
  CHECK(reached);
  if (!reached) std::fprintf(stderr, "key %u did not reach the page\n", vk);
  return reached;
}

void keyboard_focus(const fs::path& root, const fs::path& exe, const fs::path& loader) {
  Run r = launch(root, L"focus", exe, loader);
  if (!r.view) return end_run(r);
  // Right after the start.
  CHECK(key_reaches_page(r, 'A'));

  // After a second start, from the task bar.
  ShowWindow(r.window, SW_MINIMIZE);
  CHECK(eventually([&] { return IsIconic(r.window) != FALSE; }));
  Started second = start(r.dir / L"veluna.exe", L"", r.dir);
  CHECK(second.ok);
  CHECK_EQ(wait_exit(second, kStartWaitMs).value_or(0xFFFF), DWORD{0});
  CHECK(eventually([&] { return IsIconic(r.window) == FALSE; }));
  CHECK(key_reaches_page(r, 'B'));

  // After another window had the keyboard, and the user came back.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = own_window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VelunaTestOtherWindow";
  RegisterClassExW(&wc);
  HWND other = CreateWindowExW(0, wc.lpszClassName, L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50,
                               50, 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
  CHECK(other != nullptr);
  SetForegroundWindow(other);
  CHECK(pumping_until([&] { return GetForegroundWindow() == other; }));
  press_key('C');
  CHECK(pumping_until([&] { return g_own_keys > 0; }));
  SetForegroundWindow(r.window);
  CHECK(key_reaches_page(r, 'D'));
  DestroyWindow(other);
  end_run(r);
}

int moves_told(const Run& r) {
  int n = 0;
  for (const std::string& l : lines_of(read_file(r.log))) n += l == "parent-moved" ? 1 : 0;
  return n;
}

void moves(const fs::path& root, const fs::path& exe, const fs::path& loader) {
  Run r = launch(root, L"moves", exe, loader);
  if (!r.view) return end_run(r);
  for (int i = 1; i <= 3; ++i) {
    const int before = moves_told(r);
    RECT w{};
    GetWindowRect(r.window, &w);
    SetWindowPos(r.window, nullptr, w.left + 13 * i, w.top + 7 * i, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    CHECK(eventually([&] { return moves_told(r) > before; }));
  }
  end_run(r);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: win_window_input_test <veluna.exe> <loader dll>\n");
    return 2;
  }
  const fs::path exe = argv[1], loader = argv[2];
  const TempRoot temp_root(L"veluna-window-input-test");
  const fs::path state = window_state_file();
  std::error_code ec;
  fs::remove(state, ec);
  resizing(temp_root.path(), exe, loader);
  keyboard_focus(temp_root.path(), exe, loader);
  moves(temp_root.path(), exe, loader);
  fs::remove(state, ec);  // the sizes left here are no other test's start
  return veluna::wintest::finish("win_window_input_test");
}
