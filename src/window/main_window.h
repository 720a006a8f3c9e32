// Window `main`: its start address, its options and its set-up when the loop starts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.h"
#include "platform/window.h"

namespace veluna {

inline constexpr std::string_view MAIN_WINDOW_TITLE = "VELUNA · (주)하르반 건설부문";
inline constexpr LogicalSize MAIN_WINDOW_SIZE{1440, 960};
inline constexpr LogicalSize MAIN_WINDOW_MIN_SIZE{1024, 640};
inline constexpr std::string_view MAIN_WINDOW_BACKDROP = "mica";

// Environment variables read by set-up.
inline constexpr std::string_view START_URL_VARIABLE = "VELUNA_URL";
inline constexpr std::string_view PROFILE_VARIABLE = "VELUNA_PROFILE";

// "https://" + APP_HOST + "/desktop".
extern const std::string DEFAULT_START_URL;

// The start address: VELUNA_URL normalised when it is an address of the web
// application, else DEFAULT_START_URL. Error: DEFAULT_START_URL does not parse.
[[nodiscard]] Result<std::string> choose_start_url();

// The options of window `main` (hooks included, each holding an application handle).
WindowOptions main_window_options(App& app, std::string start_url);

// What keeps a window inside a work area: a new frame size when it overflows, a new
// frame position when it reaches outside. Physical pixels.
struct ScreenCorrection {
  std::optional<PhysicalSize> size;
  std::optional<PhysicalPosition> position;
  bool operator==(const ScreenCorrection&) const = default;
};
ScreenCorrection fit_into_work_area(PhysicalPosition frame_position, PhysicalSize frame_size,
                                    const PhysicalRect& work_area);

// Shrinks and moves a window that is not maximized into the work area of its monitor
// (else the primary one). Never fails; a window it cannot measure is left alone.
void keep_window_on_screen(Window& window);

// The set-up hook: restores the download folder, builds window `main`, applies its
// saved state, keeps it on screen, shows and focuses it, and starts the update task.
[[nodiscard]] Status setup_main_window(App& app);

// The step of set-up that starts work beyond the window, replaceable for tests.
struct MainWindowSetupSteps {
  std::function<Status(App&)> start_update_task;  // empty: the program's update task
};
[[nodiscard]] Status setup_main_window_with(App& app, const MainWindowSetupSteps& steps);

}  // namespace veluna
