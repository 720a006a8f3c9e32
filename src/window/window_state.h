// The window-state store: a shell facility that keeps each window's size, position
// and maximized state, follows the window's moves and size changes, and writes the
// records to ".window-state.json" in the configuration folder at the normal exit and
// on request. Restoring is explicit for the windows on its skip list.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/shell.h"
#include "platform/window.h"
#include "window/window_state_file.h"

namespace veluna {

// The store's settings.
struct WindowStateSettings {
  WindowStateFlags flags = TRACKED_WINDOW_STATE;
  std::string file_name = std::string(WINDOW_STATE_FILE_NAME);
  std::set<std::string, std::less<>> skip_restore;  // tracked and saved, restored only on request
  std::set<std::string, std::less<>> deny;          // neither tracked, saved nor restored
};

// The program's settings: flags TRACKED_WINDOW_STATE, the default file, `main` on the
// skip list (its set-up restores it explicitly), nothing denied.
WindowStateSettings winstate_plugin_config();

class WindowStateStore final : public Plugin {
 public:
  static constexpr std::string_view NAME = "window-state";

  explicit WindowStateStore(WindowStateSettings settings);

  std::string_view name() const override { return NAME; }
  // Reads the file once (an empty store on any failure). Never fails.
  [[nodiscard]] Status setup(App& app) override;
  void on_window_created(App& app, Window& window) override;
  void on_window_event(App& app, Window& window, const WindowEvent& event) override;
  // Saves every record, the error ignored.
  void on_exit(App& app) override;

  // Applies the saved record of `window` (see winstate_apply_saved).
  [[nodiscard]] Status apply_saved(Window& window, WindowStateFlags flags);
  // Refreshes the records of the live windows and writes the file. Safe from any
  // thread: off the event loop it runs there and waits, so the loop never waits for
  // the store lock while the caller waits for the loop.
  [[nodiscard]] Status store_all(App& app, WindowStateFlags flags);

  // A copy of the records, for inspection.
  WindowStateRecords records() const;

 private:
  // What the window last reported, so that an event that repeats the window's
  // geometry (as a backend that reports every configure does) is no move, and the
  // window manager's late answers to a restore are not taken for the user's moves.
  struct Seen {
    std::optional<PhysicalPosition> position;
    std::optional<PhysicalSize> inner_size;
    bool maximized_by_restore = false;
    bool seen_maximized = false;  // since the restore
    // Where the restore, or a later move of the program while the window was hidden
    // (the keep-on-screen correction), put a normal window. Once the window is shown,
    // until it reports that place (or a few reports have passed), the positions it
    // reports on its way there are the window system's placing, not moves.
    std::optional<PhysicalPosition> settling_at;
    int settling_reports = 0;
    // The record's place was taken while the window was maximized: a further move of the
    // maximized window leaves the place to return to as it is.
    bool recorded_maximized = false;
  };

  // Reads the records from `path` (the set-up does this with the configuration folder).
  void load_file(const std::filesystem::path& path);
  void track_move(Window& window);
  void track_resize(Window& window);
  void track_state(Window& window);
  void note_geometry(Window& window, bool maximized_by_restore);
  // Store lock held by the caller.
  [[nodiscard]] Status refresh_locked(Window& window, WindowStateFlags flags);
  [[nodiscard]] Status store_all_here(App& app, WindowStateFlags flags);

  WindowStateSettings settings_;
  mutable std::mutex store_lock_;
  // The restore lock. Tracking only looks at `restoring_` and drops the event while a
  // restore runs; it never waits (the restore's own requests may report events on the
  // same thread while the restore holds both locks).
  std::mutex restore_lock_;
  std::atomic<bool> restoring_{false};
  WindowStateRecords records_;
  std::mutex seen_lock_;
  std::map<std::string, Seen, std::less<>> seen_;  // tracked windows
};

// The store facility with `settings`, for shell_add_plugin.
std::unique_ptr<WindowStateStore> winstate_plugin(WindowStateSettings settings = winstate_plugin_config());

// Applies the saved state of `window` with `flags` through the application's store:
// moves it to its saved place when that place still touches a monitor, gives it its
// saved inner size and maximizes it when it was maximized. A missing or default
// record takes the window's current state instead. Event-loop thread.
[[nodiscard]] Status winstate_apply_saved(App& app, Window& window, WindowStateFlags flags);

// Writes every record of the application's store, refreshed from the live windows.
// Callable from any thread.
[[nodiscard]] Status winstate_store_all(App& app, WindowStateFlags flags);

// Whether the saved rectangle has a corner on `monitor`'s full rectangle.
bool winstate_corner_on_monitor(const SavedWindowState& record, const Monitor& monitor);

}  // namespace veluna
