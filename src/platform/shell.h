// The desktop web-view shell: the application builder, the running application,
// page commands from the page bridge, facilities and the event loop.
//
// Portable. A backend (src/platform/linux, src/platform/windows) or the test fake
// (tests/fakes) defines the free functions marked "backend" and derives from App.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace veluna {

struct AppContext;  // config/app_context.h
class App;
class Window;
struct WindowOptions;
struct WindowEvent;

// A further shared handle to the running application (`shell_clone_app_handle`).
using AppHandle = std::shared_ptr<App>;

// ---------------------------------------------------------------------------
// Shared state: one value per type, looked up by type, alive for the process.

class StateRegistry {
 public:
  // Registers `value` under T. False (and `value` dropped) when T already has one.
  template <class T>
  bool add(std::unique_ptr<T> value) {
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), nullptr);
    if (inserted) it->second = std::shared_ptr<void>(std::move(value));
    return inserted;
  }
  // The value registered under T, or nullptr.
  template <class T>
  T* find() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// ---------------------------------------------------------------------------
// Page commands.

// The answer to one page call. Move-only; answered at most once, from any thread
// (the page receives it on the event-loop thread). May be kept and answered later,
// e.g. when a dialog closes. A reply destroyed unanswered rejects the call, so a
// page promise never hangs.
class CommandReply {
 public:
  // ok: resolve with `value`; !ok: reject with `value` (a JSON string: the text).
  using Sink = std::function<void(bool ok, nlohmann::json value)>;

  CommandReply() = default;  // detached: answers go nowhere
  explicit CommandReply(Sink sink) : sink_(std::move(sink)) {}
  CommandReply(CommandReply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  CommandReply& operator=(CommandReply&& other) noexcept;
  CommandReply(const CommandReply&) = delete;
  CommandReply& operator=(const CommandReply&) = delete;
  ~CommandReply();

  void resolve(nlohmann::json value);
  void reject(std::string text);
  // Still waiting for its answer (not answered, not moved from).
  bool pending() const { return static_cast<bool>(sink_); }

 private:
  Sink sink_;
};

// One call that a page made through the page bridge.
struct PageCommand {
  std::string name;                                // e.g. "open_downloaded", "plugin:window|close"
  nlohmann::json args = nlohmann::json::object();  // the page's arguments
  bool bytes_payload = false;                      // the page sent raw bytes instead of JSON
  std::string origin;         // the calling top frame's address, from the engine side
  std::string window_label;   // the calling window
  std::string webview_label;  // the calling web view (same as the window's here)
  App* app = nullptr;         // the running application (`command_take_app_handle`)

  // `command_take_text_arg`: the member `key` as text, or the shell's argument text
  // "invalid args `key` for command `name`: <cause>".
  [[nodiscard]] Result<std::string> take_text_arg(std::string_view key) const;
  // `command_take_state_arg`: the shared state registered under T (nullptr if none).
  template <class T>
  T* take_state_arg() const;
  // `command_take_app_handle`.
  AppHandle take_app_handle() const;
};

// The shell's argument texts, built as the page sees them.
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view cause);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);
// "Command {} not found".
std::string command_not_found_text(std::string_view command);

// The program's handler for granted commands without the "plugin:" prefix. True:
// handled (the reply was answered, or moved away to be answered later). False: not
// known; the reply must be left untouched and the shell rejects "Command {} not found".
using CommandHandler = std::function<bool(const PageCommand&, CommandReply&)>;

// ---------------------------------------------------------------------------
// Facilities (`shell_add_plugin`). Set up in the order added while the shell is
// built; a set-up error fails the build. Commands "plugin:<name>|<cmd>" go to the
// facility called <name> once the access table has granted them.

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  [[nodiscard]] virtual Status setup(App&) { return {}; }
  // Whether the set-up needs the display. The shell opens the display just before the
  // first facility that does, so one that needs none, set up first, can end a start
  // that has no usable display.
  virtual bool setup_needs_display() const { return true; }
  // `command` is the part after "|". False: not known ("Command {} not found").
  virtual bool handle_command(App&, std::string_view /*command*/, const PageCommand&,
                              CommandReply&) {
    return false;
  }
  virtual void on_window_created(App&, Window&) {}
  virtual void on_window_event(App&, Window&, const WindowEvent&) {}
  // The event loop is about to end normally (window closed): last chance to save.
  virtual void on_exit(App&) {}
  // The process is about to end without the exit event (an update installer takes
  // over): give up what must not outlive it. Saves nothing. Event loop only.
  virtual void on_cleanup(App&) {}
};

// The shell's text for a facility whose settings do not fit, naming the facility.
std::string facility_settings_error_text(std::string_view facility, std::string_view cause);

// Runs once on the event-loop thread when the loop starts; an error is fatal.
using SetupHook = std::function<Status(App&)>;

// ---------------------------------------------------------------------------
// The application builder (`shell_new_app`).

class AppBuilder {
 public:
  // The page-bridge key `bridge_key`: 16 bytes from the system's random source, drawn
  // afresh at every start, as 20 characters (Z85). The shell's bridge scripts carry it
  // in every call, and the shell answers no call without it. Never logged or shown.
  std::string bridge_key;
  StateRegistry states;
  CommandHandler command_handler;
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHook setup_hook;
};

