// The program's window on Win32. Without decorations it is a frameless window that
// keeps the thick frame's behaviour (resizing at the edges, snapping, the minimize and
// maximize animations) while its client area covers the whole window. Sizes follow
// the monitor's DPI (the executable declares per-monitor awareness).
#include <windows.h>
// After windows.h:
#include <dwmapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "platform/windows/frame_geometry_win.h"
#include "platform/windows/win_shell.h"
#include "platform/windows/win_text.h"

namespace veluna::win {

namespace {

constexpr wchar_t kWindowClass[] = L"VelunaWindow";
// DWMWA_SYSTEMBACKDROP_TYPE and DWMSBT_MAINWINDOW (Windows 11 22H2 and later).
constexpr DWORD kBackdropAttribute = 38;
constexpr DWORD kBackdropMica = 2;
constexpr double kBaseDpi = 96.0;

const Error kClosed{"the window is closed"};

UINT window_dpi(HWND hwnd) {
  UINT dpi = GetDpiForWindow(hwnd);
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

UINT monitor_dpi(HMONITOR monitor) {
  UINT x = 0, y = 0;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0)
    return USER_DEFAULT_SCREEN_DPI;
  return x;
}

std::uint32_t scaled(double logical, UINT dpi) {
  return static_cast<std::uint32_t>(std::lround(std::max(0.0, logical) * dpi / kBaseDpi));
}

PhysicalRect rect_of(const RECT& r) {
  return PhysicalRect{
      PhysicalPosition{r.left, r.top},
      PhysicalSize{static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left)),
                   static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top))}};
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* out = reinterpret_cast<std::vector<Monitor>*>(data);
  if (auto m = monitor_record(monitor)) out->push_back(std::move(*m));
  return TRUE;
}

bool is_frameless(const WindowOptions& o) { return !o.decorations; }

DWORD style_for(const WindowOptions& o) {
  if (is_frameless(o))
    return WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU;
  return WS_OVERLAPPEDWINDOW;
}

// The whole window's rectangle for a client area of `inner` at `dpi`.
SIZE frame_for(const WindowOptions& o, PhysicalSize inner, UINT dpi) {
  RECT r{0, 0, static_cast<LONG>(inner.width), static_cast<LONG>(inner.height)};
  if (!is_frameless(o)) AdjustWindowRectExForDpi(&r, style_for(o), FALSE, WS_EX_APPWINDOW, dpi);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// The band along a frameless window's sides where its edges can be seized.
int resize_band(HWND hwnd) {
  const UINT dpi = window_dpi(hwnd);
  return GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi) +
         GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

// The edges of `monitor` where an auto-hiding taskbar (or another auto-hiding bar) waits.
HiddenBarEdges hidden_bars_on(const RECT& monitor) {
  HiddenBarEdges edges;
  APPBARDATA state{};
  state.cbSize = sizeof state;
  if (!(SHAppBarMessage(ABM_GETSTATE, &state) & ABS_AUTOHIDE)) return edges;
  auto waits_on = [&](UINT edge) {
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    bar.uEdge = edge;
    bar.rc = monitor;
    return SHAppBarMessage(ABM_GETAUTOHIDEBAREX, &bar) != 0;
  };
  edges.left = waits_on(ABE_LEFT);
  edges.top = waits_on(ABE_TOP);
  edges.right = waits_on(ABE_RIGHT);
  edges.bottom = waits_on(ABE_BOTTOM);
  return edges;
}

BOOL CALLBACK collect_area(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) {
    reinterpret_cast<std::vector<MonitorArea>*>(data)->push_back(
        MonitorArea{info.rcMonitor, info.rcWork, hidden_bars_on(info.rcMonitor)});
  }
  return TRUE;
}

}  // namespace

std::optional<Monitor> monitor_record(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  Monitor m;
  m.name = narrow_lossy(info.szDevice);
  m.rect = rect_of(info.rcMonitor);
  m.work_area = rect_of(info.rcWork);
  m.scale_factor = monitor_dpi(monitor) / kBaseDpi;
  return m;
}

