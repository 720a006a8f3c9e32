/*
 * Test doubles for the platform shell: windows, the app, the opener and dialogs, plus the backend
 * free functions, all appending to one process-wide journal that tests inspect. Window operations
 * write the journal line first, then change the fake's state only when the window is open and the
 * operation is not set to fail. FakeApp calls notify_window_created, notify_window_event and
 * notify_exit itself. Tasks posted from another thread wait in a queue until run_posted drains it.
 * reset clears the journal, environment, folder root and that queue between tests.
 */
#include "fakes/fake_shell.h"

#include <cstdio>
#include <mutex>
#include <thread>

#include "config/context.h"
#include "platform/folders.h"

namespace veluna::fake {

namespace {

// loop_thread is fixed when globals() is first called. Whichever thread first touches the fakes
// becomes the event-loop thread for on_event_loop_thread, and reset leaves it unchanged.
struct Globals {
  std::vector<std::string> journal;
  std::map<std::string, std::optional<std::string>> env;  // nullopt value: invalid Unicode
  std::filesystem::path folder_root = "/fake-home";
  std::mutex posted_mutex;
  std::deque<std::function<void()>> posted;
  std::thread::id loop_thread = std::this_thread::get_id();
};

Globals& globals() {
  static Globals g;
  return g;
}

std::string text_of(const PhysicalSize& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height);
}
std::string text_of(const PhysicalPosition& p) {
  return std::to_string(p.x) + "," + std::to_string(p.y);
}

}  // namespace

std::vector<std::string>& journal() { return globals().journal; }

// Only the posted queue is shared with other threads, so only its clear takes the lock. The build
// error and loop exit code live outside Globals and are not reset here.
void reset() {
  auto& g = globals();
  g.journal.clear();
  g.env.clear();
  g.folder_root = "/fake-home";
  std::lock_guard lock(g.posted_mutex);
  g.posted.clear();
}

// An empty value removes the name, whereas set_env_invalid_unicode keeps the name with no value.
// env_read returns nothing in both cases.
void set_env(const std::string& name, std::optional<std::string> value) {
  if (value)
    globals().env[name] = std::move(value);
  else
    globals().env.erase(name);
}
void set_env_invalid_unicode(const std::string& name) { globals().env[name] = std::nullopt; }
void set_folder_root(std::filesystem::path root) { globals().folder_root = std::move(root); }

// Each task is taken under the lock and run outside it. A task may therefore post more tasks,
// which this same call then runs.
void run_posted() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(globals().posted_mutex);
      if (globals().posted.empty()) return;
      fn = std::move(globals().posted.front());
      globals().posted.pop_front();
    }
    fn();
  }
}

// ---- FakeWindow

FakeWindow::FakeWindow(WindowOptions opts) : options(std::move(opts)) {
  visible = options.visible;
  decorated = options.decorations;
}

// The journal line, such as "main.set_size 800x600", is written before the checks, so refused and
// failed operations are journalled too. A closed window is reported ahead of an injected failure.
Status FakeWindow::act(const std::string& op, const std::string& detail) {
  journal().push_back(options.label + "." + op + (detail.empty() ? "" : " " + detail));
  if (closed) return Error{"window closed"};
  if (fails(op)) return Error{op + " failed"};
  return {};
}

Status FakeWindow::show() {
  auto s = act("show");
  if (s) visible = true;
  return s;
}
Status FakeWindow::set_focus() {
  auto s = act("set_focus");
  if (s) focused = true;
  return s;
}
Status FakeWindow::unminimize() {
  auto s = act("unminimize");
  if (s) minimized = false;
  return s;
}
Status FakeWindow::minimize() {
  auto s = act("minimize");
  if (s) minimized = true;
  return s;
}
Status FakeWindow::maximize() {
  auto s = act("maximize");
  if (s) maximized = true;
  return s;
}
Status FakeWindow::unmaximize() {
  auto s = act("unmaximize");
  if (s) maximized = false;
  return s;
}
Status FakeWindow::toggle_maximize() {
  auto s = act("toggle_maximize");
  if (s) maximized = !maximized;
  return s;
}
Status FakeWindow::close() {
  auto s = act("close");
  if (s) closed = true;
  return s;
}
Status FakeWindow::start_dragging() { return act("start_dragging"); }
Status FakeWindow::set_size(PhysicalSize inner) {
  auto s = act("set_size", text_of(inner));
  if (s) size = inner;
  return s;
}
Status FakeWindow::set_position(PhysicalPosition frame) {
  auto s = act("set_position", text_of(frame));
  if (s) position = frame;
  return s;
}