// The builder with the shell's defaults. A random source that fails ends the process
// at once: the shell cannot run its bridge without its key.
AppBuilder shell_new_app();

template <class T>
bool shell_register_state(AppBuilder& builder, std::unique_ptr<T> value) {
  return builder.states.add<T>(std::move(value));
}
inline void shell_set_command_handler(AppBuilder& b, CommandHandler h) {
  b.command_handler = std::move(h);
}
inline void shell_add_plugin(AppBuilder& b, std::unique_ptr<Plugin> p) {
  b.plugins.push_back(std::move(p));
}
inline void shell_set_setup_hook(AppBuilder& b, SetupHook h) { b.setup_hook = std::move(h); }

// ---------------------------------------------------------------------------
// The running application. Lives from the build to the end of the process.

class App : public std::enable_shared_from_this<App> {
 public:
  virtual ~App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  template <class T>
  T* state() const {
    return states_.find<T>();
  }
  // The facility of type T that was added, or nullptr.
  template <class T>
  T* facility() const {
    for (const auto& p : plugins_)
      if (auto* f = dynamic_cast<T*>(p.get())) return f;
    return nullptr;
  }
  Plugin* plugin_named(std::string_view name) const;
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  const CommandHandler& command_handler() const { return command_handler_; }
  AppHandle handle() { return shared_from_this(); }
  const std::string& bridge_key() const { return bridge_key_; }

  // The compiled-in context handed to the build.
  virtual const AppContext& context() const = 0;
  // Window `label`, or nullptr (never created, or already destroyed).
  virtual std::shared_ptr<Window> find_window(std::string_view label) = 0;
  // Creates a window with its web view on `options.start_url`. Event loop only.
  [[nodiscard]] virtual Result<std::shared_ptr<Window>> create_webview_window(
      WindowOptions options) = 0;
  // The access table's verdict on a call: ok, or "Command {} not allowed by ACL".
  [[nodiscard]] virtual Status check_access(const PageCommand& call) const = 0;
  // Ends the event loop; shell_run_loop then returns `code`.
  virtual void exit(int code) = 0;
  // Releases what the shell holds before the process ends without the shell's exit
  // event (an update installer taking over). Any thread; the exit event does not run.
  virtual void cleanup_before_exit() {}

 protected:
  explicit App(AppBuilder&& builder)
      : bridge_key_(std::move(builder.bridge_key)),
        states_(std::move(builder.states)),
        command_handler_(std::move(builder.command_handler)),
        plugins_(std::move(builder.plugins)),
        setup_hook_(std::move(builder.setup_hook)) {}

  // Backends: set the facilities up in order, stopping at the first error.
  // `open_display` runs once: before the first facility whose set-up needs the display,
  // else after the last one.
  [[nodiscard]] Status setup_plugins(const std::function<Status()>& open_display = {});
  // Backends: run the set-up hook (once, when the loop starts).
  [[nodiscard]] Status run_setup_hook();
  void notify_window_created(Window& w);
  void notify_window_event(Window& w, const WindowEvent& e);
  void notify_exit();

 private:
  std::string bridge_key_;
  StateRegistry states_;
  CommandHandler command_handler_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_hook_;
};

template <class T>
T* PageCommand::take_state_arg() const {
  return app ? app->state<T>() : nullptr;
}

template <class T>
T* shell_lookup_state(const App& app) {
  return app.state<T>();
}
inline AppHandle shell_clone_app_handle(App& app) { return app.handle(); }
inline std::shared_ptr<Window> shell_find_window(App& app, std::string_view label) {
  return app.find_window(label);
}

// Routes one page call: access check, then "plugin:<name>|<cmd>" to the facility
// (the shell's own "window" facility included), any other name to the program's
// handler; unknown names are rejected with "Command {} not found". Event loop only.
void dispatch_page_command(App& app, const PageCommand& call, CommandReply reply);

// ---------------------------------------------------------------------------
// Building and running (backend).

// Builds the shell: creates the event loop's context and sets up the facilities in
// order. Errors carry a description.
[[nodiscard]] Result<AppHandle> shell_build_app(AppBuilder builder, AppContext context);

// Marks the calling thread as the event-loop thread, runs the set-up hook once and
// then the loop until the application exits. Returns the exit code; a failed set-up
// hook is reported on stderr and gives 101.
[[nodiscard]] int shell_run_loop(const AppHandle& app);

// Runs `fn` on the event-loop thread: at once when called there, else queued.
void post_to_event_loop(std::function<void()> fn);

// Whether the caller runs on the event-loop thread.
bool on_event_loop_thread();

// Runs `fn` on the event-loop thread and waits for its result. Must not be called
// from the event-loop thread while that thread is blocked waiting on the caller.
template <class F>
auto run_on_event_loop(F&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (on_event_loop_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto done = task->get_future();
  post_to_event_loop([task] { (*task)(); });
  return done.get();
}

}  // namespace veluna
