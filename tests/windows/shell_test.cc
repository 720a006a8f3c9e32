// The Win32 shell with its real window: built, run and closed like the program's, with
// every request made from another thread (so each one travels through the event
// loop's queue): geometry at the monitor's scale, the frameless window's state
// requests, the events the facilities see, and the loop's end when the window closes.
// Needs a WebView2Loader.dll beside the program (the build puts the stand-in there).
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "check.h"
#include "config/context.h"
#include "platform/opener.h"
#include "platform/shell.h"
#include "platform/window.h"

using namespace veluna;

namespace {

// Records what a facility is told.
class Recorder : public Plugin {
 public:
  std::string_view name() const override { return "recorder"; }
  void on_window_event(App&, Window&, const WindowEvent& e) override { events.push_back(e.kind); }
  void on_exit(App&) override { ++exits; }
  bool saw(WindowEvent::Kind k) const {
    for (auto e : events)
      if (e == k) return true;
    return false;
  }
  std::vector<WindowEvent::Kind> events;  // event loop only
  int exits = 0;
};

template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 100; ++i) {
    if (pred()) return true;
    Sleep(30);
  }
  return pred();
}

bool yes(const Result<bool>& r) { return r.ok() && r.value(); }
bool no(const Result<bool>& r) { return r.ok() && !r.value(); }

