// Windows with a web view: creation options, the hooks the web view asks, and the
// window handle. Sizes and positions given to or read from a Window are physical
// pixels; only WindowOptions takes logical pixels.
//
// Every request and query may be made from any thread: the backend carries it out on
// the event-loop thread (at once when already there) and a query waits for the answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/url.h"

namespace veluna {

class Window;

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const PhysicalRect&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalRect rect;       // the whole monitor
  PhysicalRect work_area;  // less the task bars and docks
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

// ---------------------------------------------------------------------------
// Hooks. Called on the event-loop thread with the parsed address; an address the
// URL parser cannot read reaches no hook (the navigation goes on, the new-window
// request is refused, the download is cancelled).

// Before each top-level navigation: true lets it go on, false cancels it.
using NavigationHook = std::function<bool(const Url&)>;

struct WindowFeatures {
  std::optional<LogicalSize> size;
  std::optional<std::pair<double, double>> position;
};
enum class NewWindowAnswer { Allow, Create, Deny };
// When a page asks for a new window. Only Deny is honoured here: Allow and Create
// also open no window, since the program never has a second one.
using NewWindowHook = std::function<NewWindowAnswer(const Url&, const WindowFeatures&)>;

struct DownloadStart {
  Url address;
  std::filesystem::path destination;  // the engine's proposal; the hook may replace it
};
struct DownloadEnd {
  Url address;
  std::optional<std::filesystem::path> final_path;  // present only when completed
  bool succeeded = false;
};
using DownloadEvent = std::variant<DownloadStart, DownloadEnd>;
// Once when a download starts (true: go on, false: cancel) and once when it
// leaves the in-progress state (the answer is ignored).
using DownloadHook = std::function<bool(Window&, DownloadEvent&)>;

// ---------------------------------------------------------------------------

struct WindowOptions {
  std::string label;
  std::string start_url;  // an external web address
  std::string title;
  bool decorations = true;
  bool transparent = false;                   // window and web view
  std::vector<std::string> backdrop_effects;  // e.g. "mica"; ignored where unavailable
  bool visible = true;
  bool centered = false;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool native_drag_drop = true;
  // The web view's data folder, used verbatim; absent: the per-user local data
  // folder joined with the application's identifier.
  std::optional<std::filesystem::path> data_folder;
  // Run at document start in the top frame of every page, after the page bridge.
  std::vector<std::string> main_frame_scripts;
  NavigationHook on_navigation;
  NewWindowHook on_new_window;
  DownloadHook on_download;
};

// What a window tells the facilities (Plugin::on_window_event).
struct WindowEvent {
  enum class Kind { Moved, Resized, StateChanged, Focused, CloseRequested, Destroyed };
  Kind kind;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  [[nodiscard]] virtual Status show() = 0;
  [[nodiscard]] virtual Status set_focus() = 0;
  [[nodiscard]] virtual Status unminimize() = 0;
  [[nodiscard]] virtual Status minimize() = 0;
  [[nodiscard]] virtual Status maximize() = 0;
  [[nodiscard]] virtual Status unmaximize() = 0;
  [[nodiscard]] virtual Status toggle_maximize() = 0;
  [[nodiscard]] virtual Status close() = 0;
  // Starts moving the window with the pointer (the primary button is held).
  [[nodiscard]] virtual Status start_dragging() = 0;
  [[nodiscard]] virtual Status set_size(PhysicalSize inner) = 0;  // like the window's initial size
  [[nodiscard]] virtual Status set_position(PhysicalPosition frame) = 0;

  [[nodiscard]] virtual Result<bool> is_maximized() const = 0;
  [[nodiscard]] virtual Result<bool> is_minimized() const = 0;
  [[nodiscard]] virtual Result<bool> is_visible() const = 0;
  [[nodiscard]] virtual Result<bool> is_decorated() const = 0;
  [[nodiscard]] virtual Result<PhysicalPosition> outer_position() const = 0;  // frame included
  [[nodiscard]] virtual Result<PhysicalSize> outer_size() const = 0;          // frame included
  [[nodiscard]] virtual Result<PhysicalSize> inner_size() const = 0;
  [[nodiscard]] virtual Result<double> scale_factor() const = 0;
  [[nodiscard]] virtual Result<std::optional<Monitor>> current_monitor() const = 0;
  [[nodiscard]] virtual Result<std::optional<Monitor>> primary_monitor() const = 0;
  [[nodiscard]] virtual Result<std::vector<Monitor>> available_monitors() const = 0;

  // Navigates the web view (an ordinary navigation: the navigation hook is asked).
  [[nodiscard]] virtual Status webview_load_url(std::string_view url) = 0;
  // Runs a script in the web view's top frame without waiting for its result.
  [[nodiscard]] virtual Status webview_eval_script(std::string_view script) = 0;
};

}  // namespace veluna
