// In-memory stand-in for the second-launch guard's system side (single_instance.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/single_instance.h"

namespace veluna::fake {

struct InstanceGuardKnobs {
  // What the next claim answers.
  InstanceClaim::Role role = InstanceClaim::Role::first;
  std::vector<std::string> args = {"/opt/veluna/veluna"};
  std::string working_folder = "/home/user";

  // What happened.
  std::optional<InstanceGuardNames> claimed_names;
  std::filesystem::path claimed_folder;
  InstanceMessageHandler handler;  // the first instance's receiver
  std::vector<std::pair<std::uint64_t, std::string>> sent;
  bool released = false;
};

// The knobs of the one fake guard; reset_instance_guard() restores the defaults.
InstanceGuardKnobs& instance_guard();
void reset_instance_guard();

// Thrown by the fake instance_exit(), so that a test sees the end of a second start.
struct InstanceExited {
  int code;
};

}  // namespace veluna::fake