// Queries are not journalled. Like act, they check closed before the injected failure.
#define FAKE_QUERY(op, value)                               \
  if (closed) return Error{"window closed"};                \
  if (fails(op)) return Error{std::string(op) + " failed"}; \
  return value

Result<bool> FakeWindow::is_maximized() const { FAKE_QUERY("is_maximized", maximized); }
Result<bool> FakeWindow::is_minimized() const { FAKE_QUERY("is_minimized", minimized); }
Result<bool> FakeWindow::is_visible() const { FAKE_QUERY("is_visible", visible); }
Result<bool> FakeWindow::is_decorated() const { FAKE_QUERY("is_decorated", decorated); }
Result<PhysicalPosition> FakeWindow::outer_position() const {
  FAKE_QUERY("outer_position", position);
}
Result<PhysicalSize> FakeWindow::outer_size() const { FAKE_QUERY("outer_size", size); }
// Inner and outer size share the one field that set_size writes.
Result<PhysicalSize> FakeWindow::inner_size() const { FAKE_QUERY("inner_size", size); }
Result<double> FakeWindow::scale_factor() const { FAKE_QUERY("scale_factor", scale); }
Result<std::optional<Monitor>> FakeWindow::current_monitor() const {
  FAKE_QUERY("current_monitor", monitor);
}
Result<std::optional<Monitor>> FakeWindow::primary_monitor() const {
  FAKE_QUERY("primary_monitor", primary);
}
Result<std::vector<Monitor>> FakeWindow::available_monitors() const {
  FAKE_QUERY("available_monitors", monitors);
}
#undef FAKE_QUERY

Status FakeWindow::webview_load_url(std::string_view url) {
  auto s = act("load", std::string(url));
  if (s) loaded_urls.emplace_back(url);
  return s;
}
Status FakeWindow::webview_eval_script(std::string_view script) {
  auto s = act("eval");
  if (s) scripts.emplace_back(script);
  return s;
}

// ---- FakeApp

std::shared_ptr<FakeApp> FakeApp::create(AppBuilder builder,
                                         std::shared_ptr<const AppContext> context) {
  std::shared_ptr<FakeApp> app(new FakeApp(std::move(builder)));
  app->context_ = std::move(context);
  return app;
}

// Closed windows are still found here, unlike find_window.
FakeWindow* FakeApp::window(std::string_view label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

const AppContext& FakeApp::context() const {
  if (!context_) {
    std::fputs("FakeApp: no context was given\n", stderr);
    std::abort();
  }
  return *context_;
}

// A closed window counts as absent, so create_webview_window can reuse its label and replace the
// old entry.
std::shared_ptr<Window> FakeApp::find_window(std::string_view label) {
  auto it = windows.find(label);
  if (it == windows.end() || it->second->closed) return nullptr;
  return it->second;
}

// The journal line comes before the injected failure and the duplicate check. On success,
// notify_window_created runs before the caller receives the window.
Result<std::shared_ptr<Window>> FakeApp::create_webview_window(WindowOptions options) {
  journal().push_back("create " + options.label + " " + options.start_url);
  if (fail_create) return Error{*fail_create};
  if (find_window(options.label))
    return Error{"a window labelled " + options.label + " already exists"};
  auto w = std::make_shared<FakeWindow>(std::move(options));
  windows[w->label()] = w;
  notify_window_created(*w);
  return std::shared_ptr<Window>(w);
}

void FakeApp::exit(int code) {
  journal().push_back("exit " + std::to_string(code));
  exit_code = code;
}

// The exit hooks run after the close request while the window is still open, so their queries
// succeed. Only then is the window marked closed and destroyed. An unknown label does nothing.
void FakeApp::close_window(const std::string& label) {
  if (auto* w = window(label)) {
    notify_window_event(*w, WindowEvent{WindowEvent::Kind::CloseRequested});
    notify_exit();
    w->closed = true;
    notify_window_event(*w, WindowEvent{WindowEvent::Kind::Destroyed});
  }
}

// The returned optional stays empty until the reply given to dispatch_page_command fires.
std::shared_ptr<std::optional<FakeApp::Answer>> FakeApp::call(std::string name, nlohmann::json args,
                                                              std::string origin,
                                                              std::string label) {
  auto answer = std::make_shared<std::optional<Answer>>();
  PageCommand cmd;
  cmd.name = std::move(name);
  cmd.args = std::move(args);
  cmd.origin = std::move(origin);
  // This is a copy, not a move, because webview_label takes the same label next.
  cmd.window_label = label;
  cmd.webview_label = std::move(label);
  cmd.app = this;
  dispatch_page_command(*this, cmd, CommandReply([answer](bool ok, nlohmann::json v) {
    *answer = Answer{ok, std::move(v)};
  }));
  return answer;
}

// ---- FakeOpener, FakeDialogs

Status FakeOpener::open_with_default(std::string_view target) {
  journal().push_back("open " + std::string(target));
  opened.emplace_back(target);
  if (fail) return Error{*fail};
  return {};
}

void FakeDialogs::choose_folder(std::string title, FolderChosen done) {
  journal().push_back("choose_folder " + title);
  folder_requests.emplace_back(std::move(title), std::move(done));
}

Result<bool> FakeDialogs::message_box(const MessageBoxRequest& request) {
  journal().push_back("message_box " + request.title);
  messages.push_back(request);
  return message_answer;
}

// Requests are answered oldest first, and with none pending nothing happens.
void FakeDialogs::answer_folder(std::optional<std::filesystem::path> folder) {
  if (folder_requests.empty()) return;
  auto done = std::move(folder_requests.front().second);
  folder_requests.pop_front();
  if (done) done(std::move(folder));
}

}  // namespace veluna::fake

