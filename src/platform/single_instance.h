// The system side of the second-launch guard: a named claim that only one running
// instance holds, a receiver in that instance, and a way for a later start to hand it
// one message. The message's content and the facility around it are the program's
// (window/second_launch.h); this layer only carries the bytes.
//
// Linux: a lock file and a Unix domain socket in a private folder of the user's
// profile (the application configuration folder).
// Windows: a named mutex and a hidden top-level window that receives WM_COPYDATA.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veluna {

// The names of the guard's objects, derived identically by every start.
struct InstanceGuardNames {
  std::string mutex;         // the claim
  std::string window_class;  // the receiver's class (Windows)
  std::string window_title;  // the receiver's name
};

// One received message: its kind and payload bytes. Called on the event-loop thread;
// the sender is released when the handler returns.
using InstanceMessageHandler = std::function<void(std::uint64_t data_id, std::string_view payload)>;

// What the first instance keeps until its exit event.
class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
  // Gives the claim up and stops receiving; a later start is a first start again.
  virtual void release() = 0;
};

// A connection of a second start to the running instance's receiver.
class InstanceSender {
 public:
  virtual ~InstanceSender() = default;
  // Hands the message over and waits until the running instance has processed it,
  // at most 10 seconds. The outcome is not reported: the second start ends anyway.
  virtual void send(std::uint64_t data_id, std::string_view payload) = 0;
};

struct InstanceClaim {
  enum class Role {
    first,      // the claim was free: `guard` receives messages
    second,     // another instance holds it and its receiver was found: use `sender`
    unguarded,  // held, but no receiver found (or no private place for the guard)
  };
  Role role = Role::unguarded;
  std::unique_ptr<InstanceGuard> guard;
  std::unique_ptr<InstanceSender> sender;
};

// Claims the guard. For a first instance, `on_message` is called for every message
// that later starts send. `profile_folder` is the application configuration folder
// (empty when it is unknown): where a guard that lives in the file system keeps its
// objects, so that every start of one user on one profile meets there whatever else
// its environment holds. (backend)
InstanceClaim instance_guard_claim(const InstanceGuardNames& names,
                                   const std::filesystem::path& profile_folder,
                                   InstanceMessageHandler on_message);

// The process's full argument list as the system gives it, the program's path first,
// as raw bytes (Linux) or UTF-8 (Windows). (backend)
std::vector<std::string> process_arguments();

// The current working folder as raw bytes (Linux) or UTF-8 (Windows); empty when it
// cannot be determined. (backend)
std::string process_working_folder();

// Ends a second start: flushes the standard streams and exits with `code` without
// running the event loop. (backend)
[[noreturn]] void instance_exit(int code);

}  // namespace veluna