std::vector<Monitor> list_monitors() {
  std::vector<Monitor> out;
  EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&out));
  return out;
}

template <class F>
auto WinWindow::on_window(F&& fn) const -> decltype(fn()) {
  using R = decltype(fn());
  return run_on_event_loop([&]() -> R {
    if (!hwnd_) return kClosed;
    return fn();
  });
}

WinWindow::WinWindow(WinApp& app, WindowOptions options)
    : app_(&app), options_(std::move(options)) {}

WinWindow::~WinWindow() {
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

Result<std::shared_ptr<WinWindow>> WinWindow::create(WinApp& app, WindowOptions options) {
  std::shared_ptr<WinWindow> w(new WinWindow(app, std::move(options)));
  if (auto s = w->build(); !s) return std::move(s).error();
  return w;
}

Status WinWindow::build() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hIcon = app_->icon();
  wc.hIconSm = app_->icon();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return Error{"the window class could not be registered: " + last_error_text()};

  // Placed on the primary monitor, at its DPI.
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  const UINT dpi = monitor_dpi(monitor);
  const PhysicalSize inner{scaled(options_.inner_size.width, dpi),
                           scaled(options_.inner_size.height, dpi)};
  const SIZE frame = frame_for(options_, inner, dpi);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (options_.centered) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
      const RECT& work = info.rcWork;
      x = work.left + ((work.right - work.left) - frame.cx) / 2;
      y = work.top + ((work.bottom - work.top) - frame.cy) / 2;
    }
  }
  const std::wstring title = widen(options_.title);
  hwnd_ = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, title.c_str(), style_for(options_), x, y,
                          frame.cx, frame.cy, nullptr, nullptr, instance, this);
  if (!hwnd_) return Error{"the window could not be created: " + last_error_text()};

  // The frameless frame is recomputed now that the window procedure knows the window.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (options_.transparent) {
    // The page's transparent pixels show what lies behind the client area: the backdrop.
    MARGINS glass{-1, -1, -1, -1};
    (void)DwmExtendFrameIntoClientArea(hwnd_, &glass);
  }
  if (std::find(options_.backdrop_effects.begin(), options_.backdrop_effects.end(), "mica") !=
      options_.backdrop_effects.end()) {
    // Systems before Windows 11 22H2 refuse the attribute: no backdrop then.
    (void)DwmSetWindowAttribute(hwnd_, kBackdropAttribute, &kBackdropMica, sizeof kBackdropMica);
  }
  if (app_->loader().module) {
    auto view = WinWebView::start(*app_, hwnd_, options_);
    if (!view) return std::move(view).error();  // the window goes with this object
    webview_ = std::move(view).value();
    webview_->place(view_rect());
  }
  if (options_.visible) ShowWindow(hwnd_, SW_SHOW);
  return {};
}

LRESULT CALLBACK WinWindow::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<WinWindow*>(create->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<WinWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wparam, lparam);
  return self->handle(msg, wparam, lparam);
}