// ---- the backend functions, faked

namespace veluna {

namespace {
std::optional<std::string> g_build_error;
int g_loop_exit_code = 0;
}  // namespace

namespace fake {
void set_build_error(std::optional<std::string> error) { g_build_error = std::move(error); }
void set_loop_exit_code(int code) { g_loop_exit_code = code; }
}  // namespace fake

// The app is created before the injected build error is checked, so that error skips setup. A
// setup failure is returned as the error.
Result<AppHandle> shell_build_app(AppBuilder builder, AppContext context) {
  fake::journal().push_back("build");
  auto app = fake::FakeApp::create(std::move(builder),
                                   std::make_shared<const AppContext>(std::move(context)));
  if (g_build_error) return Error{*g_build_error};
  if (auto s = app->setup(); !s) return std::move(s).error();
  return AppHandle(app);
}

// Assumes the handle holds a FakeApp. A failed set-up hook is printed and gives 101. Otherwise the
// result is the code from an exit call, or failing that the code set by set_loop_exit_code.
int shell_run_loop(const AppHandle& app) {
  fake::journal().push_back("run_loop");
  auto* fake_app = static_cast<fake::FakeApp*>(app.get());
  if (auto s = fake_app->run_setup(); !s) {
    std::string line = "error while running the set-up hook: " + s.error().text + "\n";
    std::fputs(line.c_str(), stderr);
    return 101;
  }
  return fake_app->exit_code.value_or(g_loop_exit_code);
}

bool on_event_loop_thread() { return std::this_thread::get_id() == fake::globals().loop_thread; }

// Off the loop thread the task is only queued, so a caller that waits for it waits until another
// thread calls run_posted.
void post_to_event_loop(std::function<void()> fn) {
  if (on_event_loop_thread()) {
    fn();
    return;
  }
  std::lock_guard lock(fake::globals().posted_mutex);
  fake::globals().posted.push_back(std::move(fn));
}

std::optional<std::string> env_read(std::string_view name) {
  auto& env = fake::globals().env;
  auto it = env.find(std::string(name));
  if (it == env.end()) return std::nullopt;
  return it->second;
}

// Every folder lies under the folder root, which is "/fake-home" unless set_folder_root changed
// it.
Result<std::filesystem::path> user_config_folder() {
  return fake::globals().folder_root / ".config";
}
Result<std::filesystem::path> user_data_folder() {
  return fake::globals().folder_root / ".local/share";
}
Result<std::filesystem::path> temp_folder() { return fake::globals().folder_root / "tmp"; }

std::unique_ptr<SystemOpener> make_system_opener() { return std::make_unique<fake::FakeOpener>(); }
std::unique_ptr<Dialogs> make_dialogs() { return std::make_unique<fake::FakeDialogs>(); }

}  // namespace veluna
