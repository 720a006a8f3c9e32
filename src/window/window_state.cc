/*
 * Saves and restores window geometry per window label. WindowStateStore loads its records from a
 * file in the config folder at setup. It restores a window's saved place, size and maximized state
 * through apply_saved, follows move, resize and state-change events into the records, refreshes
 * them from the live windows on close and at exit, and writes them back through store_all.
 * records_ is guarded by store_lock_, and seen_, the last geometry observed per window, by
 * seen_lock_; this file never holds both at once. restore_lock_ serialises restores, and
 * restoring_, set only while one runs, keeps the restore's own moves and resizes out of the
 * records.
 */
#include "window/window_state.h"

#include <cassert>
#include <system_error>

#include "base/utf8.h"
#include "config/context.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "platform/os_error.h"

namespace veluna {
namespace {

// How many position reports after a restore may still be the window system placing
// the window (X11 reports the frame at the origin first, then where it was put).
constexpr int kSettlingReports = 4;

// Sets the flag for the lifetime of the guard.
class FlagGuard {
 public:
  // The flag drops back to false when the guard leaves scope, including after an early return from
  // the restore lambda.
  explicit FlagGuard(std::atomic<bool>& flag) : flag_(flag) { flag_.store(true); }
  ~FlagGuard() { flag_.store(false); }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  std::atomic<bool>& flag_;
};

// Fails when the config folder for the application identifier cannot be found; setup then starts
// with no records.
Result<std::filesystem::path> state_file_path(App& app, std::string_view file_name) {
  auto folder = shell_config_folder(app.context().config.identifier);
  if (!folder) return folder.error();
  return *folder / std::string(file_name);
}

}  // namespace

WindowStateSettings winstate_plugin_config() {
  WindowStateSettings s;
  s.flags = TRACKED_WINDOW_STATE;
  // on_window_created skips restoring window main; setup_main_window_with restores it itself right
  // after creation, before the first show.
  s.skip_restore.insert(std::string(MAIN_WINDOW_LABEL));
  return s;
}

std::unique_ptr<WindowStateStore> winstate_plugin(WindowStateSettings settings) {
  return std::make_unique<WindowStateStore>(std::move(settings));
}

WindowStateStore::WindowStateStore(WindowStateSettings settings) : settings_(std::move(settings)) {}

Status WindowStateStore::setup(App& app) {
  auto path = state_file_path(app, settings_.file_name);
  if (path) load_file(*path);
  return {};
}

void WindowStateStore::load_file(const std::filesystem::path& path) {
  auto records = read_window_state_file(path);
  std::lock_guard lock(store_lock_);
  records_ = std::move(records);
}

WindowStateRecords WindowStateStore::records() const {
  std::lock_guard lock(store_lock_);
  return records_;
}

// Denied labels are neither restored nor tracked. try_emplace gives every other window a record,
// which store_all_here needs because it only refreshes windows that already have one. A
// maximized_by_restore flag from an earlier restore is carried into the fresh seen entry.
void WindowStateStore::on_window_created(App&, Window& window) {
  assert(on_event_loop_thread());
  const std::string& label = window.label();
  if (settings_.deny.count(label)) return;
  if (!settings_.skip_restore.count(label)) (void)apply_saved(window, settings_.flags);
  {
    std::lock_guard lock(store_lock_);
    records_.try_emplace(label);
  }
  bool restored_maximized = false;
  {
    std::lock_guard lock(seen_lock_);
    auto it = seen_.find(label);
    restored_maximized = it != seen_.end() && it->second.maximized_by_restore;
  }
  note_geometry(window, restored_maximized);
}

// Replaces the window's seen entry wholesale, so any settling mark or recorded_maximized it held
// is dropped.
void WindowStateStore::note_geometry(Window& window, bool maximized_by_restore) {
  Seen seen;
  if (auto p = window.outer_position()) seen.position = *p;
  if (auto s = window.inner_size()) seen.inner_size = *s;
  seen.maximized_by_restore = maximized_by_restore;
  std::lock_guard lock(seen_lock_);
  seen_[window.label()] = seen;
}

void WindowStateStore::on_window_event(App&, Window& window, const WindowEvent& event) {
  assert(on_event_loop_thread());
  {
    std::lock_guard lock(seen_lock_);
    if (!seen_.count(window.label())) return;  // not tracked
  }
  switch (event.kind) {
    case WindowEvent::Kind::Moved:
      track_move(window);
      break;
    case WindowEvent::Kind::Resized:
      track_resize(window);
      break;
    case WindowEvent::Kind::StateChanged:
      track_state(window);
      break;
    // A close refreshes the record from the live window while it can still be queried; in this
    // file the state file is written only by store_all.
    case WindowEvent::Kind::CloseRequested: {
      std::lock_guard lock(store_lock_);
      (void)refresh_locked(window, settings_.flags);
      break;
    }
    default:
      break;
  }
}

// Records the outer position as x/y, first moving the old x/y into prev_x/prev_y as the place to
// return to after an un-maximize.
void WindowStateStore::track_move(Window& window) {
  auto position = window.outer_position();
  if (!position) return;
  const bool maximized = window.is_maximized().value_or(false);
  // Nothing but the program moves a window that is not shown (the keep-on-screen
  // correction, a restore): such a move is real, and it is where the window system
  // will place the window when it is shown.
  const bool hidden = !window.is_visible().value_or(true);
  {
    std::lock_guard lock(seen_lock_);
    Seen& seen = seen_[window.label()];
    // A hidden move outside a restore marks a new settling point, then falls through and is
    // recorded.
    if (hidden) {
      if (!restoring_.load() && !seen.maximized_by_restore) {
        seen.settling_at = *position;
        seen.settling_reports = 0;
      }
    } else if (seen.settling_at) {
      // Example: restored to (200,100) while shown, X11 reports (0,0) then (200,100): the first
      // report is counted, the second matches and ends settling, and neither is written to the
      // record. Without a match, the fourth report ends it.
      if (*position == *seen.settling_at || ++seen.settling_reports >= kSettlingReports)
        seen.settling_at.reset();
      seen.position = *position;
      return;
    }
    if (seen.position == *position) return;  // no move
    seen.position = *position;
    // The window manager placing a window that the restore maximized: the record
    // already holds the place it returns to.
    if (seen.maximized_by_restore && maximized) return;
  }
  if (!has_any(settings_.flags, WindowStateFlags::position) || restoring_.load()) return;
  if (window.is_minimized().value_or(false)) return;
  // Example: normal at (100,100), a maximize moves it to (0,0), so prev becomes (100,100). A
  // further maximized move to (1920,0) keeps prev at (100,100), since recorded_maximized is
  // already set.
  bool keep_return_place;
  {
    std::lock_guard lock(seen_lock_);
    Seen& seen = seen_[window.label()];
    keep_return_place = maximized && seen.recorded_maximized;
    seen.recorded_maximized = maximized;
  }
  std::lock_guard lock(store_lock_);
  SavedWindowState& r = records_[window.label()];
  if (!keep_return_place) {
    r.prev_x = r.x;
    r.prev_y = r.y;
  }
  r.x = position->x;
  r.y = position->y;
}

void WindowStateStore::track_resize(Window& window) {
  auto size = window.inner_size();
  if (!size) return;
  {
    std::lock_guard lock(seen_lock_);
    Seen& seen = seen_[window.label()];
    if (seen.inner_size == *size) return;
    seen.inner_size = *size;
  }
  if (!has_any(settings_.flags, WindowStateFlags::size) || restoring_.load()) return;
  // Sizes reported while minimized or maximized are not recorded, so the record keeps the normal
  // size to return to.
  if (window.is_minimized().value_or(false)) return;
  if (window.is_maximized().value_or(false)) return;
  std::lock_guard lock(store_lock_);
  SavedWindowState& r = records_[window.label()];
  r.width = size->width;
  r.height = size->height;
}

void WindowStateStore::track_state(Window& window) {
  const bool maximized = window.is_maximized().value_or(false);
  std::optional<PhysicalPosition> maximized_at;
  {
    std::lock_guard lock(seen_lock_);
    Seen& seen = seen_[window.label()];
    // A window manager may report other state changes before it maximizes the window:
    // only an un-maximize after the maximize ends the restore's hold on the place.
    if (maximized)
      seen.seen_maximized = true;
    else if (seen.seen_maximized)
      seen.maximized_by_restore = false;
    // Maximized while the window system was still placing the window: the record holds
    // the place the program put it, which is where it returns to, and the reports held
    // back may have included the maximize's own move.
    if (maximized && seen.settling_at && !seen.maximized_by_restore) {
      seen.settling_at.reset();
      if (seen.position) maximized_at = seen.position;
    }
  }
  if (!maximized_at) return;
  if (!has_any(settings_.flags, WindowStateFlags::position) || restoring_.load()) return;
  {
    std::lock_guard lock(store_lock_);
    SavedWindowState& r = records_[window.label()];
    if (r.x == maximized_at->x && r.y == maximized_at->y) return;  // not moved yet
    r.prev_x = r.x;
    r.prev_y = r.y;
    r.x = maximized_at->x;
    r.y = maximized_at->y;
  }
  std::lock_guard lock(seen_lock_);
  // Marks the record as holding the maximized place, so later maximized moves in track_move keep
  // prev_x/prev_y.
  seen_[window.label()].recorded_maximized = true;
}

void WindowStateStore::on_exit(App& app) { (void)store_all(app, settings_.flags); }

// Expects the caller to hold store_lock_. Size and position are read only when the window is
// neither maximized nor minimized, which keeps the normal geometry, and a zero width or height is
// not stored. A failed query returns early, leaving the fields already set changed.
Status WindowStateStore::refresh_locked(Window& w, WindowStateFlags f) {
  using F = WindowStateFlags;
  SavedWindowState& r = records_[w.label()];
  bool maximized = false;
  if (has_any(f, F::size | F::position | F::maximized)) {
    auto q = w.is_maximized();
    if (!q) return q.error();
    maximized = *q;
  }
  bool minimized = false;
  if (has_any(f, F::size | F::position)) {
    auto q = w.is_minimized();
    if (!q) return q.error();
    minimized = *q;
  }
  if (has_any(f, F::maximized)) r.maximized = maximized;
  if (has_any(f, F::fullscreen | F::decorations | F::visible)) {
    // The window interface has no full-screen state; `fullscreen` keeps its value.
    auto decorated = w.is_decorated();
    if (!decorated) return decorated.error();
    r.decorated = *decorated;
    auto visible = w.is_visible();
    if (!visible) return visible.error();
    r.visible = *visible;
  }
  if (has_any(f, F::size) && !maximized && !minimized) {
    auto size = w.inner_size();
    if (!size) return size.error();
    if (size->width != 0 && size->height != 0) {
      r.width = size->width;
      r.height = size->height;
    }
  }
  if (has_any(f, F::position) && !maximized && !minimized) {
    auto position = w.outer_position();
    if (!position) return position.error();
    r.x = position->x;
    r.y = position->y;
  }
  return {};
}

// Tests the four corners of the saved frame against the monitor's half-open rectangle, in 64 bits.
// Example: monitor (0,0) 1920x1080 and frame x=1900, y=1060, 800x600: the top-left corner is
// inside, so true. A frame at x=-900 with width 800 ends at -100, so every corner lies left of the
// monitor.
bool winstate_corner_on_monitor(const SavedWindowState& r, const Monitor& m) {
  const std::int64_t left = m.rect.position.x, top = m.rect.position.y;
  const std::int64_t right = left + m.rect.size.width, bottom = top + m.rect.size.height;
  const std::int64_t x0 = r.x, y0 = r.y;
  const std::int64_t x1 = x0 + r.width, y1 = y0 + r.height;
  auto inside = [&](std::int64_t cx, std::int64_t cy) {
    return left <= cx && cx < right && top <= cy && cy < bottom;
  };
  return inside(x0, y0) || inside(x1, y0) || inside(x0, y1) || inside(x1, y1);
}

Status WindowStateStore::apply_saved(Window& w, WindowStateFlags f) {
  using F = WindowStateFlags;
  Status result;
  bool maximized_by_restore = false;
  std::optional<PhysicalPosition> placed_at;
  {
    std::lock_guard restore(restore_lock_);
    FlagGuard restoring(restoring_);
    std::lock_guard lock(store_lock_);
    result = [&]() -> Status {
      auto it = records_.find(w.label());
      // No record, or a default one: the window's current geometry becomes its record and nothing
      // is moved.
      if (it == records_.end() || it->second.is_default()) {
        SavedWindowState r;
        if (has_any(f, F::size)) {
          auto size = w.inner_size();
          if (!size) return size.error();
          r.width = size->width;
          r.height = size->height;
        }
        if (has_any(f, F::position)) {
          auto position = w.outer_position();
          if (!position) return position.error();
          r.x = position->x;
          r.y = position->y;
        }
        if (has_any(f, F::maximized)) {
          auto maximized = w.is_maximized();
          if (!maximized) return maximized.error();
          r.maximized = *maximized;
        }
        if (has_any(f, F::visible)) {
          auto visible = w.is_visible();
          if (!visible) return visible.error();
          r.visible = *visible;
        }
        if (has_any(f, F::decorations)) {
          auto decorated = w.is_decorated();
          if (!decorated) return decorated.error();
          r.decorated = *decorated;
        }
        // No full-screen query in the window interface: `fullscreen` stays false.
        records_[w.label()] = r;
        if (has_any(f, F::visible) && r.visible) {
          if (auto s = w.show(); !s) return s;
          if (auto s = w.set_focus(); !s) return s;
        }
        return {};
      }
      const SavedWindowState r = it->second;
      // Decorations and full screen cannot be set through the window interface; the
      // program never asks for them.
      if (has_any(f, F::position)) {
        // Without a corner on any monitor the window keeps the position it was created with. A
        // maximized record moves it to prev_x/prev_y so an un-maximize returns there, then sets
        // the size and maximizes.
        auto monitors = w.available_monitors();
        if (!monitors) return monitors.error();
        for (const Monitor& m : *monitors) {
          if (!winstate_corner_on_monitor(r, m)) continue;
          const PhysicalPosition target =
              r.maximized ? PhysicalPosition{r.prev_x, r.prev_y} : PhysicalPosition{r.x, r.y};
          if (auto s = w.set_position(target); !s) return s;
          // Only a non-maximized placement is watched for settling; a maximized one is covered by
          // maximized_by_restore.
          if (!r.maximized) placed_at = target;
        }
      }
      if (has_any(f, F::size)) {
        if (auto s = w.set_size(PhysicalSize{r.width, r.height}); !s) return s;
      }
      if (has_any(f, F::maximized) && r.maximized) {
        maximized_by_restore = true;
        if (auto s = w.maximize(); !s) return s;
      }
      if (has_any(f, F::visible) && r.visible) {
        if (auto s = w.show(); !s) return s;
        if (auto s = w.set_focus(); !s) return s;
      }
      return {};
    }();
  }
  // What the window reports from now on, without the restore's own changes.
  bool tracked;
  {
    std::lock_guard lock(seen_lock_);
    tracked = seen_.count(w.label()) != 0;
  }
  // Rebases seen_ on the restored geometry so the restore's own reports are not taken as user
  // moves; a maximize by restore creates the entry even for an untracked window.
  if (tracked || maximized_by_restore) note_geometry(w, maximized_by_restore);
  if (placed_at) {
    std::lock_guard lock(seen_lock_);
    auto it = seen_.find(w.label());
    if (it != seen_.end()) {
      // Set only when the window already has a seen entry.
      it->second.settling_at = placed_at;
      it->second.settling_reports = 0;
    }
  }
  return result;
}

Status WindowStateStore::store_all(App& app, WindowStateFlags flags) {
  // Off the event-loop thread the work is queued there, with a copy of the application handle
  // captured by the task.
  if (!on_event_loop_thread()) {
    AppHandle keep = app.handle();
    return run_on_event_loop(
        [this, keep, flags]() -> Status { return store_all_here(*keep, flags); });
  }
  return store_all_here(app, flags);
}

Status WindowStateStore::store_all_here(App& app, WindowStateFlags flags) {
  auto path = state_file_path(app, settings_.file_name);
  if (!path) return path.error();
  std::lock_guard lock(store_lock_);
  // Records of windows that are denied or no longer open are written as they stand; the first
  // failing refresh stops the write.
  for (const auto& [label, record] : records_) {
    if (settings_.deny.count(label)) continue;
    auto window = app.find_window(label);
    if (!window) continue;
    if (auto s = refresh_locked(*window, flags); !s) return s;
  }
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec)
    return make_error("cannot create " + path_utf8_lossy(path->parent_path()) + ": " +
                      system_error_message(ec));
  return write_file_replacing(*path, write_window_state_text(records_));
}

Status winstate_apply_saved(App& app, Window& window, WindowStateFlags flags) {
  // Returns an error when no WindowStateStore facility is registered with the app.
  auto* store = app.facility<WindowStateStore>();
  if (!store) return make_error("the window-state store is not set up");
  return store->apply_saved(window, flags);
}

Status winstate_store_all(App& app, WindowStateFlags flags) {
  auto* store = app.facility<WindowStateStore>();
  if (!store) return make_error("the window-state store is not set up");
  return store->store_all(app, flags);
}

}  // namespace veluna
