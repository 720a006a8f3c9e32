// Starting an update installer, a platform operation. Windows hands the command
// and its joined parameters to the system shell; Linux starts the file itself
// with each parameter as one argument.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace veluna {

struct InstallerLaunch {
  std::filesystem::path command;
  // Each parameter as one argument, for a direct start.
  std::vector<std::string> arguments;
  // The same parameters in the Windows command-line form, joined with blanks.
  std::string parameters;
};

// Starts the installer without waiting for it. The error is the display text.
[[nodiscard]] Status launch_installer(const InstallerLaunch& launch);

// The text for a system-shell launch result; nothing when the result (> 32)
// means the installer started. `system_message` gives the system's message
// for the codes 2, 3, 5, 8 and 11.
std::optional<std::string> installer_launch_error_text(
    std::int64_t result, const std::function<std::string(std::int64_t)>& system_message);

// The running program's own file.
[[nodiscard]] Result<std::filesystem::path> current_executable_path();

}  // namespace veluna