// The checks, on a thread of their own while the loop runs.
void drive(std::shared_ptr<Window> w, Recorder* recorder) {
  std::atomic<bool> posted_on_loop{false};
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  post_to_event_loop([&] {
    posted_on_loop = on_event_loop_thread();
    SetEvent(done);
  });
  CHECK(WaitForSingleObject(done, 10'000) == WAIT_OBJECT_0);
  CHECK(posted_on_loop.load());
  CloseHandle(done);
  CHECK(!on_event_loop_thread());

  // Built hidden, frameless, at the monitor's scale, centred on the work area.
  CHECK(no(w->is_visible()));
  CHECK(no(w->is_decorated()));
  auto scale = w->scale_factor();
  auto monitor = w->primary_monitor();
  auto inner = w->inner_size();
  auto outer = w->outer_size();
  auto pos = w->outer_position();
  CHECK(scale.ok() && monitor.ok() && monitor.value().has_value() && inner.ok() && outer.ok() &&
        pos.ok());
  if (scale.ok() && monitor.ok() && monitor.value() && inner.ok() && outer.ok() && pos.ok()) {
    const PhysicalRect work = monitor.value()->work_area;
    CHECK_EQ(inner.value().width, static_cast<std::uint32_t>(1440 * scale.value() + 0.5));
    CHECK_EQ(inner.value().height, static_cast<std::uint32_t>(960 * scale.value() + 0.5));
    CHECK(inner.value() == outer.value());  // no frame around the client area
    CHECK_EQ(pos.value().x, work.position.x + (static_cast<std::int32_t>(work.size.width) -
                                               static_cast<std::int32_t>(outer.value().width)) /
                                                  2);
    CHECK_EQ(pos.value().y, work.position.y + (static_cast<std::int32_t>(work.size.height) -
                                               static_cast<std::int32_t>(outer.value().height)) /
                                                  2);
  }
  auto monitors = w->available_monitors();
  CHECK(monitors.ok() && !monitors.value().empty());

  // Maximized while hidden: reported so, and shown maximized.
  CHECK(w->maximize().ok());
  CHECK(yes(w->is_maximized()));
  CHECK(no(w->is_visible()));
  CHECK(w->show().ok());
  CHECK(yes(w->is_visible()));
  CHECK(eventually([&] { return yes(w->is_maximized()); }));
  CHECK(eventually([&] {
    return run_on_event_loop([&] { return recorder->saw(WindowEvent::Kind::StateChanged); });
  }));
  // The client area fits the work area (its place on it is checked by the program's
  // test; the frame strips of a maximized window lie off the monitor, as on Windows).
  auto current = w->current_monitor();
  auto maximized = w->inner_size();
  CHECK(current.ok() && current.value().has_value() && maximized.ok());
  if (current.ok() && current.value() && maximized.ok()) {
    const PhysicalRect work = current.value()->work_area;
    CHECK(maximized.value().width <= work.size.width &&
          maximized.value().height <= work.size.height);
  }
  CHECK(w->toggle_maximize().ok());
  CHECK(eventually([&] { return no(w->is_maximized()); }));
  CHECK(w->toggle_maximize().ok());
  CHECK(eventually([&] { return yes(w->is_maximized()); }));
  CHECK(w->unmaximize().ok());
  CHECK(eventually([&] { return no(w->is_maximized()); }));

  CHECK(w->minimize().ok());
  CHECK(eventually([&] { return yes(w->is_minimized()); }));
  CHECK(w->unminimize().ok());
  CHECK(eventually([&] { return no(w->is_minimized()); }));
  CHECK(w->set_focus().ok());

  // Physical sizes and places as given.
  CHECK(w->set_size(PhysicalSize{1100, 700}).ok());
  CHECK(w->set_position(PhysicalPosition{10, 20}).ok());
  CHECK(eventually([&] {
    auto s = w->inner_size();
    return s.ok() && s.value() == PhysicalSize{1100, 700};
  }));
  CHECK(eventually([&] {
    auto p = w->outer_position();
    return p.ok() && p.value() == PhysicalPosition{10, 20};
  }));
  CHECK(eventually([&] {
    return run_on_event_loop([&] {
      return recorder->saw(WindowEvent::Kind::Moved) && recorder->saw(WindowEvent::Kind::Resized);
    });
  }));

  // A drag needs the primary button held: refused, nothing else happens.
  CHECK(!w->start_dragging().ok());
  // A script reaches the window's web view (the stand-in engine's) once it is ready.
  CHECK(eventually([&] { return w->webview_eval_script("1").ok(); }));

  // The system opener refuses what is neither an address nor an absolute path, and
  // passes the system's error on for a file that does not exist (nothing starts).
  auto opener = make_system_opener();
  auto relative = opener->open_with_default("downloads\\report.pdf");
  CHECK(!relative.ok() &&
        relative.error().text == "not an address or an absolute path: downloads\\report.pdf");
  auto missing =
      opener->open_with_default("C:\\veluna-missing\\\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C.pdf");
  CHECK(!missing.ok() && missing.error().text.find("(os error ") != std::string::npos);
  // Addresses past the system's URL limit of 2083 characters are refused before the
  // hand-over, counted as handed over: with the characters that would split the
  // handler's command line percent-encoded. Nothing starts.
  const std::string refused_text = "address too long for the system's handlers: ";
  for (const auto& [address, length] : std::vector<std::pair<std::string, int>>{
           {"https://example.com/?q=" + std::string(40000 - 23, 'b'), 40000},
           {"https://example.com/" + std::string(2064, 'a'), 2084},
           {"mailto:x@example.test?body=" + std::string(2054, 'c') + " ", 2084},
       }) {
    auto refused = opener->open_with_default(address);
    CHECK(!refused.ok() && refused.error().text ==
                               refused_text + std::to_string(length) + " characters, at most 2083");
  }

  CHECK(w->close().ok());
}

}  // namespace

int wmain() {
  AppBuilder builder = shell_new_app();
  auto recorder_owned = std::make_unique<Recorder>();
  Recorder* recorder = recorder_owned.get();
  shell_add_plugin(builder, std::move(recorder_owned));
  std::thread driver;
  shell_set_setup_hook(builder, [&](App& app) -> Status {
    CHECK(on_event_loop_thread());
    WindowOptions o;
    o.label = "main";
    o.start_url = "https://app.invalid/";
    o.title = "VELUNA \xC2\xB7 shell test";
    o.decorations = false;
    o.transparent = true;
    o.backdrop_effects = {"mica"};
    o.visible = false;
    o.centered = true;
    o.inner_size = LogicalSize{1440, 960};
    o.min_inner_size = LogicalSize{1024, 640};
    auto w = app.create_webview_window(std::move(o));
    if (!w) return std::move(w).error();
    CHECK(app.find_window("main") != nullptr);
    driver = std::thread(drive, w.value(), recorder);
    return {};
  });

  auto context = create_app_context();
  CHECK(context.ok());
  if (!context) return veluna::wintest::finish("win_shell_test");
  auto app = shell_build_app(std::move(builder), std::move(context).value());
  CHECK(app.ok());
  if (!app) {
    std::fprintf(stderr, "build failed: %s\n", app.error().text.c_str());
    return veluna::wintest::finish("win_shell_test");
  }
  const int code = shell_run_loop(app.value());
  if (driver.joinable()) driver.join();
  CHECK_EQ(code, 0);
  CHECK_EQ(recorder->exits, 1);
  CHECK(recorder->saw(WindowEvent::Kind::CloseRequested));
  CHECK(recorder->saw(WindowEvent::Kind::Destroyed));
  CHECK(app.value()->find_window("main") == nullptr);
  return veluna::wintest::finish("win_shell_test");
}
