// In-memory stand-ins for the shell, its windows, the opener and the dialogs, for unit
// tests of program logic. Linking veluna_fakes supplies every "backend" function of
// src/platform (in place of src/platform/linux); nothing here touches a display.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/opener.h"
#include "platform/shell.h"
#include "platform/window.h"

namespace veluna::fake {

// One shared, ordered record of everything the fakes were asked to do, e.g.
// "create main", "main.set_size 1366x728", "open https://x/" — to test order.
std::vector<std::string>& journal();
void reset();  // clears the journal, the environment, the posted queue and the knobs below

// ---- environment and folders (env_read, user_*_folder)
void set_env(const std::string& name, std::optional<std::string> value);  // nullopt: unset
void set_env_invalid_unicode(const std::string& name);                    // reads as absent
void set_folder_root(std::filesystem::path root);  // user folders live below it

// ---- building and running (shell_build_app, shell_run_loop)
void set_build_error(std::optional<std::string> error);  // the build answers this error
void set_loop_exit_code(int code);                       // the loop's code when nothing exits

// ---- event loop: the thread that created the first fake is the loop thread.
void run_posted();  // runs what other threads posted

class FakeWindow : public Window {
 public:
  explicit FakeWindow(WindowOptions options);

  // What the test sets up.
  bool maximized = false;
  bool minimized = false;
  bool visible = false;
  bool focused = false;
  bool decorated = true;
  double scale = 1.0;
  PhysicalPosition position{0, 0};
  PhysicalSize size{1440, 960};  // frame size; inner is the same (no frame)
  std::optional<Monitor> monitor;
  std::optional<Monitor> primary;
  std::vector<Monitor> monitors;
  std::set<std::string> failing;  // names of operations that answer an error
  bool closed = false;
  std::vector<std::string> loaded_urls;
  std::vector<std::string> scripts;
  WindowOptions options;

  const std::string& label() const override { return options.label; }
  Status show() override;
  Status set_focus() override;
  Status unminimize() override;
  Status minimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status toggle_maximize() override;
  Status close() override;
  Status start_dragging() override;
  Status set_size(PhysicalSize inner) override;
  Status set_position(PhysicalPosition frame) override;
  Result<bool> is_maximized() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_visible() const override;
  Result<bool> is_decorated() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<double> scale_factor() const override;
  Result<std::optional<Monitor>> current_monitor() const override;
  Result<std::optional<Monitor>> primary_monitor() const override;
  Result<std::vector<Monitor>> available_monitors() const override;
  Status webview_load_url(std::string_view url) override;
  Status webview_eval_script(std::string_view script) override;

 private:
  Status act(const std::string& op, const std::string& detail = {});
  bool fails(const std::string& op) const { return failing.count(op) != 0; }
};

class FakeApp : public App {
 public:
  // A running fake application made from `builder` (facilities not yet set up).
  static std::shared_ptr<FakeApp> create(AppBuilder builder = shell_new_app(),
                                         std::shared_ptr<const AppContext> context = nullptr);

  // Knobs.
  std::optional<std::string> fail_create;  // create_webview_window answers this error
  // The access verdict; default: everything is granted.
  std::function<Status(const PageCommand&)> access = [](const PageCommand&) { return Status{}; };
  std::optional<int> exit_code;  // set by exit()
  // Windows created, by label.
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows;

  FakeWindow* window(std::string_view label);  // the created window, or nullptr

  const AppContext& context() const override;
  std::shared_ptr<Window> find_window(std::string_view label) override;
  Result<std::shared_ptr<Window>> create_webview_window(WindowOptions options) override;
  Status check_access(const PageCommand& call) const override { return access(call); }
  void exit(int code) override;

  // What the real build and loop do, callable by tests.
  Status setup() { return setup_plugins(); }
  Status run_setup() { return run_setup_hook(); }
  void close_window(const std::string& label);  // destroys it and fires on_exit

  // Calls a page command as the page of window `label` at `origin` would; answers
  // {ok, value} once the reply came (nullopt while it is kept for later).
  struct Answer {
    bool ok = false;
    nlohmann::json value;
  };
  std::shared_ptr<std::optional<Answer>> call(std::string name, nlohmann::json args,
                                              std::string origin = "https://app.invalid/",
                                              std::string label = "main");

 private:
  using App::App;
  std::shared_ptr<const AppContext> context_;
};

class FakeOpener : public SystemOpener {
 public:
  std::vector<std::string> opened;
  std::optional<std::string> fail;  // answer this error text
  Status open_with_default(std::string_view target) override;
};

class FakeDialogs : public Dialogs {
 public:
  // Folder picks are kept until the test answers them.
  std::deque<std::pair<std::string, FolderChosen>> folder_requests;
  std::vector<MessageBoxRequest> messages;
  bool message_answer = false;
  void choose_folder(std::string title, FolderChosen done) override;
  Result<bool> message_box(const MessageBoxRequest& request) override;
  // Answers the oldest folder request.
  void answer_folder(std::optional<std::filesystem::path> folder);
};

}  // namespace veluna::fake