LRESULT WinWindow::handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = hwnd_;
  switch (msg) {
    case WM_NCCALCSIZE:
      if (is_frameless(options_) && wparam) {
        // No non-client area: the client covers the window. Maximized, the client area
        // keeps to the work area of the monitor that the proposed rectangle lies on
        // (the window may be maximized onto another monitor than the one it was on).
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        if (IsZoomed(hwnd)) {
          std::vector<MonitorArea> monitors;
          EnumDisplayMonitors(nullptr, nullptr, collect_area, reinterpret_cast<LPARAM>(&monitors));
          params->rgrc[0] = maximized_client_rect(params->rgrc[0], monitors);
        }
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (is_frameless(options_)) {
        // Only the band that the view leaves free reaches this window.
        RECT r;
        GetWindowRect(hwnd, &r);
        return frame_hit(r, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}, resize_band(hwnd),
                         IsZoomed(hwnd) != FALSE);
      }
      break;
    case WM_GETMINMAXINFO:
      if (options_.min_inner_size) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const UINT dpi = window_dpi(hwnd);
        const SIZE min = frame_for(options_,
                                   PhysicalSize{scaled(options_.min_inner_size->width, dpi),
                                                scaled(options_.min_inner_size->height, dpi)},
                                   dpi);
        info->ptMinTrackSize = POINT{min.cx, min.cy};
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      const auto* r = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ERASEBKGND:
      if (options_.transparent) return 1;
      break;
    case WM_PAINT:
      if (options_.transparent) {
        // Black is fully transparent over the extended frame.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EndPaint(hwnd, &ps);
        return 0;
      }
      break;
    case WM_MOVE:
      if (webview_) webview_->parent_moved();
      app_->window_event(*this, WindowEvent::Kind::Moved);
      return 0;
    case WM_SIZE: {
      if (webview_) webview_->place(view_rect());
      app_->window_event(*this, WindowEvent::Kind::Resized);
      const bool maximized = wparam == SIZE_MAXIMIZED, minimized = wparam == SIZE_MINIMIZED;
      if (maximized != last_maximized_ || minimized != last_minimized_) {
        last_maximized_ = maximized;
        last_minimized_ = minimized;
        app_->window_event(*this, WindowEvent::Kind::StateChanged);
      }
      return 0;
    }
    case WM_ACTIVATE: {
      if (LOWORD(wparam) != WA_INACTIVE) app_->window_event(*this, WindowEvent::Kind::Focused);
      // The system gives the keyboard focus to this window itself; the page is where
      // the user types.
      const LRESULT result = DefWindowProcW(hwnd, msg, wparam, lparam);
      if (webview_ && LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam)) webview_->focus();
      return result;
    }
    case WM_SETFOCUS:
      if (webview_) webview_->focus();
      return 0;
    case WM_CLOSE: {
      auto keep = shared_from_this();
      app_->window_closing(*this);
      DestroyWindow(hwnd);
      return 0;
    }
    case WM_ENDSESSION:
      // The session ends (log-off, shut-down): the process may end as soon as this
      // returns, without a close, so the facilities save now as at the exit.
      if (wparam) app_->session_ending();
      return 0;
    case WM_DESTROY: {
      auto keep = shared_from_this();
      webview_.reset();  // the engine's view goes with its parent
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      app_->window_destroyed(*this);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

RECT WinWindow::view_rect() const {
  RECT client{};
  GetClientRect(hwnd_, &client);
  return view_bounds(client, is_frameless(options_) ? resize_band(hwnd_) : 0,
                     IsZoomed(hwnd_) != FALSE);
}

Status WinWindow::show() {
  return on_window([&]() -> Status {
    ShowWindow(hwnd_, maximize_on_show_ ? SW_SHOWMAXIMIZED : SW_SHOW);
    maximize_on_show_ = false;
    return {};
  });
}

Status WinWindow::set_focus() {
  return on_window([&]() -> Status {
    // The system lets a process take the foreground only in some cases (a second
    // start's hand-over allows it); the window is still activated within the process.
    SetForegroundWindow(hwnd_);
    SetActiveWindow(hwnd_);
    SetFocus(hwnd_);
    if (webview_) webview_->focus();  // also when the window had the focus already
    return {};
  });
}

Status WinWindow::unminimize() {
  return on_window([&]() -> Status {
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    return {};
  });
}

Status WinWindow::minimize() {
  return on_window([&]() -> Status {
    ShowWindow(hwnd_, SW_MINIMIZE);
    return {};
  });
}

Status WinWindow::maximize() {
  return on_window([&]() -> Status {
    // Maximizing shows a window: a hidden one is maximized when it is shown.
    if (!IsWindowVisible(hwnd_)) {
      maximize_on_show_ = true;
      return {};
    }
    ShowWindow(hwnd_, SW_MAXIMIZE);
    return {};
  });
}

Status WinWindow::unmaximize() {
  return on_window([&]() -> Status {
    maximize_on_show_ = false;
    if (IsZoomed(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    return {};
  });
}

Status WinWindow::toggle_maximize() {
  return on_window([&]() -> Status {
    if (!IsWindowVisible(hwnd_)) {
      maximize_on_show_ = !maximize_on_show_;
      return {};
    }
    ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
    return {};
  });
}

Status WinWindow::close() {
  return on_window([&]() -> Status {
    // As the close box does: the closing window tells the facilities, then goes.
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    return {};
  });
}

Status WinWindow::start_dragging() {
  return on_window([&]() -> Status {
    // The press went to the engine's window, whose input this thread may never see:
    // ask for the button's own state (the primary button is the right one when the
    // buttons are swapped).
    const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if (!(GetAsyncKeyState(primary) & 0x8000)) return Error{"the primary button is not held"};
    // The system's move loop takes over, as if the press had been on a title bar, from
    // where the pointer is now. Posted: the page's call returns before the move ends.
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION,
                 MAKELPARAM(static_cast<short>(cursor.x), static_cast<short>(cursor.y)));
    return {};
  });
}

Status WinWindow::set_size(PhysicalSize inner) {
  return on_window([&]() -> Status {
    const SIZE frame = frame_for(options_, inner, window_dpi(hwnd_));
    if (!SetWindowPos(hwnd_, nullptr, 0, 0, frame.cx, frame.cy,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
      return Error{last_error_text()};
    return {};
  });
}

Status WinWindow::set_position(PhysicalPosition frame) {
  return on_window([&]() -> Status {
    if (!SetWindowPos(hwnd_, nullptr, frame.x, frame.y, 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
      return Error{last_error_text()};
    return {};
  });
}

Result<bool> WinWindow::is_maximized() const {
  return on_window([&]() -> Result<bool> {
    return IsZoomed(hwnd_) != FALSE || (maximize_on_show_ && !IsWindowVisible(hwnd_));
  });
}

Result<bool> WinWindow::is_minimized() const {
  return on_window([&]() -> Result<bool> { return IsIconic(hwnd_) != FALSE; });
}

Result<bool> WinWindow::is_visible() const {
  return on_window([&]() -> Result<bool> { return IsWindowVisible(hwnd_) != FALSE; });
}

Result<bool> WinWindow::is_decorated() const {
  return on_window([&]() -> Result<bool> {
    return (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
  });
}

Result<PhysicalPosition> WinWindow::outer_position() const {
  return on_window([&]() -> Result<PhysicalPosition> {
    RECT r;
    if (!GetWindowRect(hwnd_, &r)) return Error{last_error_text()};
    return PhysicalPosition{r.left, r.top};
  });
}

Result<PhysicalSize> WinWindow::outer_size() const {
  return on_window([&]() -> Result<PhysicalSize> {
    RECT r;
    if (!GetWindowRect(hwnd_, &r)) return Error{last_error_text()};
    return rect_of(r).size;
  });
}

Result<PhysicalSize> WinWindow::inner_size() const {
  return on_window([&]() -> Result<PhysicalSize> {
    RECT r;
    if (!GetClientRect(hwnd_, &r)) return Error{last_error_text()};
    return rect_of(r).size;
  });
}

Result<double> WinWindow::scale_factor() const {
  return on_window([&]() -> Result<double> { return window_dpi(hwnd_) / kBaseDpi; });
}

Result<std::optional<Monitor>> WinWindow::current_monitor() const {
  return on_window([&]() -> Result<std::optional<Monitor>> {
    return monitor_record(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONULL));
  });
}

Result<std::optional<Monitor>> WinWindow::primary_monitor() const {
  return on_window([&]() -> Result<std::optional<Monitor>> {
    return monitor_record(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  });
}

Result<std::vector<Monitor>> WinWindow::available_monitors() const {
  return on_window([&]() -> Result<std::vector<Monitor>> { return list_monitors(); });
}

Status WinWindow::webview_load_url(std::string_view url) {
  return on_window([&]() -> Status {
    if (!webview_) return Error{"this window has no web view"};
    return webview_->navigate(url);
  });
}

Status WinWindow::webview_eval_script(std::string_view script) {
  return on_window([&]() -> Status {
    if (!webview_) return Error{"this window has no web view"};
    return webview_->execute_script(script);
  });
}

}  // namespace veluna::win
