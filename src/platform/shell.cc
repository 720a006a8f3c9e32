/*
 * Implements command replies, the error texts for bad page arguments, the App's plugin lifecycle
 * and the routing of page commands. A page command first passes the App's access check in
 * dispatch_page_command. It then goes to the built-in window commands, to a plugin found by name,
 * or to the app's command handler. Whoever takes it answers through the CommandReply, whose sink
 * fires at most once; a reply still unanswered when it is replaced or destroyed is rejected. The
 * forwarders at the end look up the opener or dialogs facility by type and give an error, or an
 * empty answer, when none was added.
 */
#include "platform/shell.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "base/z85.h"
#include "platform/dialogs.h"
#include "platform/fail_fast.h"
#include "platform/opener.h"
#include "platform/os_random.h"
#include "platform/window.h"

namespace veluna {

using nlohmann::json;

// ---- CommandReply

CommandReply& CommandReply::operator=(CommandReply&& other) noexcept {
  // Self-assignment is skipped, so a pending reply is not rejected and then moved onto itself; any
  // other target's own pending sink is rejected before it is overwritten.
  if (this != &other) {
    if (sink_) reject("command reply replaced before it was answered");
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

CommandReply::~CommandReply() {
  // Destroying a reply that was never answered still gives the page an answer, so its call does
  // not hang.
  if (sink_) reject("command ended without an answer");
}

void CommandReply::resolve(json value) {
  // The sink is cleared before it is called, so a later resolve or reject, even one made from
  // inside the sink, does nothing.
  if (auto sink = std::exchange(sink_, nullptr)) sink(true, std::move(value));
}

void CommandReply::reject(std::string text) {
  if (auto sink = std::exchange(sink_, nullptr)) sink(false, json(std::move(text)));
}

// ---- argument texts

namespace {

// Replaces each "{}" in turn with the next value; a "{}" left over once the values run out stays
// literal, and extra values are dropped. Example: fill("a {} b {}", {"x"}) gives "a x b {}".
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto it = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
        it != values.end()) {
      out += *it++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// How a JSON value is named in a type error: "integer `5`", "string \"x\"", ...
std::string describe_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "unit value";
    case json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::value_t::number_float: {
      double d = v.get<double>();
      std::string text = json(d).dump();
      // Whole floats get ".0" so they read as floats: 5.0 dumps as "5" and becomes "floating point
      // `5.0`". Non-finite values get no suffix.
      if (std::isfinite(d) && text.find_first_of(".eE") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case json::value_t::string:
      // Dumped with quotes; invalid UTF-8 is replaced instead of making dump throw.
      return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view cause) {
  return fill("invalid args `{}` for command `{}`: {}", {key, command, cause});
}
std::string missing_key_text(std::string_view command, std::string_view key) {
  return fill("command {} missing required key {}", {command, key});
}
std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fill("command {} expected a value for key {} but the IPC call used a bytes payload",
              {command, key});
}
std::string invalid_type_text(const json& value, std::string_view expected) {
  return fill("invalid type: {}, expected {}", {describe_value(value), expected});
}
std::string command_not_found_text(std::string_view command) {
  return fill("Command {} not found", {command});
}

Result<std::string> PageCommand::take_text_arg(std::string_view key) const {
  // Checks run in this order: a bytes payload, then args that are not an object (reported as a
  // missing key), then an absent key, then a non-string value.
  if (bytes_payload) return Error{invalid_args_text(key, name, bytes_payload_text(name, key))};
  if (!args.is_object()) return Error{invalid_args_text(key, name, missing_key_text(name, key))};
  auto it = args.find(key);
  if (it == args.end()) return Error{invalid_args_text(key, name, missing_key_text(name, key))};
  if (!it->is_string())
    return Error{invalid_args_text(key, name, invalid_type_text(*it, "a string"))};
  return it->get<std::string>();
}

AppHandle PageCommand::take_app_handle() const { return app ? app->handle() : nullptr; }

// ---- App

Plugin* App::plugin_named(std::string_view name) const {
  for (const auto& p : plugins_)
    if (p->name() == name) return p.get();
  return nullptr;
}

Status App::setup_plugins(const std::function<Status()>& open_display) {
  // Without open_display the display counts as open and is never opened here. Otherwise it opens
  // just before the first plugin whose setup needs it, or after all setups if none does. Example:
  // with plugins A (no display) and B (display), A sets up, the display opens, then B sets up. The
  // first failure stops the loop.
  bool display_open = !open_display;
  for (auto& p : plugins_) {
    if (!display_open && p->setup_needs_display()) {
      display_open = true;
      if (auto s = open_display(); !s) return s;
    }
    if (auto s = p->setup(*this); !s) return s;
  }
  if (!display_open) return open_display();
  return {};
}

Status App::run_setup_hook() {
  if (!setup_hook_) return {};
  return setup_hook_(*this);
}

void App::notify_window_created(Window& w) {
  for (auto& p : plugins_) p->on_window_created(*this, w);
}
void App::notify_window_event(Window& w, const WindowEvent& e) {
  for (auto& p : plugins_) p->on_window_event(*this, w, e);
}
void App::notify_exit() {
  for (auto& p : plugins_) p->on_exit(*this);
}

AppBuilder shell_new_app() {
  // 16 bytes encode to a 20-character Z85 bridge key; without random bytes there is no key, so the
  // process exits instead.
  std::array<unsigned char, 16> bytes{};
  if (!os_random_bytes(bytes)) {
    write_stderr_raw("the system's random source failed; the page bridge has no key\n");
    fail_fast_exit();
  }
  AppBuilder builder;
  builder.bridge_key = z85_encode(bytes);
  return builder;
}

std::string facility_settings_error_text(std::string_view facility, std::string_view cause) {
  return "invalid settings of the facility `" + std::string(facility) + "`: " + std::string(cause);
}

// ---- page command routing

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// The shell's own window commands, acting on the window named by the argument
// "label" (the calling window when absent).
bool handle_window_command(App& app, std::string_view cmd, const PageCommand& call,
                           CommandReply& reply) {
  using Op = Status (Window::*)();
  struct Action {
    std::string_view name;
    Op op;
  };
  static constexpr Action kActions[] = {
      {"minimize", &Window::minimize},
      {"toggle_maximize", &Window::toggle_maximize},
      {"close", &Window::close},
      {"start_dragging", &Window::start_dragging},
  };
  using Query = Result<bool> (Window::*)() const;
  struct Question {
    std::string_view name;
    Query query;
  };
  static constexpr Question kQuestions[] = {
      {"is_maximized", &Window::is_maximized},
      {"is_decorated", &Window::is_decorated},
  };

  const Action* action = nullptr;
  const Question* question = nullptr;
  // Names in each table are distinct, so at most one entry matches; a name found in neither table
  // is left for the caller to report.
  for (const auto& a : kActions)
    if (a.name == cmd) action = &a;
  for (const auto& q : kQuestions)
    if (q.name == cmd) question = &q;
  if (!action && !question) return false;

  // The calling window is the default. A null label counts as absent, and a bytes payload or
  // non-object args leave the default in place.
  std::string label = call.window_label;
  if (!call.bytes_payload && call.args.is_object()) {
    if (auto it = call.args.find("label"); it != call.args.end() && !it->is_null()) {
      if (!it->is_string()) {
        reply.reject(invalid_args_text("label", call.name, invalid_type_text(*it, "a string")));
        return true;
      }
      label = it->get<std::string>();
    }
  }
  auto window = app.find_window(label);
  if (!window) {
    reply.reject("window not found");
    return true;
  }
  if (action) {
    // Calls the chosen member function on the found window; success resolves with null.
    Status s = ((*window).*(action->op))();
    if (s)
      reply.resolve(nullptr);
    else
      reply.reject(s.error().text);
  } else {
    Result<bool> r = ((*window).*(question->query))();
    if (r)
      reply.resolve(*r);
    else
      reply.reject(r.error().text);
  }
  return true;
}

}  // namespace

void dispatch_page_command(App& app, const PageCommand& call, CommandReply reply) {
  // Must run on the event loop thread, where windows and plugins are touched.
  assert(on_event_loop_thread());
  if (Status s = app.check_access(call); !s) {
    reply.reject(s.error().text);
    return;
  }
  std::string_view name = call.name;
  if (name.starts_with(kPluginPrefix)) {
    // Example: "plugin:window|minimize" splits into plugin "window" and command "minimize". A name
    // with no '|' reaches no handler and is reported as not found.
    std::string_view rest = name.substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    bool handled = false;
    if (bar != std::string_view::npos) {
      std::string_view plugin = rest.substr(0, bar);
      std::string_view cmd = rest.substr(bar + 1);
      // "window" is served by the shell itself, before any plugin with that name is searched.
      if (plugin == "window") {
        handled = handle_window_command(app, cmd, call, reply);
      } else if (Plugin* p = app.plugin_named(plugin)) {
        handled = p->handle_command(app, cmd, call, reply);
      }
    }
    // Rejects only if nothing answered yet, so a handler that replied but returned false keeps its
    // answer.
    if (!handled && reply.pending()) reply.reject(command_not_found_text(name));
    return;
  }
  const auto& handler = app.command_handler();
  // A missing handler, or one returning false, means the command is unknown.
  if (!handler || !handler(call, reply)) {
    if (reply.pending()) reply.reject(command_not_found_text(name));
  }
}

// ---- facility forwarding

Status system_open_with_default(App& app, std::string_view target) {
  auto* opener = app.facility<SystemOpener>();
  if (!opener) return Error{"the system opener is not enabled"};
  return opener->open_with_default(target);
}

void dialog_choose_folder(App& app, std::string title, Dialogs::FolderChosen done) {
  auto* dialogs = app.facility<Dialogs>();
  if (!dialogs) {
    // With no dialog facility, `done` is still called, with no folder, so its caller is not left
    // waiting.
    if (done) done(std::nullopt);
    return;
  }
  dialogs->choose_folder(std::move(title), std::move(done));
}

Result<bool> dialog_message_box(App& app, const MessageBoxRequest& request) {
  auto* dialogs = app.facility<Dialogs>();
  // Unlike the folder chooser, a missing facility here is an error the caller sees.
  if (!dialogs) return Error{"the dialog facility is not enabled"};
  return dialogs->message_box(request);
}

}  // namespace veluna
