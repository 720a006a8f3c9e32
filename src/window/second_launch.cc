/*
 * Keeps the program to one running instance. setup claims the guard under names derived from the
 * application identifier, anchored in the profile folder. The first start keeps the guard and
 * passes each later start's message through deliver to the callback. A second start encodes its
 * working folder and arguments, sends them and exits, and an unreachable holder leaves this start
 * unguarded. The guard is released at exit or cleanup.
 */
#include "window/second_launch.h"

#include <cassert>

#include "base/utf8.h"
#include "config/access.h"
#include "config/context.h"
#include "platform/folders.h"
#include "platform/window.h"

namespace veluna {

SecondLaunchNames second_launch_names(std::string_view identifier) {
  std::string id(identifier);
  return SecondLaunchNames{id + "-sim", id + "-sic", id + "-siw"};
}

// Example: folder "w" with arguments {"p", "x"} gives "w\0p\0x"; with no arguments the payload is
// just "w".
SecondLaunchMessage encode_second_launch(std::string_view working_folder,
                                         const std::vector<std::string>& args) {
  SecondLaunchMessage m;
  m.data_id = SECOND_LAUNCH_DATA_ID;
  m.payload = utf8_lossy(working_folder);
  for (const auto& a : args) {
    m.payload += '\0';
    m.payload += utf8_lossy(a);
  }
  return m;
}

std::optional<SecondLaunchRequest> decode_second_launch(std::uint64_t data_id,
                                                        std::string_view payload) {
  char separator;
  if (data_id == SECOND_LAUNCH_DATA_ID) {
    separator = '\0';
  } else if (data_id == SECOND_LAUNCH_LEGACY_DATA_ID) {
    separator = '|';
    // The legacy form ignores everything from the first NUL on: "f|a|b\0z" decodes to folder "f"
    // and arguments {"a", "b"}.
    if (auto nul = payload.find('\0'); nul != std::string_view::npos) payload = payload.substr(0, nul);
  } else {
    return std::nullopt;
  }
  const std::string text = utf8_lossy(payload);
  SecondLaunchRequest r;
  std::string_view rest = text;
  std::size_t cut = rest.find(separator);
  r.working_folder = std::string(rest.substr(0, cut));
  // Every separator starts one more argument, so an empty payload gives an empty folder and no
  // arguments, and a trailing separator gives a last empty argument.
  while (cut != std::string_view::npos) {
    rest = rest.substr(cut + 1);
    cut = rest.find(separator);
    r.args.emplace_back(rest.substr(0, cut));
  }
  return r;
}

Status SingleInstanceGuard::setup(App& app) {
  // The application outlives the guard, which is released at the exit event.
  App* running = &app;
  // Anchored in the profile, so that starts with and without a session's runtime
  // folder (or any other difference of environment) still find each other.
  auto profile = shell_config_folder(app.context().config.identifier);
  InstanceClaim claim =
      instance_guard_claim(second_launch_names(app.context().config.identifier),
                           profile ? *profile : std::filesystem::path(),
                           [this, running](std::uint64_t data_id, std::string_view payload) {
                             deliver(*running, data_id, payload);
                           });
  switch (claim.role) {
    case InstanceClaim::Role::first:
      guard_ = std::move(claim.guard);
      break;
    case InstanceClaim::Role::second: {
      const SecondLaunchMessage m = encode_second_launch(process_working_folder(), process_arguments());
      claim.sender->send(m.data_id, m.payload);
      instance_exit(0);
    }
    case InstanceClaim::Role::unguarded:
      callback_ = nullptr;  // never called in this process
      break;
  }
  return {};
}

void SingleInstanceGuard::deliver(App& app, std::uint64_t data_id, std::string_view payload) {
  assert(on_event_loop_thread());
  auto request = decode_second_launch(data_id, payload);
  if (!request || !callback_) return;
  callback_(app, std::move(request->args), std::move(request->working_folder));
}

void SingleInstanceGuard::on_exit(App&) {
  // Resetting after release means a second call, from on_cleanup and then on_exit, finds nothing
  // to release.
  if (guard_) {
    guard_->release();
    guard_.reset();
  }
}

void SingleInstanceGuard::on_cleanup(App& app) {
  assert(on_event_loop_thread());
  on_exit(app);
}

std::unique_ptr<SingleInstanceGuard> shell_single_instance_guard(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstanceGuard>(std::move(callback));
}

void handle_second_instance(App& app, std::vector<std::string> args, std::string working_folder) {
  assert(on_event_loop_thread());
  (void)args;
  (void)working_folder;
  // Without window main the message has no effect.
  std::shared_ptr<Window> main = shell_find_window(app, MAIN_WINDOW_LABEL);
  if (!main) return;
  (void)main->unminimize();
  (void)main->set_focus();
}

}  // namespace veluna
