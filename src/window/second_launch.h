// The message that a second start of the program hands to the running instance, and
// the names of the guard's objects. Both starts must agree on these byte for byte, on
// every system the program runs on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/shell.h"
#include "platform/single_instance.h"

namespace veluna {

// Current form: working folder, then each argument after one 0x00 byte.
inline constexpr std::uint64_t SECOND_LAUNCH_DATA_ID = 1543;
// Older form, accepted on receipt only: folder and arguments joined by "|", only the
// bytes before the first 0x00 byte count.
inline constexpr std::uint64_t SECOND_LAUNCH_LEGACY_DATA_ID = 1542;

// The message as it travels: its kind and its payload bytes (UTF-8, no final NUL).
struct SecondLaunchMessage {
  std::uint64_t data_id = SECOND_LAUNCH_DATA_ID;
  std::string payload;
  bool operator==(const SecondLaunchMessage&) const = default;
};

// What the running instance learns from a message.
struct SecondLaunchRequest {
  std::string working_folder;
  std::vector<std::string> args;
  bool operator==(const SecondLaunchRequest&) const = default;
};

// Names that every start derives from the application identifier: they are the
// guard's own names, so they go to instance_guard_claim as they are.
using SecondLaunchNames = InstanceGuardNames;

// mutex: identifier + "-sim", window_class: identifier + "-sic", window_title:
// identifier + "-siw".
SecondLaunchNames second_launch_names(std::string_view identifier);

// The message a second start sends: folder and arguments (the program's path first)
// as UTF-8, invalid sequences replaced, each argument after one 0x00 byte.
SecondLaunchMessage encode_second_launch(std::string_view working_folder,
                                         const std::vector<std::string>& args);

// Reads a received message: the current or the legacy form; any other kind gives
// nothing (and the callback is not called).
std::optional<SecondLaunchRequest> decode_second_launch(std::uint64_t data_id,
                                                        std::string_view payload);

// Called in the running instance, on the event-loop thread, for each message of a
// later start: the application, the arguments and the working folder.
using SecondInstanceCallback =
    std::function<void(App& app, std::vector<std::string> args, std::string working_folder)>;

// The second-launch guard facility. Set up first while the shell is built: in a
// second start it hands the working folder and arguments to the running instance and
// ends the process with exit code 0 before anything else is set up; in the first
// instance it passes every message to `callback`; when another instance holds the
// guard but cannot be reached, this start runs unguarded.
class SingleInstanceGuard final : public Plugin {
 public:
  static constexpr std::string_view NAME = "single-instance";

  explicit SingleInstanceGuard(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  std::string_view name() const override { return NAME; }
  [[nodiscard]] Status setup(App& app) override;
  bool setup_needs_display() const override { return false; }
  void on_exit(App& app) override;
  // A relaunch follows (update): give the claim up so the new start becomes the first.
  void on_cleanup(App& app) override;

 private:
  // Decodes one received message and calls the callback (unknown kinds call nothing).
  void deliver(App& app, std::uint64_t data_id, std::string_view payload);

  SecondInstanceCallback callback_;
  std::unique_ptr<InstanceGuard> guard_;
};

// `shell_single_instance_guard`: the facility with its callback, for shell_add_plugin.
std::unique_ptr<SingleInstanceGuard> shell_single_instance_guard(SecondInstanceCallback callback);

// The program's callback: brings window `main` back from the taskbar and gives it
// the keyboard focus; the arguments and the folder are not looked at.
void handle_second_instance(App& app, std::vector<std::string> args, std::string working_folder);

}  // namespace veluna
