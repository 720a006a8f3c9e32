/*
 * Builds window main and brings it up when the event loop starts. The start address comes from
 * VELUNA_URL only when it passes is_app_url, else from the default. The options create the window
 * hidden and undecorated, with the chrome script and three hooks. setup_main_window_with then
 * restores the saved state, pulls the frame into the monitor's work area, shows and focuses the
 * window, and starts the update task. Because the window is created hidden, the restored and
 * corrected geometry is in place before it first appears.
 */
#include "window/main_window.h"

#include <algorithm>
#include <cassert>
#include <filesystem>

#include "base/url.h"
#include "base/utf8.h"
#include "config/access.h"
#include "downloads/downloads.h"
#include "platform/folders.h"
#include "updates/update_task.h"
#include "veluna/deployment.h"
#include "window/chrome_script.h"
#include "window/navigation.h"
#include "window/window_state.h"

namespace veluna {

const std::string DEFAULT_START_URL = "https://" + std::string(APP_HOST) + "/desktop";

Result<std::string> choose_start_url() {
  std::optional<std::string> candidate;
  if (auto text = env_read(START_URL_VARIABLE)) {
    if (auto url = parse_url(*text); url && is_app_url(*url)) candidate = url->href;
  }
  // The default is parsed even when VELUNA_URL gives a valid address, so a default that does not
  // parse fails the start either way.
  auto fallback = parse_url(DEFAULT_START_URL);
  if (!fallback) return std::move(fallback).error();
  return candidate ? *candidate : fallback->href;
}

WindowOptions main_window_options(App& app, std::string start_url) {
  WindowOptions o;
  o.label = std::string(MAIN_WINDOW_LABEL);
  o.start_url = std::move(start_url);
  if (auto profile = env_read(PROFILE_VARIABLE)) o.data_folder = path_from_utf8(*profile);
  o.title = std::string(MAIN_WINDOW_TITLE);
  o.transparent = true;
  o.decorations = false;
  o.backdrop_effects = {std::string(MAIN_WINDOW_BACKDROP)};
  o.main_frame_scripts = {CHROME_SCRIPT};
  o.inner_size = MAIN_WINDOW_SIZE;
  o.min_inner_size = MAIN_WINDOW_MIN_SIZE;
  o.visible = false;
  o.centered = true;
  o.native_drag_drop = false;
  // Each hook captures its own handle from shell_clone_app_handle rather than the App reference
  // passed in.
  o.on_navigation = [handle = shell_clone_app_handle(app)](const Url& url) {
    return guard_navigation(*handle, url);
  };
  o.on_new_window = [handle = shell_clone_app_handle(app)](const Url& url,
                                                           const WindowFeatures& features) {
    return route_new_window(*handle, url, features);
  };
  o.on_download = [handle = shell_clone_app_handle(app)](Window& webview, DownloadEvent& event) {
    return handle_download_event(*handle, webview, event);
  };
  return o;
}

namespace {

// Works in 64 bits so the upper bound ax + (width - nw) cannot overflow before clamping.
std::int32_t clamp_signed(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

}  // namespace

ScreenCorrection fit_into_work_area(PhysicalPosition pos, PhysicalSize size,
                                    const PhysicalRect& work) {
  // nw and nh never exceed the work area, so work.size.width - nw cannot wrap. Example: work area
  // (0,0) 1920x1040 and frame at (1500,-20) sized 800x600: the size stays, x clamps into [0,1120]
  // to 1120 and y into [0,440] to 0, giving only a new position.
  const std::uint32_t nw = std::min(size.width, work.size.width);
  const std::uint32_t nh = std::min(size.height, work.size.height);
  const std::int64_t ax = work.position.x, ay = work.position.y;
  const std::int32_t nx = clamp_signed(pos.x, ax, ax + (work.size.width - nw));
  const std::int32_t ny = clamp_signed(pos.y, ay, ay + (work.size.height - nh));
  ScreenCorrection c;
  if (size.width > work.size.width || size.height > work.size.height) c.size = PhysicalSize{nw, nh};
  if (nx != pos.x || ny != pos.y) c.position = PhysicalPosition{nx, ny};
  return c;
}

void keep_window_on_screen(Window& window) {
  // A maximized window is placed by the window system, so it is left alone; a failed query counts
  // as not maximized.
  if (auto maximized = window.is_maximized(); maximized && *maximized) return;
  std::optional<Monitor> monitor;
  if (auto current = window.current_monitor(); current && *current) monitor = *current;
  if (!monitor) {
    if (auto primary = window.primary_monitor(); primary && *primary) monitor = *primary;
  }
  if (!monitor) return;
  auto position = window.outer_position();
  if (!position) return;
  auto size = window.outer_size();
  if (!size) return;
  ScreenCorrection c = fit_into_work_area(*position, *size, monitor->work_area);
  // Shrinks before moving, since the corrected position was computed for the corrected size.
  if (c.size) (void)window.set_size(*c.size);
  if (c.position) (void)window.set_position(*c.position);
}

Status setup_main_window(App& app) { return setup_main_window_with(app, MainWindowSetupSteps{}); }

Status setup_main_window_with(App& app, const MainWindowSetupSteps& steps) {
  assert(on_event_loop_thread());
  restore_download_folder(app);

  auto start_url = choose_start_url();
  if (!start_url) return std::move(start_url).error();

  auto created = app.create_webview_window(main_window_options(app, std::move(start_url).value()));
  if (!created) return std::move(created).error();
  std::shared_ptr<Window> window = std::move(created).value();

  (void)winstate_apply_saved(app, *window, TRACKED_WINDOW_STATE);
  keep_window_on_screen(*window);
  (void)window->show();
  (void)window->set_focus();

  // The update task starts last, on the asynchronous run time with an application
  // handle of its own; nothing waits for it. A run time that cannot start it only
  // costs this start its update check.
  (void)(steps.start_update_task ? steps.start_update_task(app) : start_update_task(app));

  return {};
}

}  // namespace veluna
